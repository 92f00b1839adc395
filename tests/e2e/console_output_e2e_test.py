#!/usr/bin/env python3
"""What the console updater shows and logs, as the administrator running it
sees it: progress during a transfer that nginx slows with limit_rate, on a
pseudo-terminal and on a pipe; rows by whole path and how each item comes;
the closing and last lines; names and settings that must not reach the
terminal as they came (control bytes, proxy passwords); the --log file; -V.

With --wine the updater is the Windows build under Wine, as in
update_e2e_test.py (whose helpers these tests share); nginx and the
publisher stay native."""
import base64
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import update_e2e_test as e2e  # noqa: E402
from lks_fixtures import Nginx, end_process, free_port, wait_until, write_tree  # noqa: E402

PLUGIN = '新插件'.encode('gbk')
BIG = b'plugins/' + PLUGIN + b'/plugin.dll'
BIG_SHOWN = 'plugins\\新插件\\plugin.dll'
MiB = 1 << 20
RATE = '400k'  # nginx's limit_rate: the big file takes a few seconds
PROGRESS = re.compile(r'^    (\d+) of (\d+) bytes \((\d+)%\)(, [\d.]+ [KM]iB/s(, [\d a-z]+ left)?)?$')
WIZARD_BUTTON = '单击下一步'  # "click Next": the wizard's texts say it, never the console
FINISHED = '* 完成更新.'



def key_id(public_key_file):
    """A minisign public key's id as minisign prints it: hex, no leading zeros.
    The key's second line holds "Ed", the id (8 bytes, little-endian), the key."""
    with open(public_key_file) as f:
        raw = base64.b64decode(f.read().splitlines()[1])
    return format(int.from_bytes(raw[2:10], 'little'), 'X')

def release(big):
    """Release 1 with a big file and a small one more."""
    return {**e2e.REL1, BIG: big, b'share/readme.txt': b'read me 2'}


def lines_of(result):
    """A run's output with the Windows build's "\\r\\n" as "\\n"."""
    return e2e.output_of(result).replace('\r\n', '\n')


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ''


