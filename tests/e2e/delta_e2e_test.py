#!/usr/bin/env python3
"""Items that travel as deltas: trees published with --delta-from, served by
a real nginx, brought up to date by the console updater. A client fetches
the delta made from the file it has in place of the archive, and the
archive in the same run when the delta cannot be had or does not make the
listed file; a mirror (--mode server) keeps every good delta beside the
archives, and its own clients get their deltas from it. nginx's log (see
log_ranges) shows what was asked and how it was answered.

The files are real programs: nginx's own and the native publisher, each
rebuilt for release 2 as a build changes one (bytes changed in the middle,
some inserted), so the delta is a small part of the archive.

With --wine the updater is the Windows build under Wine, as in
update_e2e_test.py (whose helpers these tests share); nginx and the
publisher stay native."""
import hashlib
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import update_e2e_test as e2e  # noqa: E402
from lks_fixtures import Nginx, log_ranges, publish, read_tree, walk_files, write_tree  # noqa: E402

A = b'program/lkview.exe'   # changed in release 2; installed as release 1 had it
B = b'program/lkmake.exe'   # changed in release 2; changed by hand in the installation
C = b'program/lktrue.exe'   # the same in both releases
LIST = b'/V/codelist.txt.zip'
FAILED = '失败'  # what a row shows when its item failed


def program(name):
    path = shutil.which(name) or shutil.which(name, path='/usr/sbin:/sbin')
    with open(path, 'rb') as f:
        return f.read()


def rebuilt(data, salt):
    """`data` as a rebuild changes it: a run of bytes in the middle changed
    and new bytes inserted after it."""
    middle = len(data) // 2
    changed = bytes(b ^ salt for b in data[middle:middle + 256])
    return data[:middle] + changed + b'inserted %d ' % salt * 64 + data[middle + 256:]


def delta_name(path, base):
    """The delta of `path` from `base`, beside its archive (layout::DeltaPath)."""
    return path + b'.' + hashlib.md5(base).hexdigest()[:8].encode() + b'.lkd'


def request(path):
    """A release path as as_logged gives its request."""
    return b'/V/' + path


def as_logged(path):
    """A logged request path with its "\\" separators (which nginx logs as
    "\\x5C") as "/"."""
    return re.sub(rb'\\x5C|%5C|\\', b'/', path, flags=re.I)


