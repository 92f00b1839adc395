#!/usr/bin/env python3
"""Whole updates with the console updater against a real nginx on loopback
serving trees made by the publisher. Each test makes its own releases,
server root, installation and temporary folder.

With --wine the updater is the Windows build run under Wine (Z:\\ paths), while
the publisher and nginx stay native: the server always holds GBK-byte names,
and the installation holds them as Wine writes Windows names, in UTF-8."""
import argparse
import fcntl
import hashlib
import os
import platform
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from lks_fixtures import (GBK_NAME, Nginx, free_port, publish, read_tree, start_ready, stop_ready,
                          end_process, walk_files, write_tree)

ARGS = None
SCRIPTS = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', 'scripts'))
WINE_RUN = os.path.join(SCRIPTS, 'wine-run')
AS_TEST_USER = os.path.join(SCRIPTS, 'as-test-user')
ATTACKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'attacker.py')
TEST_USER = 'lkstest'
LIST_REQUEST = b'/V/codelist.txt.zip'

REL1 = {
    b'program/lkcore.dll': b'core 1' * 100,
    b'share/license.txt': b'unchanged',
    b'share/' + GBK_NAME: b'notes 1',
}
REL2 = {
    b'program/lkcore.dll': os.urandom(300000),
    b'share/license.txt': b'unchanged',
    b'share/' + GBK_NAME: b'notes 2',
    b'templates/letters/letter.lkt': b'new file',
}
# In the order of the list, which is the order of the copy.
CHANGED = sorted(name for name in REL2 if REL1.get(name) != REL2[name])

# Stops the updater, under gdb, at the second rename of a staged file over its
# target: every file of the copy step goes through one, so the first file has
# been replaced and the second is staged whole.
GDB_STOP_IN_COPY = """
import gdb

class StopInCopy(gdb.Breakpoint):
    def __init__(self):
        super().__init__('renameat')
        self.hits = 0

    def stop(self):
        # renameat(folder, name, ...): the folder is a descriptor the updater holds.
        folder = int(gdb.parse_and_eval('(int)FIRST_ARGUMENT'))
        pid = gdb.selected_inferior().pid
        where = os.readlink(f'/proc/{pid}/fd/{folder}')
        # Any bytes: names are GBK.
        source = gdb.parse_and_eval('(const char*)SECOND_ARGUMENT').string('latin-1')
        # Staged in the installation (unpacking stages in the temporary folder).
        if source.startswith('~lks') and '/installation' in where:
            self.hits += 1
        return self.hits == 2

def report():
    print("staged renames:", stop_in_copy.hits)

gdb.execute('set breakpoint pending on')
stop_in_copy = StopInCopy()
"""


# Stops the updater, under gdb, the first time it gives an open file its
# time: the first unpacked file then has all its bytes but not yet its time.
GDB_STOP_AT_FIRST_TIME = """
import gdb

class StopAtTime(gdb.Breakpoint):
    def __init__(self):
        super().__init__('futimens')
        self.hits = 0

    def stop(self):
        self.hits += 1
        return True

def report():
    print("times set:", stop_at_time.hits)

gdb.execute('set breakpoint pending on')
stop_at_time = StopAtTime()
"""


def stored_name(name):
    """A release path as the installation's file system holds it."""
    return name.decode('gbk').encode('utf-8') if ARGS.wine else name


def utf8_name(name):
    """A GBK release path as a Linux release folder names it."""
    return name.decode('gbk').encode('utf-8')


def served_name(name):
    """The inverse of stored_name: the GBK bytes the server holds."""
    return name.decode('utf-8').encode('gbk') if ARGS.wine else name


def stored(files):
    return {stored_name(name): data for name, data in files.items()}


def program_path(path):
    """A path as the updater takes it."""
    return 'Z:' + path.replace('/', '\\') if ARGS.wine else path


def digests(files):
    """Sizes and checksums: a failing comparison stays readable."""
    return {name: (len(data), hashlib.md5(data).hexdigest()) for name, data in files.items()}


def read_only_names(root):
    """Files with no write permission bit: a read-only file on Linux, natively and from Wine."""
    return {rel for rel, full in walk_files(root) if os.stat(full).st_mode & 0o222 == 0}


def permissions(root):
    """{relative path: permission bits} of every file and folder below root."""
    broot = os.fsencode(root)
    found = {}
    for dirpath, dirs, names in os.walk(broot):
        for name in dirs + names:
            full = os.path.join(dirpath, name)
            found[os.path.relpath(full, broot)] = os.lstat(full).st_mode & 0o7777
    return found


def chown_tree(root, user):
    entry = pwd.getpwnam(user)
    os.chown(root, entry.pw_uid, entry.pw_gid)
    for dirpath, dirs, names in os.walk(root):
        for name in dirs + names:
            os.chown(os.path.join(dirpath, name), entry.pw_uid, entry.pw_gid)


def forward_slashes(listing):
    """A list written with "/" between folders (GBK-aware: 0x5C may be a second byte)."""
    return listing.decode('gbk').replace('\\', '/').encode('gbk')


def output_of(result):
    # The Windows build writes its console text in the ANSI code page.
    return result.stdout.decode('gbk' if ARGS.wine else 'utf-8', errors='replace')


