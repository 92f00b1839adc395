#!/usr/bin/env python3
"""The console updater as an administrator meets it: its inputs checked
before anything is fetched, reasons that name what failed and where a
setting came from, the dry run (--check) and the repair (--repair). Real
nginx on loopback serving trees made by the publisher, as in
update_e2e_test.py, whose helpers these tests share.

With --wine the updater is the Windows build under Wine; nginx and the
publisher stay native."""
import os
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import update_e2e_test as e2e  # noqa: E402
from lks_fixtures import read_tree, start_ready, stop_ready, write_tree  # noqa: E402
from update_e2e_test import LIST_REQUEST, REL1, REL2, output_of, program_path  # noqa: E402

NOT_FOUND_TEXT = '找不到更新列表。'
SIGNATURE_REQUEST = LIST_REQUEST + b'.minisig'


def closed_port():
    """A loopback port nothing listens on (bound, never listening, while the test runs)."""
    sock = socket.socket()
    sock.bind(('127.0.0.1', 0))
    return sock, sock.getsockname()[1]


def lines_with(result, text):
    return [line for line in output_of(result).splitlines() if text in line]


class ConsoleTest(e2e.UpdateCase):
    def run_cli(self, *args):
        """The updater with exactly `args` (no --install, --version... added)."""
        cmd = [e2e.WINE_RUN, e2e.ARGS.cli, *args] if e2e.ARGS.wine else [e2e.ARGS.cli, *args]
        return self.run_logged(cmd)

    def empty_registry(self):
        """A registry store with nothing in it (natively; Wine's has no suite key)."""
        root = os.path.join(self.dir, 'registry')
        os.makedirs(root, exist_ok=True)
        return [] if e2e.ARGS.wine else ['--registry-root', root]

    def trees(self):
        return read_tree(self.install), read_tree(self.temp) if os.path.exists(self.temp) else None

    # -- inputs -----------------------------------------------------------

    def test_a_mistyped_installation_folder_is_exit_8_and_nothing_is_made(self):
        self.publish(REL2, 'rel2')
        self.serve()
        mark = self.log_mark()
        typo = os.path.join(self.dir, 'instalation')
        result = self.update(install=typo)
        self.assertEqual(result.returncode, 8, output_of(result))
        self.assertIn(f'no installation folder {program_path(typo)} (from option)', output_of(result))
        self.assertFalse(os.path.lexists(typo))
        self.assertFalse(os.path.lexists(self.temp))
        self.assertEqual(self.nginx.requested_since(mark), [])

    def test_no_version_anywhere_is_a_usage_error(self):
        self.install_release1()
        self.serve()
        mark = self.log_mark()
        result = self.run_cli(*self.empty_registry(), '--install', program_path(self.install),
                              '--host', '127.0.0.1', '--port', str(self.port),
                              '--temp', program_path(self.temp))
        self.assertEqual(result.returncode, 2, output_of(result))
        self.assertIn('no version folder', output_of(result))
        self.assertEqual(self.nginx.requested_since(mark), [], 'no /codelist.txt.zip without a version')

    def test_standalone_ini_of_the_installation_folder_decides(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        ini = os.path.join(self.install, 'standalone.ini')
        with open(ini, 'wb') as f:
            f.write(b'UPDATEHOST=127.0.0.1\r\nWINVERSION=V\r\n')
        args = [*self.empty_registry(), '--install', program_path(self.install),
                '--port', str(self.port), '--temp', program_path(self.temp)]
        result = self.run_cli(*args)
        self.assertEqual(result.returncode, 0, output_of(result))
        result = self.run_cli(*args, '--verbose')
        self.assertEqual(result.returncode, 0, output_of(result))
        self.assertIn('host: 127.0.0.1 (standalone.ini)', output_of(result))
        self.assertIn('version: V (standalone.ini)', output_of(result))
        os.remove(ini)
        self.expect_installed(REL2, 'rel2')

    def test_verbose_names_each_setting_and_its_source_never_the_password(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        sock, port = closed_port()
        self.addCleanup(sock.close)
        result = self.update('--verbose', '--proxy', f'http://admin:s3cret@127.0.0.1:{port}')
        self.assertEqual(result.returncode, 3, output_of(result))
        text = output_of(result)
        for line in [f'installation: {program_path(self.install)} (option)',
                     'version: V (option)', 'host: 127.0.0.1 (option)',
                     f'port: {self.port} (option)', 'mode: client (built-in default)',
                     f'temporary folder: {program_path(self.temp)} (option)',
                     f'proxy: admin:***@127.0.0.1:{port} (option)',
                     'trusted keys: none: the list is not checked']:
            self.assertIn(line, text)
        self.assertNotIn('s3cret', text)
        # The proxy that refused is named with where it was set.
        self.assertIn(f'the proxy 127.0.0.1:{port} was set by option', text)
        self.expect_installed(REL1, 'rel1')

    def test_an_unkeyed_run_warns_once_when_the_server_signs(self):
        _, sec = self.make_key('vendor')
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)
        self.serve()
        mark = self.log_mark()
        result = self.expect_update(0)
        self.assertEqual(len(lines_with(result, 'WARNING')), 1, output_of(result))
        self.assertIn('the list was NOT checked', output_of(result))
        self.assertEqual(self.nginx.requested_since(mark)[:2], [LIST_REQUEST, SIGNATURE_REQUEST])
        # Up to date and unsigned: no warning.
        os.remove(os.path.join(self.server, 'V', 'codelist.txt.zip.minisig'))
        result = self.expect_update(0)
        self.assertEqual(lines_with(result, 'WARNING'), [])

    # -- reasons ----------------------------------------------------------

    def test_reasons_name_the_url_status_host_and_source(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        sock, refused = closed_port()
        self.addCleanup(sock.close)
        url = f'http://127.0.0.1:{self.port}/V/codelist.txt.zip'
        archive = os.path.join(self.server, 'V', 'codelist.txt.zip')
        cases = [
            ('list 404', ['--port', str(self.port)], 3,
             [f'{url}: HTTP 404 Not Found']),
            # nginx's workers may not read it.
            ('list 403', ['--port', str(self.port)], 3,
             [f'{url}: HTTP 403 Forbidden']),
            ('host from option', ['--host', 'no-such-host.invalid'], 3,
             ['the server no-such-host.invalid (host from option), port',
              'the name does not resolve']),
            ('refused', ['--port', str(refused)], 3,
             [f'port {refused} (from option): the connection was refused']),
        ]
        for name, extra, status, texts in cases:
            with self.subTest(name):
                if name == 'list 404':
                    os.rename(archive, archive + '.away')
                if name == 'list 403':
                    os.chmod(archive, 0)
                result = self.expect_update(status, *extra)
                if name == 'list 404':
                    os.rename(archive + '.away', archive)
                if name == 'list 403':
                    os.chmod(archive, 0o644)
                for text in texts:
                    self.assertIn(text, output_of(result))
                self.assertNotIn('(status)', output_of(result))
        # The host from standalone.ini, the option left out.
        with open(os.path.join(self.install, 'standalone.ini'), 'wb') as f:
            f.write(b'UPDATEHOST=no-such-host.invalid\r\n')
        result = self.run_cli('--install', program_path(self.install), '--version', 'V',
                              '--temp', program_path(self.temp))
        self.assertEqual(result.returncode, 3, output_of(result))
        self.assertIn('no-such-host.invalid (host from standalone.ini), port 80 (from built-in default)',
                      output_of(result))
        os.remove(os.path.join(self.install, 'standalone.ini'))
        # An item the server refuses: its URL and status.
        os.remove(os.path.join(self.server, 'V', 'program', 'lkcore.dll.zip'))
        result = self.expect_update(4)
        self.assertIn(f'http://127.0.0.1:{self.port}/V', output_of(result))
        self.assertIn('lkcore.dll.zip: HTTP 404 Not Found', output_of(result))

    def test_a_list_not_trusted_is_not_called_not_found(self):
        _, sec = self.make_key('vendor')
        other, _ = self.make_key('other')
        self.trusted = [other]
        self.install_release1()
        self.publish(REL2, 'rel2', key=sec)
        self.serve()
        result = self.expect_update(9)
        self.assertIn('the update list was not used: signed by an unknown key', output_of(result))
        self.assertIn(f'the list http://127.0.0.1:{self.port}/V/codelist.txt.zip', output_of(result))
        shown = [line for line in output_of(result).splitlines() if line.startswith('* ')]
        self.assertNotIn('* ' + NOT_FOUND_TEXT, shown)
        self.expect_closing_text(result, '更新列表未通过验证。')
        self.expect_installed(REL1, 'rel1')

    def test_an_installation_the_user_may_not_write_is_found_before_any_download(self):
        self.install_release1()  # owned by root
        self.publish(REL2, 'rel2')
        self.serve()
        home = os.path.join(self.dir, 'user')
        os.mkdir(home)
        e2e.chown_tree(home, e2e.TEST_USER)
        self.temp = os.path.join(home, 'lksupdate')
        mark = self.log_mark()
        result = self.expect_update(6, as_test_user=True)
        self.assertIn('no rights to write the installation folder', output_of(result))
        self.assertNotIn('administrator', output_of(result))
        self.assertEqual(self.nginx.requested_since(mark), [], 'nothing was downloaded')
        self.expect_installed(REL1, 'rel1')

    def start_stalled_run(self):
        """An updater whose server takes its connection and answers nothing
        until the returned release() is called: it holds its locks meanwhile.
        Returns (process, port, release)."""
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(4)
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        first = subprocess.Popen(self.update_command('--port', str(port)), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(first.wait, 120)
        self.addCleanup(first.kill)
        listener.settimeout(120)
        conn, _ = listener.accept()  # it asks for the list: its locks are held
        self.addCleanup(conn.close)

        def release():
            conn.close()
            self.assertEqual(first.wait(120), 3, 'the first run ends when its server closes')
        return first, port, release

    def test_another_updater_is_named_by_its_process_and_lock(self):
        if e2e.ARGS.wine:
            self.skipTest('natively only: the lock file is the POSIX guard')
        self.install_release1()
        first, port, release = self.start_stalled_run()
        result = self.update('--port', str(port))
        self.assertEqual(result.returncode, 7, output_of(result))
        self.assertIn(f'another updater is running (process {first.pid} holds the lock file '
                      f'{self.temp}.lock)', output_of(result))
        release()

    def test_one_run_per_installation_whatever_the_temporary_folder(self):
        if e2e.ARGS.wine:
            self.skipTest('natively only: on Windows one mutex keeps every run apart')
        self.install_release1()
        first, port, release = self.start_stalled_run()
        self.temp = os.path.join(self.dir, 'other-temp', 'lksupdate')
        result = self.update('--port', str(port))
        self.assertEqual(result.returncode, 7, output_of(result))
        self.assertIn(f'another updater is running (process {first.pid} holds the installation '
                      f'folder {self.install} locked)', output_of(result))
        release()
        # Another installation, with the same temporary folder's name elsewhere, is not kept waiting.
        self.publish(REL2, 'rel2')
        self.serve()
        other = os.path.join(self.dir, 'other-installation')
        write_tree(other, e2e.stored(REL1))
        shutil.copy(os.path.join(self.install, 'codelist.txt'), other)
        first, port, release = self.start_stalled_run()
        self.temp = os.path.join(self.dir, 'third-temp', 'lksupdate')
        result = self.update(install=other)
        self.assertEqual(result.returncode, 0, output_of(result))
        release()

    def test_an_installation_lock_of_another_user_stops_no_update(self):
        if e2e.ARGS.wine:
            self.skipTest('natively only: the installation lock is the POSIX guard')
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        holder = ('import fcntl, os, sys\n'
                  f'fd = os.open({self.install!r}, os.O_RDONLY)\n'
                  'fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n'
                  'print("ready", flush=True)\n'
                  'sys.stdin.read()\n')
        proc, line = start_ready([e2e.AS_TEST_USER, '/usr/bin/python3', '-c', holder])
        self.addCleanup(stop_ready, proc)
        self.assertEqual(line, b'ready\n', 'lkstest did not lock the installation')
        self.expect_update(0)
        self.expect_installed(REL2, 'rel2')

    # -- --check ----------------------------------------------------------

    def test_check_on_an_outdated_installation_changes_nothing_and_says_what_would(self):
        self.install_release1()
        newer = dict(REL2)
        del newer[b'share/license.txt']
        self.publish(newer, 'rel2')
        self.serve()
        for temp_there in (False, True):
            with self.subTest(temp_there=temp_there):
                if temp_there:
                    write_tree(self.temp, {b'left.txt': b'from an earlier run'})
                before = self.trees()
                mark = self.log_mark()
                result = self.expect_update(11, '--check')
                self.assertEqual(self.trees(), before, 'nothing changed on disk')
                self.assertFalse(os.path.lexists(self.temp + '-check'))
                self.assertEqual(self.nginx.requested_since(mark), [LIST_REQUEST, SIGNATURE_REQUEST])
                text = output_of(result)
                self.assertIn('would update: program\\lkcore.dll: changed, 300000 bytes, archive', text)
                self.assertIn('would update: templates\\letters\\letter.lkt: new, 8 bytes, archive',
                              text)
                self.assertIn('removed from the list: share\\license.txt', text)
                self.assertIn('updates available: 3 file(s)', text)
        shutil.rmtree(self.temp)
        self.expect_update(0)
        result = self.expect_update(0, '--check')
        self.assertIn('up to date', output_of(result))
        self.assertFalse(os.path.lexists(self.temp + '-check'))

    # -- --repair ---------------------------------------------------------

    def test_repair_restores_deleted_and_hand_changed_files(self):
        self.install_release1()
        self.serve()
        license_file = os.path.join(self.install, 'share', 'license.txt')
        core = os.path.join(self.install, 'program', 'lkcore.dll')
        os.remove(license_file)
        with open(core, 'wb') as f:
            f.write(b'patched by hand')
        # Without --repair the lists decide: nothing to do.
        result = self.expect_update(0)
        self.assertFalse(os.path.exists(license_file))
        self.assertEqual(lines_with(result, 'repair:'), [])
        result = self.expect_update(0, '--repair')
        text = output_of(result)
        self.assertIn('repair: \\share\\license.txt: missing from the installation', text)
        changed = 'repair: \\program\\lkcore.dll: changed since it was installed'
        self.assertIn(changed, text)
        # Named before anything is fetched, let alone replaced.
        self.assertLess(text.index(changed), text.index('* 复制更新了的文件...'))
        self.expect_installed(REL1, 'rel1')
        # A sound installation: a repair finds nothing.
        result = self.expect_update(0, '--repair')
        self.assertEqual(lines_with(result, 'repair:'), [])


if __name__ == '__main__':
    e2e.run_suite()
