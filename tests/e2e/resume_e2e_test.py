#!/usr/bin/env python3
"""Cut archive downloads go on from where they stopped: the console updater
against a real nginx, reached through bench/cutting_relay.py, which cuts or
stalls a response once a given number of its body bytes have passed. Within
a run the rest is asked for with a Range; across a killed run the part kept
in the workspace is resumed, and only while it is still the same body.
nginx's own log (status, body bytes sent, Range) shows what was asked and
sent.

With --wine the updater is the Windows build under Wine, as in
update_e2e_test.py (whose helpers these tests share); nginx, the relay and
the publisher stay native."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import update_e2e_test as e2e  # noqa: E402
from lks_fixtures import Nginx, end_process, free_port, log_ranges, read_line, wait_until  # noqa: E402

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench',
                     'cutting_relay.py')
BIG = b'program/big.bin'
PART = os.path.join('program', 'big.bin.zip.part')
FACTS = os.path.join('program', 'big.bin.zip.resume')
MiB = 1 << 20
PART_SEEN_S = 120  # bound on the first run's way to a kept part


def random_release(size):
    # Random bytes: the archive is about as large as the file.
    return {BIG: os.urandom(size)}


class ResumeTest(e2e.UpdateCase):
    def serve_at(self, port):
        """nginx on `port` with the range log (see log_ranges), in place of any before."""
        self.stop_nginx()
        conf = log_ranges(os.path.join(self.dir, 'nginx.conf'), port)
        self.nginx = Nginx(conf, os.path.join(self.dir, 'nginx'), port).start()

    def start_relay(self, target, *options, listen=0):
        """cutting_relay.py in front of `target`; its port."""
        proc = subprocess.Popen([sys.executable, RELAY, str(target), '900', *options,
                                 '--listen', str(listen)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)

        def stop():
            if proc.poll() is None:
                proc.terminate()
            end_process(proc)
            proc.stdout.close()
        self.addCleanup(stop)
        line = read_line(proc.stdout, 30)
        self.assertRegex(line, rb'^\d+\n$', 'the relay did not start')
        self.relay_stop = stop
        return int(line)

    def archive_size(self):
        return os.path.getsize(os.path.join(self.server, 'V', 'program', 'big.bin.zip'))

    def archive_responses(self, mark, count):
        """What nginx answered to the requests for the archive after `mark`:
        (status, body bytes sent, Range asked or None)."""
        # The list's too, and without a trusted key the question whether it is signed.
        logged = self.nginx.responses_since(mark, count + (1 if self.trusted else 2))
        return [(status, sent, asked) for path, status, sent, asked in logged
                if path.endswith(b'big.bin.zip')]

    def expect_no_part(self):
        for name in (PART, FACTS):
            self.assertFalse(os.path.exists(os.path.join(self.temp, name)), name)

    def leave_part(self):
        """A run through a relay that stalls the archive after 1.5 MiB, killed
        once its part in the workspace holds at least 1 MiB; nginx is stopped
        after it. Returns how many bytes the part holds."""
        nginx_port = free_port()
        self.serve_at(nginx_port)
        self.start_relay(nginx_port, '--after', str(3 * MiB // 2), '--stall', '--times', '1',
                         listen=self.port)
        proc = subprocess.Popen(self.update_command(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, proc)
        part = os.path.join(self.temp, PART)

        def part_size():
            return os.path.getsize(part) if os.path.exists(part) else 0
        reached = wait_until(lambda: part_size() >= MiB or proc.poll() is not None, PART_SEEN_S)
        # SIGKILL: under Wine the process started is the Windows program itself.
        proc.kill()
        end_process(proc)
        self.assertTrue(reached and proc.returncode == -9,
                        f'the run ended before its part reached 1 MiB ({part_size()} bytes)')
        self.assertTrue(os.path.exists(os.path.join(self.temp, FACTS)), 'the facts lie beside')
        self.relay_stop()
        self.stop_nginx()
        return part_size()

    # -- the tests ---------------------------------------------------------

    def test_a_cut_download_resumes_within_the_run(self):
        files = random_release(3 * MiB)
        self.publish(files, 'rel')
        size = self.archive_size()
        nginx_port = free_port()
        self.serve_at(nginx_port)
        self.port = self.start_relay(nginx_port, '--after', str(MiB), '--times', '1')
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(files, 'rel')
        responses = self.archive_responses(mark, 2)
        self.assertEqual(len(responses), 2, responses)
        (first, first_sent, first_range), (second, second_sent, second_range) = sorted(responses)
        # The rest, from exactly the byte the relay stopped at.
        self.assertEqual((first, first_range), (200, None), responses)
        self.assertEqual((second, second_sent, second_range),
                         (206, size - MiB, b'bytes=%d-' % MiB), responses)
        # nginx sent the cut response a little past the cut (buffers), never twice the archive.
        self.assertGreaterEqual(first_sent, MiB, responses)
        self.assertLess(first_sent + second_sent, size + size // 4, responses)
        self.assertFalse(os.path.exists(self.temp), 'a completed update leaves no temporary folder')

    def test_a_link_that_breaks_every_10_mib_brings_40_mib_in_one_run(self):
        # Each response cut after 10 MiB of its body: the archive, a little
        # over 40 MiB, comes in five, each going on where the one before stopped.
        files = random_release(40 * MiB)
        self.publish(files, 'rel')
        size = self.archive_size()
        nginx_port = free_port()
        self.serve_at(nginx_port)
        count = os.path.join(self.dir, 'relayed')
        self.port = self.start_relay(nginx_port, '--after', str(10 * MiB), '--count', count)
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(files, 'rel')
        responses = sorted(self.archive_responses(mark, 5), key=lambda r: (r[0], r[2] or b''))
        self.assertEqual([(status, asked) for status, _, asked in responses],
                         [(200, None)] + [(206, b'bytes=%d-' % (n * 10 * MiB)) for n in (1, 2, 3, 4)],
                         responses)
        # What reached the client is about the archive's size: each byte once.
        with open(count) as f:
            relayed = int(f.read())
        self.assertGreaterEqual(relayed, size)
        self.assertLess(relayed, size + size // 50, f'{relayed} bytes relayed for {size}')

    # nginx sends Accept-Ranges with a 200 only: a 206 goes on with the
    # validator the client asked with.
    def test_a_resumed_response_cut_again_is_resumed_again(self):
        # Every response cut after 1 MiB: the archive comes in four, the
        # last three from where the one before stopped.
        files = random_release(3 * MiB + MiB // 2)
        self.publish(files, 'rel')
        size = self.archive_size()
        nginx_port = free_port()
        self.serve_at(nginx_port)
        self.port = self.start_relay(nginx_port, '--after', str(MiB))
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(files, 'rel')
        # In the order of the bytes asked for (the same length of digits).
        responses = sorted(self.archive_responses(mark, 4), key=lambda r: (r[0], r[2] or b''))
        self.assertEqual([(status, asked) for status, _, asked in responses],
                         [(200, None)] + [(206, b'bytes=%d-' % (n * MiB)) for n in (1, 2, 3)],
                         responses)
        self.assertEqual(responses[-1][1], size - 3 * MiB, responses)

    def test_a_part_left_by_a_killed_run_is_resumed_by_the_next(self):
        files = random_release(4 * MiB)
        self.publish(files, 'rel')
        size = self.archive_size()
        held = self.leave_part()
        self.assertLess(held, size)
        # The same URL as before, now straight to nginx.
        self.serve_at(self.port)
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(files, 'rel')
        self.assertEqual(self.archive_responses(mark, 1), [(206, size - held, b'bytes=%d-' % held)])
        self.assertFalse(os.path.exists(self.temp))

    def test_a_part_of_another_url_or_body_is_not_resumed(self):
        def another_url(held):
            # The part was fetched through port self.port; this run asks nginx on its own.
            self.port = free_port()
            self.serve_at(self.port)
            return files, None

        def changed_body(held):
            # Same URL and length, other bytes and a later time: another ETag,
            # so nginx answers the If-Range request with the whole new body.
            archive = os.path.join(self.server, 'V', 'program', 'big.bin.zip')
            before = os.stat(archive)
            changed = random_release(len(files[BIG]))
            self.publish(changed, 'changed')
            os.utime(archive, (before.st_mtime + 10, before.st_mtime + 10))
            self.serve_at(self.port)
            return changed, b'bytes=%d-' % held

        for name, between in {'another URL': another_url, 'changed body': changed_body}.items():
            with self.subTest(name):
                files = random_release(4 * MiB)
                self.publish(files, 'rel')
                held = self.leave_part()
                wanted, asked = between(held)
                size = self.archive_size()
                mark = self.log_mark()
                self.expect_update(0)
                self.expect_installed(wanted, 'changed' if asked else 'rel')
                self.assertEqual(self.archive_responses(mark, 1), [(200, size, asked)])
                self.expect_no_part()
                self.stop_nginx()
                self.port = free_port()


if __name__ == '__main__':
    e2e.run_suite()