class UpdateCase(unittest.TestCase):
    """A test's own releases, server, installation and updater runs; the tests
    of this file and of proxy_e2e_test.py build on it."""

    @classmethod
    def setUpClass(cls):
        if ARGS.wine:
            # The prefix's services start here, detached: started by an updater
            # run they would keep its output open.
            subprocess.run([WINE_RUN, 'wineboot'], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=300)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='lks-e2e-')
        os.chmod(self.dir, 0o755)  # nginx workers and lkstest read the tree as other users
        self.port = free_port()
        self.server = os.path.join(self.dir, 'server')
        self.install = os.path.join(self.dir, 'installation')
        os.mkdir(self.install)  # empty until a test fills it: a client updates only what is there
        self.temp = os.path.join(self.dir, 'lksupdate')
        self.nginx = None
        self.lists = {}
        self.runs = 0
        self.trusted = []  # public key files the updater is given
        # Cleanups run last first: a test's own ones, then nginx, then the folder.
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(self.stop_nginx)

    def stop_nginx(self):
        if self.nginx:
            self.nginx.stop()

    def publish(self, files, name, server=None, read_only=(), key=None, utf8=False, extra=()):
        """Publishes `files` (GBK names) from a release folder that names
        them in GBK bytes (copied from Windows), or with `utf8` in UTF-8, as
        a Linux release does; `extra` are further options of the publisher."""
        release = os.path.join(self.dir, name)
        if utf8:
            write_tree(release, {utf8_name(n): d for n, d in files.items()},
                       {utf8_name(n) for n in read_only})
        else:
            write_tree(release, files, read_only)
        root = server or self.server
        signing = ['--secret-key', key] if key else []
        names = [] if utf8 else ['--names-as-is']
        publish(ARGS.publish, release, root, os.path.join(self.dir, 'nginx.conf'),
                f'127.0.0.1:{self.port}', *signing, *names, *extra)
        with open(os.path.join(root, 'V', 'codelist.txt'), 'rb') as f:
            self.lists[name] = f.read()
        return release

    def serve(self):
        self.nginx = Nginx(os.path.join(self.dir, 'nginx.conf'), os.path.join(self.dir, 'nginx'),
                           self.port).start()

    def log_mark(self):
        return len(self.nginx.access_log())

    def requested_since(self, mark):
        """The paths the update asked for. An updater without a trusted key
        only asks whether the list is signed (to warn that nothing checks
        it): that request is left out here, and console_e2e_test.py shows it."""
        requested = self.nginx.requested_since(mark)
        if self.trusted:
            return requested
        return [path for path in requested if path != LIST_REQUEST + b'.minisig']

    def use_test_user(self):
        """Installation and temporary folder owned by lkstest, for runs as that user."""
        home = os.path.join(self.dir, 'user')
        os.mkdir(home)
        self.install = os.path.join(home, 'installation')
        os.mkdir(self.install)
        self.temp = os.path.join(home, 'lksupdate')
        chown_tree(home, TEST_USER)

    def install_release1(self, owner=None):
        release = self.publish(REL1, 'rel1')
        write_tree(self.install, stored(read_tree(release)))
        shutil.copy(os.path.join(self.server, 'V', 'codelist.txt'), self.install)
        if owner:
            chown_tree(self.install, owner)

    def update_command(self, *extra, install=None, as_test_user=False):
        keys = [arg for key in self.trusted for arg in ('--trusted-key', program_path(key))]
        args = ['--install', program_path(install or self.install), '--version', 'V',
                '--host', '127.0.0.1', '--port', str(self.port),
                '--temp', program_path(self.temp), *keys, *extra]
        if as_test_user:
            return [AS_TEST_USER, ARGS.cli, *args]  # a *.exe runs in lkstest's own Wine prefix
        return [WINE_RUN, ARGS.cli, *args] if ARGS.wine else [ARGS.cli, *args]

    def run_logged(self, cmd, env=None):
        # Output to a file, not a pipe: a Wine process the run starts may keep a pipe open.
        self.runs += 1
        log = os.path.join(self.dir, f'run{self.runs}.log')
        with open(log, 'wb') as out:
            result = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    timeout=600, env=env)
        with open(log, 'rb') as f:
            result.stdout = f.read()
        return result

    def update(self, *extra, install=None, as_test_user=False):
        return self.run_logged(self.update_command(*extra, install=install, as_test_user=as_test_user))

    def expect_update(self, status, *extra, as_test_user=False):
        result = self.update(*extra, as_test_user=as_test_user)
        self.assertEqual(result.returncode, status, output_of(result))
        return result

    def expect_installed(self, files, release, install=None):
        """The installation holds exactly `files` (nothing half-done beside
        them) and the list `release` was published with."""
        tree = read_tree(install or self.install)
        listed = tree.pop(b'codelist.txt', None)
        self.assertEqual(digests(tree), digests(stored(files)))
        self.assertEqual(listed, self.lists[release], f'the installed list is the one of {release}')

    def expect_whole_files(self, tree):
        """Each file of an interrupted update is one release's whole file."""
        for name, data in tree.items():
            self.assertIn(data, (stored(REL1).get(name), stored(REL2).get(name)), f'{name} is whole')

    def expect_temp_holds_fetched(self):
        """The temporary folder was kept with every changed file unpacked and whole."""
        fetched = read_tree(self.temp)
        for name in CHANGED:
            self.assertEqual(digests({name: fetched.get(stored_name(name), b'')}),
                             digests({name: REL2[name]}))
            # Its archive went once the file was unpacked, emptied or not.
            self.assertNotIn(stored_name(name + b'.zip'), fetched)

    def start_holder(self, program, *args):
        """Starts a process that runs until stop_holder; returns once it says it is ready."""
        if not ARGS.wine:
            proc = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL)
            self.addCleanup(self.stop_holder, proc)
            # Popen returns once the program's exec succeeded: /proc shows it from then on.
            return proc
        proc, line = start_ready([WINE_RUN, program, *args])
        self.addCleanup(self.stop_holder, proc)
        self.assertEqual(line, b'ready\n', f'the holder is not ready (status {proc.poll()})')
        return proc

    def stop_holder(self, proc):
        if ARGS.wine:
            stop_ready(proc)  # it ends when its input does
        elif proc.poll() is None:
            proc.terminate()
            end_process(proc)


    def serve_list(self, listing, release, members=None):
        """Serves `listing` as the version's list, zipped; `members` (name ->
        bytes, stored uncompressed) replaces the archive's content."""
        folder = os.path.join(self.server, 'V')
        with open(os.path.join(folder, 'codelist.txt'), 'wb') as f:
            f.write(listing)
        with zipfile.ZipFile(os.path.join(folder, 'codelist.txt.zip'), 'w') as z:
            for name, data in (members if members is not None else {'codelist.txt': listing}).items():
                z.writestr(name, data)
        self.lists[release] = listing

    def hold_suite(self):
        """A running program of the suite, so that a run asks to close it; returns a stopper."""
        program_dir = os.path.join(self.install, 'program')
        if ARGS.wine:
            suite = os.path.join(program_dir, 'lksuite.exe')
            shutil.copy(ARGS.holder, suite)
            holder = self.start_holder(program_path(suite))
        else:
            suite = os.path.join(program_dir, 'lksuite')
            shutil.copy('/bin/sleep', suite)  # harmless and long-running; only its path matters
            holder = self.start_holder(suite, '3600')

        def stop():
            self.stop_holder(holder)
            self.assertIsNotNone(holder.returncode)
            os.remove(suite)
        return stop

    def shared_temp(self):
        """The temporary folder in a folder every user may write, as /var/tmp is."""
        shared = os.path.join(self.dir, 'shared')
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        self.temp = os.path.join(shared, 'lksupdate')
        return shared

    def start_attacker(self, *args):
        """Another user at work (attacker.py) until the test ends it."""
        proc, line = start_ready([AS_TEST_USER, '/usr/bin/python3', ATTACKER, *args, '120'],
                                 stderr=None)
        self.addCleanup(stop_ready, proc)
        self.assertEqual(line, b'ready\n', 'the attacker did not get ready')
        return proc

    def make_outside(self):
        """Files of nobody's update, which no attack may change."""
        outside = os.path.join(self.dir, 'outside')
        write_tree(outside, {b'victim.txt': b'victim', b'victim.zip': b'victim zip',
                             b'lkcore.dll': b'not the suite\'s'})
        os.chmod(outside, 0o777)
        with open(os.path.join(self.dir, 'x'), 'wb') as f:
            f.write(b'x')  # where the climbing name points
        return outside, read_tree(outside)

    def make_key(self, name):
        """A key pair made by the publisher, without a password: (public, secret)."""
        pub = os.path.join(self.dir, name + '.pub')
        sec = os.path.join(self.dir, name + '.key')
        subprocess.run([ARGS.publish, '--generate-key', pub, sec, '--no-password'], check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return pub, sec

    def sign_with_minisign(self, sec, comment=None):
        """Signs the served list archive with the minisign tool itself."""
        archive = os.path.join(self.server, 'V', 'codelist.txt.zip')
        cmd = ['minisign', '-S', '-s', sec, '-m', archive, '-x', archive + '.minisig']
        if comment is not None:
            cmd += ['-t', comment]
        subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


    def expect_closing_text(self, result, text):
        """The run's last status line is its closing text: no download notice comes after it."""
        lines = output_of(result).splitlines()
        shown = [line[2:] for line in lines if line.startswith('* ')]
        self.assertTrue(shown, output_of(result))
        self.assertEqual(shown[-1], text, output_of(result))


class UpdateTest(UpdateCase):
    # -- the tests ---------------------------------------------------------

    def test_client_update_then_nothing_to_do(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        self.assertFalse(os.path.exists(self.temp), 'a completed update leaves no temporary folder')
        mark = self.log_mark()
        self.expect_update(0)
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST], 'only the list is fetched again')
        self.assertFalse(os.path.exists(self.temp), 'nor does a run with nothing to do')

    def test_a_release_of_thousands_of_folders_installs_under_a_low_descriptor_limit(self):
        if ARGS.wine:
            self.skipTest('the open-file limit is a POSIX one')
        # 2,000 folders of one tiny file each, below 40 folders of their own:
        # eight times the limit.
        files = {b'many/%02d/%02d/f.txt' % (i // 50, i % 50): b'%d' % i for i in range(2000)}
        self.publish(files, 'many')
        self.serve()
        elsewhere = tempfile.mkdtemp(prefix='lks-e2e-', dir='/dev/shm')
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        self.assertNotEqual(os.stat(elsewhere).st_dev, os.stat(self.dir).st_dev,
                            '/dev/shm is another file system')
        for where, temp in (('beside the installation', os.path.join(self.dir, 'near')),
                            ('on another file system', os.path.join(elsewhere, 'lksupdate'))):
            with self.subTest(where):
                self.install = os.path.join(self.dir, 'installation-' + where.split()[0])
                os.mkdir(self.install)
                self.temp = temp
                # The limit of many login sessions and services, well below it.
                result = self.run_logged(['prlimit', '--nofile=256', '--',
                                          *self.update_command()])
                self.assertEqual(result.returncode, 0, output_of(result))
                self.expect_installed(files, 'many')
                self.assertFalse(os.path.exists(self.temp), 'the temporary folder went')

    def test_two_names_sharing_a_staging_name_each_get_their_own_bytes(self):
        self.install_release1()
        # The 32-bit hashes of these two names, which name their staging files, are one.
        files = {**REL1, b'res/res062789.png': b'first', b'res/res279192.png': b'second'}
        self.publish(files, 'pair')
        self.serve()
        self.expect_update(0)
        self.expect_installed(files, 'pair')

    def test_a_completed_update_removes_what_an_earlier_run_left_in_the_temporary_folder(self):
        self.install_release1()
        plugins = {b'plugins/extra.dll': b'extra',
                   b'plugins/' + '表乗'.encode('gbk') + b'/' + '说明.txt'.encode('gbk'): b'notes'}
        self.publish({**REL2, **plugins}, 'rel2')
        self.serve()
        # An earlier run's files: a stale one, a wrong one, a right one, and
        # nested folders, one of them named in GBK.
        write_tree(self.temp, stored({b'readme.txt': b'stale', b'program/lkcore.dll': b'wrong',
                                      b'share/license.txt': b'unchanged',
                                      b'old/' + GBK_NAME[:2] + b'/deep/x.txt': b'x'}))
        os.chmod(self.temp, 0o700)
        self.expect_update(0)
        self.expect_installed({**REL2, **plugins}, 'rel2')
        self.assertFalse(os.path.exists(self.temp),
                         sorted(read_tree(self.temp)) if os.path.exists(self.temp) else '')

    def test_a_temporary_folder_that_cannot_be_removed_is_reported(self):
        if not ARGS.wine:
            self.skipTest('root removes whatever it wants here; Windows lets a held file stay')
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        held = os.path.join(self.temp, 'held.txt')
        write_tree(self.temp, {b'held.txt': b'an earlier run\'s'})
        holder = self.start_holder(program_path(ARGS.holder), program_path(held))
        log = os.path.join(self.dir, 'run.log')
        result = self.expect_update(0, '--log', program_path(log))
        self.stop_holder(holder)
        self.expect_installed(REL2, 'rel2')
        self.assertTrue(os.path.exists(held))
        # Said on the console and in the log, naming the folder.
        said = f'the temporary folder {program_path(self.temp)} could not be removed'
        self.assertIn(said, output_of(result))
        with open(log, encoding='utf-8', errors='replace') as f:
            self.assertIn(said, f.read())

    def test_read_only_files_install_and_are_replaced_as_an_unprivileged_user(self):
        # Each file's read-only attribute in release 1, then in release 2.
        cases = {
            b'program/lkcore.dll': (True, False),
            b'share/' + GBK_NAME: (True, True),
            b'share/license.txt': (False, False),
            b'templates/letters/letter.lkt': (None, True),
        }
        read_only1 = {name for name, (ro, _) in cases.items() if ro}
        read_only2 = {name for name, (_, ro) in cases.items() if ro}
        self.use_test_user()
        # Release 1 installed by the updater itself into an empty installation.
        self.publish(REL1, 'rel1', read_only=read_only1)
        self.serve()
        self.expect_update(0, as_test_user=True)
        self.expect_installed(REL1, 'rel1')
        self.assertEqual(read_only_names(self.install), {stored_name(n) for n in read_only1})
        self.assertFalse(os.path.exists(self.temp), 'read-only fetched files are removed too')

        self.publish(REL2, 'rel2', read_only=read_only2)
        self.expect_update(0, as_test_user=True)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(read_only_names(self.install), {stored_name(n) for n in read_only2})
        self.assertFalse(os.path.exists(self.temp))
        user = pwd.getpwnam(TEST_USER).pw_uid
        self.assertEqual({os.stat(full).st_uid for _, full in walk_files(self.install)}, {user},
                         'the files were written by lkstest')

    def test_refused_close_installs_nothing_then_next_run_reuses_the_fetched_files(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        stop_suite = self.hold_suite()

        mark = self.log_mark()
        result = self.expect_update(5, '--answer', 'cancel')
        self.assertIn('-> Cancel', output_of(result), 'the user was asked to close the suite')
        # The console's own closing text: no wizard button to click.
        self.expect_closing_text(result, '更新被取消.')
        self.assertEqual(len(self.requested_since(mark)), 1 + len(CHANGED), 'the list and every archive')
        stop_suite()
        self.expect_installed(REL1, 'rel1')
        self.expect_temp_holds_fetched()

        mark = self.log_mark()
        result = self.expect_update(0, '--answer', 'cancel')
        self.assertNotIn('-> Cancel', output_of(result), 'nobody is asked once the suite is closed')
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST], 'the fetched files are reused')

    def test_failed_copy_keeps_the_old_list_and_the_temp_folder_then_next_run_completes(self):
        if ARGS.wine:
            # Another process holds a changed file open, sharing nothing.
            self.install_release1()
            held = os.path.join(self.install, 'program', 'lkcore.dll')
            as_test_user = False
        else:
            # A folder the updater may not write to (root would write all the same).
            self.use_test_user()
            self.install_release1(owner=TEST_USER)
            locked = os.path.join(os.fsencode(self.install), b'share')
            os.chmod(locked, 0o555)
            self.addCleanup(os.chmod, locked, 0o755)
            as_test_user = True
        self.publish(REL2, 'rel2')
        self.serve()
        if ARGS.wine:
            holder = self.start_holder(program_path(ARGS.holder), program_path(held))

        self.expect_update(6, as_test_user=as_test_user)
        tree = read_tree(self.install)
        self.assertEqual(tree.pop(b'codelist.txt'), self.lists['rel1'],
                         'the list is recorded only after every file')
        self.expect_whole_files(tree)  # nor is anything staged left behind
        self.expect_temp_holds_fetched()

        if ARGS.wine:
            self.stop_holder(holder)
        else:
            os.chmod(locked, 0o755)
        mark = self.log_mark()
        self.expect_update(0, as_test_user=as_test_user)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST], 'it installs from the kept folder')

    def test_killed_during_the_copy_then_next_run_completes(self):
        if ARGS.wine:
            self.skipTest('natively only: there a debugger stops the updater at a chosen call')
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        self.kill_in_debugger(GDB_STOP_IN_COPY, 'staged renames: 2')

        tree = read_tree(self.install)
        self.assertEqual(tree.pop(b'codelist.txt'), self.lists['rel1'], 'killed before the list')
        # Staged beside its target under the updater's own short name.
        staged = [tree.pop(name) for name in list(tree)
                  if os.path.basename(name).startswith(b'~lks')]
        new = {name for name in CHANGED if tree.get(stored_name(name)) == REL2[name]}
        self.assertEqual(new, {CHANGED[0]}, 'killed with one file replaced')
        self.expect_whole_files(tree)
        # Every file was staged, whole, before the first was renamed.
        self.assertEqual(sorted(hashlib.md5(data).hexdigest() for data in staged),
                         sorted(hashlib.md5(REL2[name]).hexdigest() for name in CHANGED[1:]),
                         'the staged files are whole')

        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST])

    def test_missing_archive_installs_nothing_and_next_run_fetches_only_the_rest(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        os.remove(os.path.join(self.server, 'V', 'templates', 'letters', 'letter.lkt.zip'))
        self.serve()
        result = self.expect_update(4)
        self.assertIn('letter.lkt: (status: http://127.0.0.1:', output_of(result),
                      'the row says why it failed')
        self.assertIn('letter.lkt.zip: HTTP 404 Not Found)', output_of(result))
        self.expect_installed(REL1, 'rel1')
        self.publish(REL2, 'rel2b')  # the archive is back
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2b')
        # The list and the one archive that failed; the others were kept unpacked.
        self.assertEqual(len(self.requested_since(mark)), 2)

    def test_tampered_archive_is_never_installed(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        archive = os.path.join(self.server, 'V', 'program', 'lkcore.dll.zip')
        with zipfile.ZipFile(archive, 'w') as z:
            z.writestr('lkcore.dll', b'not what the list says')
        self.serve()
        self.expect_update(4)
        self.expect_installed(REL1, 'rel1')

    def test_stale_fetched_file_never_overwrites_a_current_one(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        # An older unfinished run left a file for an entry that is current.
        os.makedirs(os.path.join(self.temp, 'share'))
        with open(os.path.join(self.temp, 'share', 'license.txt'), 'wb') as f:
            f.write(b'stale')
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')

    def test_unsafe_list_path_is_never_requested(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        md = b'<MD0123456789ABCDEF0123456789ABCDEF><SZ1><ZZ0>\r\n'
        unsafe = [b'\\..\\..\\escape.txt', b'\\a\rb.txt', b'\\tab\t.txt', b'\\del\x7f.txt']
        if ARGS.wine:
            unsafe += [b'\\program\\nul.txt', b'\\com1', b'\\dot.']
        listing = self.lists['rel2'] + b''.join(b'<FN' + path + b'>' + md for path in unsafe)
        self.serve_list(listing, 'rel2x')
        self.serve()
        mark = self.log_mark()
        self.expect_update(4)
        self.expect_installed(REL1, 'rel1')
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'escape.txt')))
        requested = self.requested_since(mark)
        self.assertEqual(len(requested), 1 + len(CHANGED), requested)  # the list and the safe archives

    def test_forward_slash_list_updates_and_makes_new_folders(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve_list(forward_slashes(self.lists['rel2']), 'rel2')
        self.serve()
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        requested = self.requested_since(mark)
        # The installed list spells its paths with "\\": no entry is current.
        self.assertEqual(len(requested), 1 + len(REL2), requested)
        # Asked for as the list writes them.
        for path in (b'/V/program/lkcore.dll.zip', b'/V/templates/letters/letter.lkt.zip'):
            self.assertIn(path, requested)

    def test_forward_slash_list_installs_what_an_earlier_run_fetched(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve_list(forward_slashes(self.lists['rel2']), 'rel2')
        self.serve()
        stop_suite = self.hold_suite()
        self.expect_update(5, '--answer', 'cancel')
        stop_suite()
        mark = self.log_mark()
        result = self.expect_update(0)
        self.expect_closing_text(result, '完成更新.')
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST], 'installed from the kept folder')
        self.assertFalse(os.path.exists(self.temp), 'a completed update leaves no temporary folder')

    def test_server_mode_after_an_unfinished_client_run_mirrors_everything(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        stop_suite = self.hold_suite()
        self.expect_update(5, '--answer', 'cancel')  # leaves unpacked files in the temporary folder
        stop_suite()
        mirror = os.path.join(self.dir, 'mirror', 'V')
        os.makedirs(mirror)
        served = read_tree(os.path.join(self.server, 'V'))
        for run in range(2):
            result = self.update('--mode', 'server', install=mirror)
            self.assertEqual(result.returncode, 0, f'run {run + 1}: ' + output_of(result))
            self.assertEqual(digests(read_tree(mirror)), digests(stored(served)), f'run {run + 1}')
            self.assertFalse(os.path.exists(self.temp), f'run {run + 1} removed its temporary folder')

    def test_a_release_named_in_utf8_installs_with_its_windows_names(self):
        # One, two and three characters: their UTF-8 bytes read as GBK would
        # end in a lone lead byte or make other characters.
        named = {
            '说.txt'.encode('gbk'): b'one character',
            '文档/说明.txt'.encode('gbk'): b'two characters a folder deep',
            'share/乗法表.txt'.encode('gbk'): b'a second byte 0x5C',
        }
        self.install_release1()
        self.publish({**REL2, **named}, 'rel2', utf8=True)
        listed = self.lists['rel2'].split(b'\r\n')
        for name in named:
            self.assertTrue(any(line.startswith(b'<FN\\' + name.replace(b'/', b'\\') + b'>')
                                for line in listed), f'{name!r} listed in GBK')
        self.serve()
        self.expect_update(0)
        self.expect_installed({**REL2, **named}, 'rel2')

    def test_a_mirror_serves_its_lan_with_the_publishers_configuration(self):
        if ARGS.wine:
            self.skipTest('a mirror under Wine holds its names as Wine writes them, in UTF-8')
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        mirror_root = os.path.join(self.dir, 'mirror')
        mirror = os.path.join(mirror_root, 'V')
        os.makedirs(mirror)
        result = self.update('--mode', 'server', install=mirror)
        self.assertEqual(result.returncode, 0, output_of(result))
        # The vendor's server goes away; the mirror's own nginx serves the LAN.
        self.stop_nginx()
        self.port = free_port()
        conf = os.path.join(self.dir, 'mirror.conf')
        written = subprocess.run([ARGS.publish, '--nginx-for', mirror_root, '--nginx-conf', conf,
                                  '--listen', f'127.0.0.1:{self.port}'], capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(written.returncode, 0, written.stderr)
        self.nginx = Nginx(conf, os.path.join(self.dir, 'mirror-nginx'), self.port).start()
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        self.assertIn(LIST_REQUEST, self.requested_since(mark), 'the list came from the mirror')

    def test_damaged_or_empty_list_archives(self):
        # (members of codelist.txt.zip, exit status, closing text, why the list was not used)
        def crc_broken(listing):
            return {'codelist.txt': listing}  # stored, then one byte of its data changed below

        def past_entry_bound(listing):
            # Blank lines up to 200,001: one entry more than a list may have.
            return {'codelist.txt': listing + b'\r\n' * (200001 - listing.count(b'\n'))}

        damaged = 'the update list was not used: the list is damaged'
        cases = {
            'crc mismatch': (crc_broken, 3, '找不到更新列表。', damaged),
            'one entry past the bound': (past_entry_bound, 3, '找不到更新列表。', damaged),
            'zero-byte list': (lambda listing: {'codelist.txt': b''}, 0, '当前版本已经是最新的版本.', None),
            'no list in it': (lambda listing: {'readme.txt': b'x'}, 0, '当前版本已经是最新的版本.', None),
        }
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        listing = self.lists['rel2']
        archive = os.path.join(self.server, 'V', 'codelist.txt.zip')
        for name, (members, status, text, reason) in cases.items():
            with self.subTest(name):
                self.serve_list(listing, 'rel2', members(listing))
                if members is crc_broken:
                    with open(archive, 'rb') as f:
                        data = bytearray(f.read())
                    at = data.find(listing[:40])
                    self.assertGreater(at, 0)
                    data[at] ^= 0x01
                    with open(archive, 'wb') as f:
                        f.write(data)
                result = self.expect_update(status)
                self.expect_closing_text(result, text)
                if reason:
                    self.assertIn(reason, output_of(result))
                self.expect_installed(REL1, 'rel1')

    def test_closing_text_is_the_last_status_line(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        self.expect_closing_text(self.expect_update(0), '完成更新.')
        self.expect_closing_text(self.expect_update(0), '当前版本已经是最新的版本.')
        self.publish(REL1, 'rel1b')
        os.remove(os.path.join(self.server, 'V', 'program', 'lkcore.dll.zip'))
        self.expect_closing_text(self.expect_update(4), '有错误,请重新运行本更新程序.')
        self.stop_nginx()
        self.expect_closing_text(self.expect_update(3), '找不到更新列表。')

    def test_target_path_of_255_bytes_is_installed(self):
        self.temp = os.path.join(self.dir, 't')  # its archive path must fit the download buffer
        self.install_release1()
        # The installation folder plus the list path: 255 bytes as the updater forms them.
        room = 255 - len(program_path(self.install).encode()) - len('\\long\\')
        name = b'long/' + b'n' * (room - 4) + b'.dat'
        self.assertEqual(len(program_path(self.install).encode()) + 1 + len(name), 255)
        files = {**REL2, name: b'at the limit'}
        self.publish(files, 'rel2')
        self.serve()
        self.expect_update(0)
        self.expect_installed(files, 'rel2')

    def test_another_users_temporary_folder_and_its_links_are_never_used(self):
        if ARGS.wine:
            self.skipTest('natively only: under Wine every program runs as one user')
        self.shared_temp()
        outside, before = self.make_outside()
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        attacker = self.start_attacker('folder', self.temp, outside)
        self.expect_update(0)
        stop_ready(attacker)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(read_tree(outside), before, 'nothing outside changed')
        self.assertTrue(os.path.exists(os.path.join(self.dir, 'x')), 'nothing outside deleted')
        self.assertFalse(os.path.lexists(self.temp), 'the own folder was removed at the end')

    def test_links_in_the_own_temporary_folder_are_never_followed(self):
        # Links made from the Linux side. Under Wine a link to a folder shows
        # as a reparse point, as on Windows; a link to a file shows as the
        # file itself (and Wine's DeleteFileA removes the target), so only
        # folder links can be shown there.
        outside, before = self.make_outside()
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        os.makedirs(os.path.join(self.temp, 'share'))
        os.symlink(outside, os.path.join(self.temp, 'program'))
        if not ARGS.wine:
            os.symlink(os.path.join(outside, 'victim.txt'), os.path.join(self.temp, 'codelist.txt'))
            os.symlink(os.path.join(outside, 'victim.zip'),
                       os.path.join(self.temp, 'codelist.txt.zip'))
            os.symlink(os.path.join(outside, 'victim.txt'),
                       os.path.join(self.temp, 'share', 'license.txt'))
            with open(os.path.join(self.temp, '..\\..\\x'), 'wb') as f:
                f.write(b'a name, not a path')
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(read_tree(outside), before, 'nothing outside changed')
        self.assertTrue(os.path.exists(os.path.join(self.dir, 'x')), 'nothing outside deleted')
        self.assertFalse(os.path.lexists(self.temp))

    def test_an_installation_the_user_may_not_write_fails_and_says_why(self):
        self.install_release1()  # owned by root
        self.publish(REL2, 'rel2')
        self.serve()
        home = os.path.join(self.dir, 'user')
        os.mkdir(home)
        chown_tree(home, TEST_USER)
        self.temp = os.path.join(home, 'lksupdate')
        result = self.expect_update(6, as_test_user=True)
        self.assertIn('no rights to write the installation folder', output_of(result))
        self.expect_installed(REL1, 'rel1')

    def test_a_lock_held_by_another_user_stops_no_update(self):
        if ARGS.wine:
            self.skipTest('natively only: the lock file is the POSIX guard')
        self.shared_temp()
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        self.start_attacker('lock', self.temp + '.lock')
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')

    def test_whatever_squats_the_lock_is_moved_aside(self):
        if ARGS.wine:
            self.skipTest('natively only: the lock file is the POSIX guard')
        shared = self.shared_temp()
        outside, before = self.make_outside()
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        lock = self.temp + '.lock'

        def folder():
            os.mkdir(lock)
            with open(os.path.join(lock, 'planted'), 'wb') as f:
                f.write(b'planted')

        def unix_socket():
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(lock)

        def test_users(make):
            def plant():
                make()
                user = pwd.getpwnam(TEST_USER)
                os.lchown(lock, user.pw_uid, user.pw_gid)
            return plant

        def file():
            with open(lock, 'wb') as f:
                f.write(b'theirs')

        squatters = {
            'a folder': folder,
            'a FIFO': lambda: os.mkfifo(lock),
            'a socket': unix_socket,
            "lkstest's link to another file": test_users(
                lambda: os.symlink(os.path.join(outside, 'victim.txt'), lock)),
            "lkstest's file": test_users(file),
        }
        for name, plant in squatters.items():
            with self.subTest(name):
                if os.path.isdir(lock) and not os.path.islink(lock):
                    shutil.rmtree(lock)
                elif os.path.lexists(lock):
                    os.remove(lock)  # the run before left its own
                plant()
                self.expect_update(0)
                found = os.lstat(lock)
                self.assertTrue(stat.S_ISREG(found.st_mode))
                self.assertEqual((found.st_uid, oct(found.st_mode & 0o777)), (os.geteuid(), oct(0o600)))
                # Beside the run's own temporary folder, which a run with nothing to do keeps.
                self.assertEqual(sorted(set(os.listdir(shared)) - {'lksupdate'}), ['lksupdate.lock'],
                                 'what squatted the name is gone')
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(read_tree(outside), before, 'nothing outside changed')

    def test_a_lock_another_run_holds_stops_the_run_and_stays(self):
        if ARGS.wine:
            self.skipTest('natively only: the lock file is the POSIX guard')
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        held = os.open(self.temp + '.lock', os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        result = self.expect_update(7)
        self.assertIn('another updater is running', output_of(result))
        self.assertEqual(os.lstat(self.temp + '.lock').st_ino, os.fstat(held).st_ino)
        self.expect_installed(REL1, 'rel1')

    def test_component_that_trims_to_dotdot_is_never_requested(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        listing = self.lists['rel2'] + b'<FN\\.. \\x.dll><MD0123456789ABCDEF0123456789ABCDEF><SZ1>\r\n'
        self.serve_list(listing, 'rel2x')
        self.serve()
        mark = self.log_mark()
        self.expect_update(4)
        self.expect_installed(REL1, 'rel1')
        self.assertNotIn(b'x.dll', b' '.join(self.requested_since(mark)))

    def test_signed_tree_updates_a_keyed_updater_and_records_its_signature(self):
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)
        self.serve()
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed_signed(REL2, 'rel2')
        self.assertIn(LIST_REQUEST + b'.minisig', self.requested_since(mark))
        self.expect_closing_text(self.expect_update(0), '当前版本已经是最新的版本.')

    def test_installed_modes_come_from_the_replaced_files_never_from_the_umask(self):
        if ARGS.wine:
            self.skipTest("natively only: a Windows file takes its folder's inherited rights")
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        before = {
            b'program': 0o755,
            b'program/lkcore.dll': 0o777,
            b'share': 0o755,
            b'share/license.txt': 0o644,
            b'share/' + GBK_NAME: 0o600,
            b'codelist.txt': 0o666,
        }
        for name, mode in before.items():
            os.chmod(os.path.join(os.fsencode(self.install), name), mode)
        self.publish(REL2, 'rel2', key=sec)
        self.serve()
        # A umask that takes nothing away, as some root shells have.
        result = self.run_logged(['sh', '-c', 'umask 000; exec "$@"', 'sh', *self.update_command()])
        self.assertEqual(result.returncode, 0, output_of(result))
        self.maxDiff = None
        self.assertEqual({name: oct(mode) for name, mode in permissions(self.install).items()}, {
            b'program': oct(0o755),
            b'program/lkcore.dll': oct(0o755),  # kept, but not everyone's to write
            b'share': oct(0o755),
            b'share/license.txt': oct(0o644),  # unchanged, not installed again
            b'share/' + GBK_NAME: oct(0o600),
            b'templates': oct(0o755),
            b'templates/letters': oct(0o755),
            b'templates/letters/letter.lkt': oct(0o644),
            b'codelist.txt': oct(0o644),
            b'codelist.txt.zip.minisig': oct(0o644),  # the rollback record
        })
        self.expect_installed_signed(REL2, 'rel2')

    def expect_installed_signed(self, files, release, signature=None):
        """As expect_installed, with the signature (by default the served one) recorded too."""
        if signature is None:
            with open(os.path.join(self.server, 'V', 'codelist.txt.zip.minisig'), 'rb') as f:
                signature = f.read()
        record = os.path.join(self.install, 'codelist.txt.zip.minisig')
        with open(record, 'rb') as f:
            self.assertEqual(f.read(), signature, 'the verified signature is recorded')
        os.remove(record)
        self.expect_installed(files, release)
        with open(record, 'wb') as f:
            f.write(signature)

    def test_lists_without_a_valid_signature_install_nothing(self):
        pub, sec = self.make_key('vendor')
        _, other = self.make_key('other')
        self.trusted = [pub]
        folder = os.path.join(self.server, 'V')

        def remove_signature():
            os.remove(os.path.join(folder, 'codelist.txt.zip.minisig'))

        def garble_signature():
            with open(os.path.join(folder, 'codelist.txt.zip.minisig'), 'wb') as f:
                f.write(b'untrusted comment: x\nnot base64\n')

        def tamper_list():
            # Another file with a checksum that matches it, under the vendor's old signature.
            evil = b'evil library'
            listing = self.lists['rel2'].replace(
                b'<FN\\program\\lkcore.dll>',
                b'<FN\\program\\lkcore.dll><MD' + hashlib.md5(evil).hexdigest().upper().encode() + b'>')
            signature = os.path.join(folder, 'codelist.txt.zip.minisig')
            with open(signature, 'rb') as f:
                kept = f.read()
            self.serve_list(listing, 'rel2')
            with open(signature, 'wb') as f:
                f.write(kept)
            with zipfile.ZipFile(os.path.join(folder, 'program', 'lkcore.dll.zip'), 'w') as z:
                z.writestr('lkcore.dll', evil)

        cases = {
            'unsigned': (remove_signature, 'the signature could not be fetched'),
            'malformed signature': (garble_signature, 'malformed signature'),
            'tampered list and archive': (tamper_list, 'bad signature'),
            'unknown key': (lambda: self.sign_with_minisign(other, 'lksupdate version=V serial=99'),
                            'signed by an unknown key'),
            'wrong version': (lambda: self.sign_with_minisign(sec, 'lksupdate version=W serial=99'),
                              'signed for another version'),
            "minisign's own comment": (lambda: self.sign_with_minisign(sec),
                                       'not a list signature of this program'),
            'expired': (lambda: self.sign_with_minisign(
                sec, 'lksupdate version=V serial=99 valid-until=2020-01-01T00:00:00Z'), 'expired'),
        }
        self.install_release1()
        for name, (attack, reason) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.server, ignore_errors=True)  # a fresh tree, serial 1
                self.publish(REL2, 'rel2', key=sec)
                attack()
                if not (self.nginx and self.nginx.running):
                    self.serve()
                mark = self.log_mark()
                result = self.expect_update(9)
                self.assertIn(reason, output_of(result))
                self.expect_closing_text(result, '更新列表未通过验证。')
                self.expect_installed(REL1, 'rel1')
                fetched = self.requested_since(mark)
                self.assertNotIn(b'/V\\program\\lkcore.dll.zip', fetched, 'no archive is fetched')

    def test_a_tree_signed_by_minisign_itself_is_accepted(self):
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        self.publish(REL2, 'rel2')  # unsigned by the publisher
        self.sign_with_minisign(sec, 'lksupdate version=V serial=7')
        self.serve()
        self.expect_update(0)
        self.expect_installed_signed(REL2, 'rel2')

    def test_an_older_signed_list_is_refused_as_a_rollback(self):
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)  # serial 1
        folder = os.path.join(self.server, 'V')
        old = {name: open(os.path.join(folder, name), 'rb').read()
               for name in ('codelist.txt', 'codelist.txt.zip', 'codelist.txt.zip.minisig')}
        rel3 = {**REL2, b'share/license.txt': b'changed in 3'}
        self.publish(rel3, 'rel3', key=sec)  # serial 2
        self.serve()
        self.expect_update(0)
        self.expect_installed_signed(rel3, 'rel3')
        with open(os.path.join(folder, 'codelist.txt.zip.minisig'), 'rb') as f:
            newer = f.read()
        for name, data in old.items():  # the older tree, validly signed, comes back
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)
        result = self.expect_update(9)
        self.assertIn('rollback', output_of(result))
        self.expect_installed_signed(rel3, 'rel3', newer)

    def test_a_mirror_never_serves_what_the_signed_list_does_not_name(self):
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)
        archive = os.path.join(self.server, 'V', 'program', 'lkcore.dll.zip')
        with open(archive, 'rb') as f:
            honest = f.read()
        with zipfile.ZipFile(archive, 'w') as z:
            z.writestr('lkcore.dll', b'tampered upstream')
        self.serve()
        mirror = os.path.join(self.dir, 'mirror', 'V')
        os.makedirs(mirror)
        result = self.update('--mode', 'server', install=mirror)
        self.assertEqual(result.returncode, 4, output_of(result))
        self.assertFalse(os.path.exists(os.path.join(mirror, 'program', 'lkcore.dll.zip')))
        self.assertFalse(os.path.exists(os.path.join(mirror, 'codelist.txt')))
        with open(archive, 'wb') as f:
            f.write(honest)
        result = self.update('--mode', 'server', install=mirror)
        self.assertEqual(result.returncode, 0, output_of(result))
        served = read_tree(os.path.join(self.server, 'V'))
        self.assertEqual(digests(read_tree(mirror)), digests(stored(served)), 'signature mirrored too')
        # A keyed client of the mirror verifies the vendor's signature.
        os.remove(os.path.join(self.server, 'V'))
        write_tree(os.path.join(self.server, 'V'),
                   {served_name(n): d for n, d in read_tree(mirror).items()})
        self.expect_update(0)
        self.expect_installed_signed(REL2, 'rel2')

    def test_an_items_archive_brings_its_own_file_and_nothing_else(self):
        # b.dll's archive as a hostile server shapes it, beside a.dll that the
        # run fetched and checked before it.
        rel_a = {b'share/a.dll': b'a 1', b'share/b.dll': b'b 1'}
        rel_b = {b'share/a.dll': b'a 2', b'share/b.dll': b'b 2'}
        cases = {  # (entries of b.dll.zip, client: status and row, server: status)
            'extra entry': ([('b.dll', b'b 2'), ('a.dll', b'planted')], 0, '完成.', 4),
            'repeated, honest first': ([('b.dll', b'b 2'), ('b.dll', b'planted')], 4, '解包失败.', 4),
            'repeated, honest last': ([('b.dll', b'planted'), ('b.dll', b'b 2')], 4, '解包失败.', 4),
            'not in it': ([('c.dll', b'b 2')], 4, '解包失败.', 4),
        }
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        for name, (entries, status, row, server_status) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.server, ignore_errors=True)
                shutil.rmtree(self.install, ignore_errors=True)
                shutil.rmtree(self.temp, ignore_errors=True)
                write_tree(self.install, stored(rel_a))
                self.publish(rel_a, 'rel_a')
                shutil.copy(os.path.join(self.server, 'V', 'codelist.txt'), self.install)
                self.publish(rel_b, 'rel_b', key=sec)
                with zipfile.ZipFile(os.path.join(self.server, 'V', 'share', 'b.dll.zip'), 'w') as z:
                    for entry, data in entries:
                        z.writestr(entry, data)
                if not (self.nginx and self.nginx.running):
                    self.serve()
                result = self.expect_update(status)
                self.assertIn('  share\\b.dll: ' + row, output_of(result))
                if status == 0:
                    self.expect_installed_signed(rel_b, 'rel_b')
                else:
                    self.expect_closing_text(result, '有错误,请重新运行本更新程序.')
                    self.expect_installed(rel_a, 'rel_a')
                    # a.dll, checked before b.dll's archive came, is still a 2.
                    self.assertEqual(read_tree(self.temp).get(b'share/a.dll'), b'a 2')
                mirror = os.path.join(self.dir, 'mirror', 'V')
                shutil.rmtree(mirror, ignore_errors=True)
                os.makedirs(mirror)
                shutil.rmtree(self.temp, ignore_errors=True)
                result = self.update('--mode', 'server', install=mirror)
                self.assertEqual(result.returncode, server_status, output_of(result))
                self.assertIn('  share\\b.dll: 失败.', output_of(result))
                self.assertEqual(sorted(read_tree(mirror)), [], 'the mirror serves nothing of it')

    def test_a_signed_entry_without_its_md5_fails(self):
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)
        signed = self.lists['rel2']
        md5 = hashlib.md5(REL2[b'program/lkcore.dll']).hexdigest().upper().encode()
        self.serve()
        for name, field in {'no MD': b'', 'empty MD': b'<MD>', 'blank MD': b'<MD  >'}.items():
            with self.subTest(name):
                listing = signed.replace(b'<MD' + md5 + b'>', field)
                self.assertNotEqual(listing, signed)
                self.serve_list(listing, 'rel2')
                self.sign_with_minisign(sec, 'lksupdate version=V serial=99')
                result = self.expect_update(4)
                self.assertIn('  program\\lkcore.dll: 失败.', output_of(result))
                self.expect_closing_text(result, '有错误,请重新运行本更新程序.')
                self.expect_installed(REL1, 'rel1')

    def test_two_lists_in_the_list_archive_are_a_damaged_list(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        listing = self.lists['rel2']
        planted = b'<FN\\program\\evil.dll><MD00000000000000000000000000000000><SZ1>\r\n'
        for name, members in {
            'the same list twice': [('codelist.txt', listing), ('codelist.txt', listing)],
            'another list after it': [('codelist.txt', listing), ('codelist.txt', planted)],
        }.items():
            with self.subTest(name):
                folder = os.path.join(self.server, 'V')
                with zipfile.ZipFile(os.path.join(folder, 'codelist.txt.zip'), 'w') as z:
                    for entry, data in members:
                        z.writestr(entry, data)
                result = self.expect_update(3)
                self.assertIn('the list is damaged', output_of(result))
                self.expect_closing_text(result, '找不到更新列表。')
                self.expect_installed(REL1, 'rel1')
        # Beside another file the list is read, and the other file is not written.
        self.serve_list(listing, 'rel2', {'readme.txt': b'x', 'codelist.txt': listing})
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')

    def test_killed_while_unpacking_then_next_run_installs_the_release_times(self):
        # A large file, so that a kill can come while it is being unpacked.
        big = {**REL2, b'program/big.bin': os.urandom(24 << 20)}
        self.install_release1()
        self.publish(big, 'rel2')
        self.serve()
        if ARGS.wine:
            self.kill_when_unpacking(os.path.join(self.temp, 'program'))
        else:
            self.kill_in_debugger(GDB_STOP_AT_FIRST_TIME, 'times set: 1')
        # What is there under its own name is whole.
        for name, data in read_tree(self.temp).items():
            if name in stored(big):
                self.assertEqual(data, stored(big)[name], name)
        self.expect_update(0)
        self.expect_installed(big, 'rel2')
        for name in (b'program/big.bin', b'program/lkcore.dll'):
            with open(os.path.join(self.server.encode(), b'V', name + b'.zip'), 'rb') as f, \
                    zipfile.ZipFile(f) as z:
                stamp = time.mktime(z.infolist()[0].date_time + (0, 0, -1))
            self.assertEqual(os.stat(os.path.join(self.install.encode(), name)).st_mtime, stamp, name)

    def kill_in_debugger(self, script_text, expected):
        """Runs the updater under gdb with `script_text`, which stops it where
        the test wants it killed and says `expected` when it did."""
        gdb = shutil.which('gdb')
        self.assertIsNotNone(gdb, 'gdb is missing: run scripts/bootstrap')
        script = os.path.join(self.dir, 'stop.py')
        with open(script, 'w') as f:
            first, second = {'x86_64': ('$rdi', '$rsi'), 'aarch64': ('$x0', '$x1')}[platform.machine()]
            f.write(script_text.replace('FIRST_ARGUMENT', first).replace('SECOND_ARGUMENT', second))
        cmd = [gdb, '-nx', '-batch', '-ex', 'set pagination off', '-ex', 'set startup-with-shell off',
               '-x', script, '-ex', 'run', '-ex', 'python report()',
               '-ex', 'kill', '--args', *self.update_command()]  # gdb kills with SIGKILL
        # LeakSanitizer refuses to run under ptrace.
        env = dict(os.environ, ASAN_OPTIONS='detect_leaks=0')
        result = self.run_logged(cmd, env=env)
        gdb_output = output_of(result)
        self.assertIn(expected, gdb_output)
        self.assertRegex(gdb_output, r'\[Inferior 1 \(process \d+\) killed\]')
        return gdb_output

    def kill_when_unpacking(self, folder):
        """Starts the updater and kills it once a file appears in `folder`."""
        proc = subprocess.Popen(self.update_command(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, proc)
        seen = []
        while proc.poll() is None and not seen:
            seen = [n for n in os.listdir(folder) if not n.endswith('.zip')] \
                if os.path.isdir(folder) else []
        proc.kill()
        end_process(proc)
        self.assertTrue(seen, 'the run ended before it unpacked anything')

    def test_a_link_at_a_folder_level_of_the_installation_writes_nothing_outside(self):
        if ARGS.wine:
            self.skipTest('natively only: this Wine makes no links of its own')
        outside, before = self.make_outside()
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        # A user who may write the installation's share folder puts a link
        # there to a folder he may not write.
        share = os.path.join(self.install, 'share')
        kept = os.path.join(self.dir, 'share-kept')
        os.rename(share, kept)
        os.symlink(outside, share)
        result = self.expect_update(6)
        self.expect_closing_text(result, '有错误,请重新运行本更新程序.')
        self.assertEqual(read_tree(outside), before, 'nothing outside the installation changed')
        with open(os.path.join(self.install, 'codelist.txt'), 'rb') as f:
            self.assertEqual(f.read(), self.lists['rel1'], 'the old list stays')
        # The link gone, the next run completes from what the first fetched.
        os.remove(share)
        os.rename(kept, share)
        mark = self.log_mark()
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')
        self.assertEqual(self.requested_since(mark), [LIST_REQUEST])

    def test_reasons_name_the_real_fault(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        result = self.expect_update(3, '--host', 'no-such-host.invalid')
        self.assertIn('did not download (host not found)', output_of(result))
        self.expect_closing_text(result, '找不到更新列表。')
        if not ARGS.wine:  # the lock file is the POSIX guard
            # As lkstest: beside a folder of root's it may not write, and
            # where root's folder squats the name in a sticky shared folder
            # (the refuge, root's too, cannot take the lock either).
            closed = os.path.join(self.dir, 'closed')
            os.mkdir(closed)
            os.chmod(closed, 0o755)
            shared = self.shared_temp()
            os.mkdir(self.temp + '.lock')
            cases = [(os.path.join(closed, 'lksupdate'), f'lock file {closed}/lksupdate.lock: Permission denied'),
                     (self.temp, f'lock file {self.temp}.lock belongs to root (uid 0)')]
            for temp, reason in cases:
                with self.subTest(temp):
                    self.temp = temp
                    result = self.expect_update(10, as_test_user=True)
                    self.assertIn(reason, output_of(result))
                    self.assertNotIn('another updater', output_of(result))
            self.assertTrue(os.path.isdir(os.path.join(shared, 'lksupdate.lock')))
        # Under a parent that is not there yet, as the run makes it.
        self.temp = os.path.join(self.dir, 'not', 'yet', 'lksupdate')
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')

    def test_an_archive_that_inflates_past_the_bound_writes_nothing(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        archive = os.path.join(self.server, 'V', 'program', 'lkcore.dll.zip')
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            with z.open('lkcore.dll', 'w', force_zip64=True) as f:
                block = bytes(1 << 20)
                for _ in range(1100):  # 1.1 GiB of zeros, about a megabyte deflated
                    f.write(block)
        self.serve()
        self.expect_update(4)
        self.expect_installed(REL1, 'rel1')
        self.assertFalse(os.path.exists(os.path.join(self.temp, 'program', 'lkcore.dll')))

    def serve_misbehaving(self, answers):
        """A server that answers like nginx from the published tree (with
        Connection: close), except for the request paths of `answers`, which
        answer(conn, stop) answers. Stops with the test."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(('127.0.0.1', 0))
        listener.listen(16)
        listener.settimeout(0.2)
        self.port = listener.getsockname()[1]
        stop = threading.Event()

        def handle(conn):
            with conn:
                conn.settimeout(30)
                request = b''
                while b'\r\n\r\n' not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                path = request.split(b' ')[1]
                if path in answers:
                    answers[path](conn, stop)
                    return
                # GBK-aware: a second byte 0x5C is no separator.
                relative = path.lstrip(b'/').decode('gbk').replace('\\', '/').encode('gbk')
                local = os.path.join(os.fsencode(self.server), relative)
                try:
                    with open(local, 'rb') as f:
                        body = f.read()
                    head = b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n' % len(body)
                except OSError:
                    body, head = b'', b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n'
                conn.sendall(head + b'Connection: close\r\n\r\n' + body)

        def serve():
            while not stop.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                threading.Thread(target=handle, args=(conn,), daemon=True).start()
            listener.close()

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()

        def stop_server():
            stop.set()
            thread.join(timeout=10)
        self.addCleanup(stop_server)

    def test_endless_and_slow_answers_are_cut_off(self):
        # The item archives of a signed list are bounded by their listed size.
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]

        def oversized(conn, stop):
            conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n' + bytes(1000))

        def endless(conn, stop):
            conn.sendall(b'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n')
            block = bytes(65536)
            try:
                while not stop.is_set():
                    conn.sendall(block)
            except OSError:
                pass  # the updater stopped reading

        def trickle(conn, stop):
            conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n')
            try:
                while not stop.wait(0.2):  # the pace of the trickle, not a wait for an event
                    conn.sendall(b'x')
            except OSError:
                pass

        cases = {
            'oversized length': (oversized, [], 'bound'),
            'endless body': (endless, [], 'bound'),
            'trickle': (trickle, ['--low-speed-limit', '1000', '--low-speed-time', '2'], 'slow'),
        }
        self.install_release1()
        for name, (answer, options, reason) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.server, ignore_errors=True)
                self.publish(REL2, 'rel2', key=sec)
                self.serve_misbehaving({b'/V\\program\\lkcore.dll.zip': answer})
                result = self.expect_update(4, *options)
                self.assertIn(f'lkcore.dll: ({reason}: http://', output_of(result))
                self.expect_installed(REL1, 'rel1')

    def test_a_drip_across_items_is_stopped_as_slow(self):
        # Each archive comes whole within the floor's window, in three small
        # pieces on a connection of its own: the items together stay far
        # under the floor.
        items = {b'share/drip%02d.txt' % i: b'drip %d ' % i * 20 for i in range(12)}
        self.install_release1()
        self.publish({**REL1, **items}, 'drip')
        asked = []

        def drip(name):
            with open(os.path.join(os.fsencode(self.server), b'V', name + b'.zip'), 'rb') as f:
                body = f.read()
            head = b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
            answer = head + body
            third = len(answer) // 3 + 1

            def send(conn, stop):
                asked.append(name)
                try:
                    for start in range(0, len(answer), third):
                        if start and stop.wait(0.4):  # the pace of the drip, not a wait for an event
                            return
                        conn.sendall(answer[start:start + third])
                except OSError:
                    pass  # the updater stopped reading
            return send

        self.serve_misbehaving({b'/V\\' + name.replace(b'/', b'\\') + b'.zip': drip(name)
                                for name in items})
        result = self.expect_update(4, '--low-speed-limit', '1000', '--low-speed-time', '2')
        # About two seconds of drip is a few answers of 0.8 s: the items after
        # the breach are not asked for at all.
        self.assertLessEqual(len(asked), 6, asked)
        output = output_of(result)
        for name in set(items) - set(asked):
            self.assertIn(os.path.basename(name).decode() + ': (slow: http://', output)
        self.expect_installed(REL1, 'rel1')

    def test_server_mode_mirror_then_client_from_the_mirror(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        mirror = os.path.join(self.dir, 'mirror', 'V')
        os.makedirs(mirror)
        result = self.update('--mode', 'server', install=mirror)
        self.assertEqual(result.returncode, 0, output_of(result))
        served = read_tree(os.path.join(self.server, 'V'))
        mirrored = read_tree(mirror)
        self.assertEqual(digests(mirrored), digests(stored(served)))
        # A client updated from nginx serving the mirror, under the names the server holds.
        os.remove(os.path.join(self.server, 'V'))  # the publisher's link
        write_tree(os.path.join(self.server, 'V'), {served_name(n): d for n, d in mirrored.items()})
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')


def run_suite():
    """The main() of the suites built on UpdateCase in files of their own:
    the updater, the native publisher, and whether the updater is a Windows
    program. ARGS here is what their shared helpers read."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--publish', required=True, help='a native lks-publish')
    parser.add_argument('--wine', action='store_true', help='the updater is a Windows program')
    ARGS, rest = parser.parse_known_args()
    if not os.access(ARGS.publish, os.X_OK):
        parser.error(f'no native publisher at {ARGS.publish}: build the native-asan preset first')
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--publish', required=True, help='a native lks-publish')
    parser.add_argument('--wine', action='store_true', help='the updater is a Windows program')
    parser.add_argument('--holder', help='the Windows program that holds a file open (with --wine)')
    ARGS, rest = parser.parse_known_args()
    if ARGS.wine and not ARGS.holder:
        parser.error('--wine needs --holder')
    if not os.access(ARGS.publish, os.X_OK):
        parser.error(f'no native publisher at {ARGS.publish}: build the native-asan preset first '
                     '(or set LKS_NATIVE_TOOLS_DIR)')
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