class ConsoleTest(e2e.UpdateCase):
    # -- helpers -----------------------------------------------------------

    def serve_slowly(self, rate=RATE):
        """nginx as the publisher configured it, each response sent at `rate`."""
        conf = os.path.join(self.dir, 'nginx.conf')
        with open(conf) as f:
            text = f.read()
        text, n = re.subn(r'(listen [^;]*;)', r'\1 limit_rate ' + rate + ';', text)
        self.assertEqual(n, 1, 'the publisher\'s nginx configuration changed')
        slow = conf + '.slow'
        with open(slow, 'w') as f:
            f.write(text)
        self.nginx = Nginx(slow, os.path.join(self.dir, 'nginx'), self.port).start()

    def ready_big_update(self, size=int(2.2 * 1000 * 1000)):
        """Release 1 installed; release 2 changes a file of `size` bytes in a
        folder with a Chinese name. Returns the bytes release 2's archives hold."""
        self.install_release1()
        self.rel2 = release(os.urandom(size))
        self.publish(self.rel2, 'rel2')
        return self.archive_bytes()

    def archive_bytes(self, *names):
        """Bytes of the served archives of `names` (all the release's changed ones by default)."""
        names = names or (BIG, b'share/readme.txt')
        return sum(os.path.getsize(os.path.join(self.server, 'V', os.fsdecode(n) + '.zip'))
                   for n in names)

    def run_on_terminal(self, *extra):
        """A run whose standard output and error are a pseudo-terminal: its
        status, what it wrote (bytes, \\r kept), and the seconds it took as
        this process measured them. Under Wine the terminal is that of Wine's
        console, which draws what the program writes with escape sequences
        of its own: there the run writes to a file, as run_logged does."""
        if e2e.ARGS.wine:
            started = time.monotonic()
            result = self.update(*extra)
            return result.returncode, result.stdout, time.monotonic() - started
        primary, secondary = pty.openpty()
        started = time.monotonic()
        proc = subprocess.Popen(self.update_command(*extra), stdin=subprocess.DEVNULL,
                                stdout=secondary, stderr=secondary)
        os.close(secondary)
        self.addCleanup(end_process, proc)
        chunks = []
        while True:
            try:
                chunk = os.read(primary, 65536)
            except OSError:  # EIO: the last writer closed the terminal
                break
            if not chunk:
                break
            chunks.append(chunk)
        status = proc.wait(timeout=600)
        took = time.monotonic() - started
        os.close(primary)
        return status, b''.join(chunks), took

    def text(self, data):
        text = data.decode('gbk' if e2e.ARGS.wine else 'utf-8', errors='replace')
        return text.replace('\r\n', '\n')

    def progress_lines(self, text):
        return [line for line in text.splitlines() if line.startswith('    ') and ' bytes' in line]

    def expect_last_line(self, output, files, received):
        self.assertEqual(last_line(output), f'lksupdate-cli: fetched {files} file(s), {received} bytes',
                         output)

    # -- the tests ---------------------------------------------------------

    def test_progress_on_a_terminal_is_one_line_redrawn_in_place(self):
        if e2e.ARGS.wine:
            self.skipTest('Wine\'s console redraws the terminal itself (see run_on_terminal)')
        received = self.ready_big_update()
        self.serve_slowly()
        status, data, took = self.run_on_terminal()
        output = self.text(data)
        self.assertEqual(status, 0, output)
        self.expect_installed(self.rel2, 'rel2')
        # Each redraw starts with "\r" and says bytes, total, rate and time left.
        redraws = re.findall(r'\r(    \d+ of \d+ bytes[^\r\n]*)', output)
        self.assertGreaterEqual(len(redraws), 2, output)
        for redraw in redraws:
            self.assertRegex(redraw.rstrip(), PROGRESS)
        self.assertTrue(any(' left' in r for r in redraws), redraws)
        big_total = os.path.getsize(os.path.join(self.server, 'V', os.fsdecode(BIG) + '.zip'))
        self.assertIn(f' of {big_total} bytes', ''.join(redraws))
        # At most ten redraws a second, however fast the events come.
        self.assertLessEqual(len(redraws), 10 * took + 1, f'{len(redraws)} redraws in {took:.1f} s')
        self.expect_rows_and_closing(output.replace('\r', '\n'), received)

    def expect_rows_and_closing(self, output, received):
        # Rows by whole path, saying how each comes and, once fetched, what came.
        self.assertIn(f'  {BIG_SHOWN}  ', output)
        self.assertIn(f'  {BIG_SHOWN}: 完成. (archive, ', output)
        self.assertIn('(archive)', output)
        self.assertNotIn(WIZARD_BUTTON, output)
        self.assertIn(FINISHED, output)
        self.expect_last_line(output, 2, received)

    def test_progress_on_a_pipe_is_a_line_every_five_seconds_at_most(self):
        received = self.ready_big_update()
        self.serve_slowly()
        started = time.monotonic()
        result = self.expect_update(0)
        took = time.monotonic() - started
        output = lines_of(result)
        self.assertNotIn('\r', output)
        lines = self.progress_lines(output)
        self.assertGreaterEqual(len(lines), 1, output)
        for line in lines:
            self.assertRegex(line, PROGRESS)
        self.assertLessEqual(len(lines), took / 5 + 1, f'{len(lines)} lines in {took:.1f} s')
        self.expect_rows_and_closing(output, received)

        # Nothing to do: the same form, and no progress for the list alone.
        self.stop_nginx()
        self.serve()
        result = self.expect_update(0)
        self.assertEqual(last_line(lines_of(result)),
                         'lksupdate-cli: fetched 0 file(s), 0 bytes; nothing to update')

    def test_no_progress_for_scripts(self):
        received = self.ready_big_update()
        self.serve_slowly('2m')
        status, data, _ = self.run_on_terminal('--progress=none')
        output = self.text(data)
        self.assertEqual(status, 0, output)
        self.assertEqual(self.progress_lines(output.replace('\r', '\n')), [], output)
        self.expect_rows_and_closing(output, received)
        result = self.update('--progress=sometimes')
        self.assertEqual(result.returncode, 2, lines_of(result))

    def test_a_row_says_what_an_earlier_run_fetched(self):
        self.ready_big_update(size=300000)
        readme = os.path.join(self.server, 'V', 'share', 'readme.txt.zip')
        os.rename(readme, readme + '.away')
        self.serve()
        first = lines_of(self.expect_update(4))
        self.assertIn(f'  {BIG_SHOWN}: 完成. (archive, ', first)
        self.assertRegex(first, r'(?m)^  share\\readme\.txt: \(.+\)$')  # its failure line
        os.rename(readme + '.away', readme)
        log = os.path.join(self.dir, 'update.log')
        second = lines_of(self.expect_update(0, '--log', e2e.program_path(log)))
        self.assertIn(f'  {BIG_SHOWN}  300000  (from an earlier run)', second)
        self.assertIn(f'item {BIG_SHOWN}: installed, from an earlier run', self.read_log(log))
        self.assertIn('  share\\readme.txt  9  需要下载 (archive)', second)
        self.expect_last_line(second, 1, self.archive_bytes(b'share/readme.txt'))
        self.expect_installed(self.rel2, 'rel2')

    def test_names_with_control_bytes_reach_the_terminal_escaped(self):
        # An unsigned list (no key) names files whose names would retitle and
        # clear the terminal; their archives are not there, so each has a row
        # and a failure line.
        self.install_release1()
        self.publish(e2e.REL2, 'rel2')
        listing = self.lists['rel2']
        line = listing.splitlines(keepends=True)[0]
        md5 = re.search(rb'<MD[0-9A-F]{32}>', line).group(0)
        hostile = [b'\\share\\\x1b]0;owned\x07x.txt', b'\\share\\a\x1b[2Jb.txt']
        listing += b''.join(b'<FN' + name + b'>' + md5 + b'<SZ5>\r\n' for name in hostile)
        self.serve_list(listing, 'hostile')
        self.serve()
        status, data, _ = self.run_on_terminal()
        self.assertEqual(status, 4, data)
        self.assertNotIn(b'\x1b', data)
        self.assertNotIn(b'\x07', data)
        output = self.text(data)
        for shown in ('share\\\\x1B]0;owned\\x07x.txt', 'share\\a\\x1B[2Jb.txt'):
            # Its row, and its failure line with the reason.
            self.assertRegex(output, r'(?m)^  ' + re.escape(shown) + r'  5  ', output)
            self.assertRegex(output, r'(?m)^  ' + re.escape(shown) + r': \(.+\)\r?$', output)

    def test_a_proxy_setting_that_does_not_parse_never_shows_its_password(self):
        self.install_release1()
        self.publish(e2e.REL2, 'rel2')
        self.serve()
        bad = 'alice:S3cretPW@127.0.0.1:99999'  # without "//", which starts a comment in the file
        settings = os.path.join(self.install, 'standalone.ini')

        def in_settings_file(present):
            if present:
                write_tree(self.install, {b'standalone.ini': f'UPDATEPROXY={bad}\n'.encode()})
            elif os.path.exists(settings):
                os.remove(settings)

        # The settings file read is the installation's; http_proxy is read
        # on Linux only.
        runs = [('--proxy', ['--proxy', bad], False), ('UPDATEPROXY', [], True)]
        if not e2e.ARGS.wine:
            runs.append(('http_proxy', [], False))
        env = dict(os.environ, http_proxy=bad)
        env.pop('no_proxy', None)
        mark = self.log_mark()
        for place, extra, settings_file in runs:
            in_settings_file(settings_file)
            result = self.run_logged(self.update_command(*extra), env=env)
            output = lines_of(result)
            self.assertEqual(result.returncode, 2, output)
            self.assertIn(f'{place} names no HTTP proxy: alice:***@127.0.0.1:99999', output)
            self.assertNotIn('S3cretPW', output)
        self.assertEqual(self.requested_since(mark), [], 'nothing is asked with a bad proxy')

    def test_version_alone_fetches_nothing_and_server_version_names_the_folder(self):
        for args in (['-V'], ['--version']):
            cmd = [e2e.WINE_RUN, e2e.ARGS.cli, *args] if e2e.ARGS.wine else [e2e.ARGS.cli, *args]
            result = self.run_logged(cmd)
            self.assertEqual(result.returncode, 0, lines_of(result))
            self.assertRegex(lines_of(result), r'^lksupdate-cli \d+\.\d+\r?\n$')
        # The version folder under its new name, the old one still working.
        self.install_release1()
        self.publish(e2e.REL2, 'rel2')
        self.serve()
        cmd = self.update_command()
        at = cmd.index('--version')
        cmd[at] = '--server-version'
        result = self.run_logged(cmd)
        self.assertEqual(result.returncode, 0, lines_of(result))
        self.expect_installed(e2e.REL2, 'rel2')

    # -- the log -----------------------------------------------------------

    def read_log(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        lines = data.decode('gbk').splitlines()  # the program's own code page
        for line in lines:
            self.assertRegex(line, r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ ', 'each line is timed')
        return [line[21:] for line in lines]

    def test_the_log_tells_settings_list_signer_items_and_status(self):
        log = os.path.join(self.dir, 'update.log')
        pub, sec = self.make_key('publisher')
        self.trusted = [pub]
        big1 = os.urandom(2 * MiB)
        rel1 = self.publish(release(big1), 'rel1', key=sec)
        self.serve_slowly()
        # A run killed once a part of the big archive is kept.
        part = os.path.join(self.temp, os.fsdecode(e2e.stored_name(BIG)) + '.zip.part')

        def part_size():
            return os.path.getsize(part) if os.path.exists(part) else 0
        proc = subprocess.Popen(self.update_command('--log', e2e.program_path(log)),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, proc)
        reached = wait_until(lambda: part_size() >= MiB or proc.poll() is not None, 120)
        proc.send_signal(signal.SIGKILL)
        end_process(proc)
        self.assertTrue(reached and proc.returncode == -9, 'the run ended before its part was kept')
        held = part_size()
        # Then finished at full speed: the big item resumed.
        self.stop_nginx()
        self.serve()
        self.expect_update(0, '--log', e2e.program_path(log))
        lines = self.read_log(log)
        archive = os.path.getsize(os.path.join(self.server, 'V', os.fsdecode(BIG) + '.zip'))
        starts = [i for i, line in enumerate(lines) if line.startswith('lksupdate-cli ')]
        self.assertEqual(len(starts), 2, lines)
        second = lines[starts[1]:]
        self.assertRegex(second[0], r'^lksupdate-cli \d+\.\d+ started$')
        settings = '\n'.join(second)
        for setting in (f'installation: {e2e.program_path(self.install)} (--install)',
                        'server version: V (--server-version)', 'host: 127.0.0.1 (--host)',
                        f'port: {self.port} (--port)',
                        f'temporary folder: {e2e.program_path(self.temp)} (--temp)',
                        # No option and no standalone.ini line: the default, said as such.
                        'mode: client (built-in default)'):
            self.assertIn('\nsetting ' + setting + '\n', settings)
        self.assertIn('\nsetting proxy: none (', settings)
        # The key that signed, as minisign writes its id: without leading
        # zeros (one key in 16 has fewer than 16 digits).
        self.assertRegex(settings, rf'(?m)^list http://127\.0\.0\.1:{self.port}/V/codelist\.txt\.zip: '
                                   rf'signed by key {key_id(pub)}, serial \d+$')
        resumed = [line for line in second if line.startswith(f'item {BIG_SHOWN}: ')]
        self.assertEqual(len(resumed), 1, second)
        found = re.fullmatch(rf'item {re.escape(BIG_SHOWN)}: installed, archive, resumed from byte '
                             r'(\d+), (\d+) bytes received', resumed[0])
        self.assertTrue(found, resumed)
        start, came = int(found.group(1)), int(found.group(2))
        self.assertGreaterEqual(start, MiB)
        self.assertLessEqual(start, held)
        self.assertEqual(start + came, archive, 'only what came in this run is counted')
        self.assertEqual(second[-1], 'exit status 0')

        # Release 2: the big file as a delta, the small one's archive missing.
        big2 = bytearray(big1)
        big2[1000:1010] = b'0123456789'
        rel2 = {**release(bytes(big2)), b'share/readme.txt': b'read me 3'}
        self.publish(rel2, 'rel2', key=sec, extra=('--delta-from', rel1))
        share = os.path.join(self.server, 'V', 'share')
        for name in os.listdir(share):
            if name.startswith('readme.txt.'):  # its archive and its delta
                os.remove(os.path.join(share, name))
        self.expect_update(4, '--log', e2e.program_path(log))
        third = self.read_log(log)[len(lines):]
        delta = [line for line in third if line.startswith(f'item {BIG_SHOWN}: ')]
        self.assertEqual(len(delta), 1, third)
        self.assertRegex(delta[0], r'^item .*: fetched, not installed, delta of (\d+) bytes, \1 bytes received$')
        failed = [line for line in third if line.startswith('item share\\readme.txt: ')]
        self.assertEqual(len(failed), 1, third)
        self.assertRegex(failed[0], r'^item share\\readme\.txt: download failed, archive, \d+ bytes '
                                    r'received; .+$')
        self.assertEqual(third[-1], 'exit status 4')

        # A proxy's password is never logged.
        self.expect_update(3, '--log', e2e.program_path(log), '--proxy',
                           f'http://alice:S3cretPW@127.0.0.1:{free_port()}')
        fourth = self.read_log(log)[len(lines) + len(third):]
        self.assertIn(f'setting proxy: http://alice:***@127.0.0.1', '\n'.join(fourth))
        with open(log, 'rb') as f:
            self.assertNotIn(b'S3cretPW', f.read())
        self.assertEqual(fourth[-1], 'exit status 3')


if __name__ == '__main__':
    e2e.run_suite()