class DeltaTest(e2e.UpdateCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.rel1 = {A: program('nginx'), B: program(e2e.ARGS.publish), C: program('true')}
        cls.rel2 = {A: rebuilt(cls.rel1[A], 0x5A), B: rebuilt(cls.rel1[B], 0x3C), C: cls.rel1[C]}

    # -- helpers -----------------------------------------------------------

    def publish_to(self, files, name, *extra, server=None, read_only=(), mtime=None):
        """Publishes `files` as release `name` (to the test's server unless
        `server` names another root, whose nginx configuration is left aside);
        the files in `read_only` lose their write bits, and all take `mtime`
        when it is given."""
        release = os.path.join(self.dir, name)
        write_tree(release, files, read_only)
        for rel in files if mtime is not None else ():
            os.utime(os.path.join(os.fsencode(release), rel), (mtime, mtime))
        root = server or self.server
        conf = os.path.join(self.dir, 'nginx.conf' if server is None else name + '.conf')
        publish(e2e.ARGS.publish, release, root, conf, f'127.0.0.1:{self.port}', *extra)
        with open(os.path.join(root, 'V', 'codelist.txt'), 'rb') as f:
            self.lists[name] = f.read()
        return release

    def publish_releases(self):
        """Release 1 published and installed, then release 2 published with
        deltas from it; checks the publisher wrote A's and B's deltas, each a
        small part of its archive, and none of C."""
        rel1 = self.publish_to(self.rel1, 'rel1')
        self.install_rel1()
        self.publish_to(self.rel2, 'rel2', '--delta-from', rel1)
        for path in (A, B):
            delta = self.served(delta_name(path, self.rel1[path]))
            self.assertLess(len(delta) * 20, len(self.served(path + b'.zip')), path)
            self.assertIn(b'<DP' + hashlib.md5(self.rel1[path]).hexdigest().upper().encode(),
                          self.list_line(path))
        self.assertEqual([n for n in self.served_names() if n.startswith(C + b'.')], [C + b'.zip'])
        self.assertNotIn(b'<DP', self.list_line(C))

    def install_rel1(self, hand_changed_b=False):
        """Release 1 as installed, in place of any installation before; with
        B changed by hand, so that its MD5 is no base's."""
        shutil.rmtree(self.install, ignore_errors=True)
        files = dict(self.rel1)
        if hand_changed_b:
            files[B] = files[B] + b'patched by hand'
        write_tree(self.install, e2e.stored(files))
        with open(os.path.join(self.install, 'codelist.txt'), 'wb') as f:
            f.write(self.lists['rel1'])

    def served_path(self, path):
        return os.path.join(os.fsencode(self.server), b'V', path)

    def served(self, path):
        with open(self.served_path(path), 'rb') as f:
            return f.read()

    def served_names(self):
        return {rel for rel, _ in walk_files(os.path.join(self.server, 'V'))}

    def list_line(self, path):
        listing = self.served(b'codelist.txt')
        wanted = b'<FN\\' + path.replace(b'/', b'\\') + b'>'
        lines = [line for line in listing.split(b'\r\n') if line.startswith(wanted)]
        self.assertEqual(len(lines), 1, listing)
        return lines[0]

    def serve_logged(self):
        conf = log_ranges(os.path.join(self.dir, 'nginx.conf'), self.port)
        self.nginx = Nginx(conf, os.path.join(self.dir, 'nginx'), self.port).start()

    def responses(self, mark, count):
        """(path, status) of each request nginx answered after `mark`, in the
        order it logged them."""
        # An updater without a trusted key also asks whether the list is
        # signed: that answer is left out.
        probe = 0 if self.trusted else 1
        return [(as_logged(path), status)
                for path, status, _, _ in self.nginx.responses_since(mark, count + probe)
                if self.trusted or as_logged(path) != e2e.LIST_REQUEST + b'.minisig']

    def expect_no_failed_row(self, result):
        # The console prints a row's status indented, the run's status after "* ".
        rows = [line for line in e2e.output_of(result).splitlines() if line.startswith('  ')]
        self.assertFalse([row for row in rows if FAILED in row], e2e.output_of(result))

    def summary(self, result):
        lines = e2e.output_of(result).splitlines()
        self.assertTrue(lines, 'the run said nothing')
        return lines[-1]

    def delta_made(self, base, fresh, name):
        """A delta from `base` to `fresh` made by the publisher, in a root of
        its own (the file at A in both)."""
        old = os.path.join(self.dir, name + '-base')
        write_tree(old, {A: base})
        root = os.path.join(self.dir, name + '-server')
        self.publish_to({A: fresh}, name, '--delta-from', old, server=root)
        with open(os.path.join(os.fsencode(root), b'V', delta_name(A, base)), 'rb') as f:
            return f.read()

    def offer_in_list(self, path, delta, release):
        """Serves a list whose offer for `path` names `delta`'s size and SHA-256
        (unsigned: the tree is)."""
        base = hashlib.md5(self.rel1[path]).hexdigest().upper().encode()
        sha256 = hashlib.sha256(delta).hexdigest().upper().encode()
        offer = b'<DP%s,%d,%s>' % (base, len(delta), sha256)
        line = self.list_line(path)
        listing = self.served(b'codelist.txt').replace(line, re.sub(rb'<DP[^>]*>', offer, line))
        self.assertNotEqual(listing, self.served(b'codelist.txt'))
        self.serve_list(listing, release)

    # -- the tests ---------------------------------------------------------

    def test_the_delta_from_the_installed_file_comes_in_place_of_the_archive(self):
        self.publish_releases()
        self.install_rel1(hand_changed_b=True)
        delta = self.served(delta_name(A, self.rel1[A]))
        archive_b = self.served(B + b'.zip')
        self.serve_logged()
        mark = self.log_mark()
        result = self.expect_update(0)
        self.expect_installed(self.rel2, 'rel2')
        self.expect_no_failed_row(result)
        # A as its delta, B (whose MD5 no offer names) as its archive, C not at all.
        responses = self.responses(mark, 3)
        self.assertEqual(responses[:1], [(LIST, 200)], responses)
        self.assertEqual(sorted(responses[1:]),
                         sorted([(request(delta_name(A, self.rel1[A])), 200),
                                 (request(B + b'.zip'), 200)]), responses)
        self.assertEqual(
            self.summary(result),
            f'lksupdate-cli: fetched 2 file(s), {len(delta) + len(archive_b)} bytes; '
            f'1 as deltas of {len(delta)} bytes in all, '
            f'for files of {len(self.rel2[A])} bytes whole')
        self.assertFalse(os.path.exists(self.temp), 'a completed update leaves no temporary folder')

    def test_a_file_built_from_its_delta_gets_the_time_and_attributes_its_archive_gives(self):
        rel1 = self.publish_to(self.rel1, 'rel1')
        # A comes as its delta, B (changed by hand) as its archive: both are
        # read-only in release 2 and have one time, which DOS times hold.
        when = 1_600_000_000
        self.publish_to(self.rel2, 'rel2', '--delta-from', rel1, read_only=(A, B), mtime=when)
        self.install_rel1(hand_changed_b=True)
        self.serve_logged()
        result = self.expect_update(0)
        self.expect_installed(self.rel2, 'rel2')
        self.assertIn('1 as deltas', self.summary(result))
        from_delta = os.stat(os.path.join(os.fsencode(self.install), A))
        from_archive = os.stat(os.path.join(os.fsencode(self.install), B))
        self.assertEqual(from_delta.st_mtime, from_archive.st_mtime)
        self.assertEqual(oct(from_delta.st_mode), oct(from_archive.st_mode))
        self.assertEqual(from_archive.st_mode & 0o222, 0, 'the archive gives the read-only attribute')

    def test_a_delta_that_cannot_be_had_or_makes_another_file_gives_way_to_the_archive(self):
        self.publish_releases()
        good_delta = delta_name(A, self.rel1[A])
        delta_path = self.served_path(good_delta)
        good = self.served(good_delta)
        listing = self.served(b'codelist.txt')
        list_archive = self.served(b'codelist.txt.zip')
        # From a base of another size (which the applier refuses), and from
        # the right base to a file one byte off the listed one (which only
        # the result's checksums tell).
        other_base = self.delta_made(rebuilt(self.rel1[A], 0x77), self.rel2[A], 'other-base')
        off = bytearray(self.rel2[A])
        off[len(off) // 3] ^= 0xFF
        wrong_result = self.delta_made(self.rel1[A], bytes(off), 'wrong-result')
        self.assertNotEqual(other_base, good)

        def write_delta(data):
            with open(delta_path, 'wb') as f:
                f.write(data)

        def corrupted():
            damaged = bytearray(good)
            damaged[len(damaged) // 2] ^= 0xFF
            write_delta(bytes(damaged))

        cases = {  # how the served delta (and its offer) is spoiled; nginx's answer to it
            'removed': (lambda: os.remove(delta_path), 404),
            'corrupted, size kept': (corrupted, 200),
            'made from another base': (lambda: write_delta(other_base), 200),
            'from another base, offered as it is': (
                lambda: (write_delta(other_base), self.offer_in_list(A, other_base, 'case')), 200),
            'to another file, offered as it is': (
                lambda: (write_delta(wrong_result), self.offer_in_list(A, wrong_result, 'case')),
                200),
        }
        self.serve_logged()
        for name, (spoil, status) in cases.items():
            with self.subTest(name):
                write_delta(good)
                self.serve_list(listing, 'case')
                with open(self.served_path(b'codelist.txt.zip'), 'wb') as f:
                    f.write(list_archive)  # the publisher's own bytes
                spoil()
                self.install_rel1(hand_changed_b=True)
                mark = self.log_mark()
                result = self.expect_update(0)
                self.expect_installed(self.rel2, 'case')
                self.expect_no_failed_row(result)
                responses = self.responses(mark, 4)
                asked = [path for path, _ in responses]
                self.assertEqual(responses[:1], [(LIST, 200)], responses)
                self.assertEqual(sorted(responses[1:]),
                                 sorted([(request(good_delta), status),
                                         (request(A + b'.zip'), 200),
                                         (request(B + b'.zip'), 200)]), responses)
                self.assertLess(asked.index(request(good_delta)), asked.index(request(A + b'.zip')))
                self.assertRegex(self.summary(result), r'^lksupdate-cli: fetched 2 file\(s\), \d+ bytes$')
                self.assertFalse(os.path.exists(self.temp))

    def update_without_the_first_delta(self):
        """Release 1 installed whole, so both changed files may come as
        deltas; the delta of the first in the list's order (B) is not on the
        server. Returns the run and nginx's responses to it."""
        self.publish_releases()
        os.remove(self.served_path(delta_name(B, self.rel1[B])))
        self.serve_logged()
        mark = self.log_mark()
        result = self.expect_update(0)
        self.expect_installed(self.rel2, 'rel2')
        self.expect_no_failed_row(result)
        return result, self.responses(mark, 4)

    # Neither the row nor the status line shows "失败." for the missing delta.
    def test_a_missing_delta_shows_no_failure_at_all(self):
        result, _ = self.update_without_the_first_delta()
        self.assertNotIn(FAILED, e2e.output_of(result))

    # The archive after the missing delta is not the request asked ahead: it
    # goes on a connection of its own, and A's delta, asked ahead on the kept
    # one, is asked once.
    def test_a_fallback_to_the_archive_asks_nothing_twice(self):
        _, responses = self.update_without_the_first_delta()
        self.assertEqual(sorted(responses),
                         sorted([(LIST, 200), (request(delta_name(B, self.rel1[B])), 404),
                                 (request(B + b'.zip'), 200),
                                 (request(delta_name(A, self.rel1[A])), 200)]), responses)

    def test_a_mirror_keeps_every_good_delta_and_its_clients_fetch_them_from_it(self):
        self.publish_releases()
        delta_a = delta_name(A, self.rel1[A])
        delta_b = delta_name(B, self.rel1[B])
        good_b = self.served(delta_b)
        damaged = bytearray(good_b)
        damaged[len(damaged) // 2] ^= 0xFF
        with open(self.served_path(delta_b), 'wb') as f:
            f.write(bytes(damaged))
        self.serve_logged()
        mirror = os.path.join(self.dir, 'mirror', 'V')
        os.makedirs(mirror)
        result = self.update('--mode', 'server', install=mirror)
        self.assertEqual(result.returncode, 0, e2e.output_of(result))
        self.expect_no_failed_row(result)
        served = read_tree(os.path.join(self.server, 'V'))
        self.assertIn(delta_a, served)
        del served[delta_b]
        mirrored = read_tree(mirror)
        self.assertEqual(e2e.digests(mirrored), e2e.digests(e2e.stored(served)),
                         'the archives, the list and the good delta; not the damaged one')
        # nginx now serves the mirror, under the names the server holds.
        os.remove(os.path.join(self.server, 'V'))  # the publisher's link
        write_tree(os.path.join(self.server, 'V'),
                   {e2e.served_name(n): d for n, d in mirrored.items()})
        mark = self.log_mark()
        result = self.expect_update(0)
        self.expect_installed(self.rel2, 'rel2')
        self.expect_no_failed_row(result)
        # A's delta from the mirror; B's, which the list still offers, is not
        # there, so B comes as its archive.
        # Each once: a request asked again after the fallback is
        # test_a_fallback_to_the_archive_asks_nothing_twice's.
        responses = list(dict.fromkeys(self.responses(mark, 4)))
        self.assertEqual(responses[:1], [(LIST, 200)], responses)
        self.assertEqual(sorted(responses[1:]),
                         sorted([(request(delta_a), 200), (request(delta_b), 404),
                                 (request(B + b'.zip'), 200)]), responses)
        self.assertRegex(self.summary(result),
                         r'^lksupdate-cli: fetched 2 file\(s\), \d+ bytes; 1 as deltas of '
                         f'{len(mirrored[e2e.stored_name(delta_a)])} bytes in all')


if __name__ == '__main__':
    e2e.run_suite()
