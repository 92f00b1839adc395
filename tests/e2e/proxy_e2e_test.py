#!/usr/bin/env python3
"""Whole updates through a real squid on loopback: the console updater asks
squid, squid asks the nginx that serves the published tree. squid open and
with Basic sign-in; a sign-in missing or wrong, a proxy that is not there,
and the ways round a proxy (--no-proxy, no_proxy). squid's own access log
shows what went through it and on how many client connections. With squid's
memory cache on, a release published over the one the cache holds reaches
the next client, and a copy the cache keeps stale is asked for past it.

With --wine the updater is the Windows build under Wine, as in
update_e2e_test.py (whose helpers these tests share); squid, nginx and the
publisher stay native."""
import base64
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import update_e2e_test as e2e  # noqa: E402
from lks_fixtures import GBK_NAME, Squid, free_port, walk_files  # noqa: E402
from update_e2e_test import CHANGED, REL1, REL2, output_of  # noqa: E402

USER = 'updater'
PASSWORD = 'se:cret@1%'  # needs %-escapes in the proxy URL
PASSWORD_IN_URL = 'se%3Acret%401%25'
# (the proxy named after the reason)
SIGN_IN_REASON = 'the update list did not download (the proxy wants a sign-in, proxy 127.0.0.1:'


# Release 2's files changed again under the same names.
REL3 = dict(REL2)
REL3[b'program/lkcore.dll'] = os.urandom(300000)
REL3[b'share/' + GBK_NAME] = b'notes 3'
PAST_CACHES = [b'Cache-Control: no-cache', b'Pragma: no-cache']
DAY_S = 24 * 3600


def published_a_day_ago(root, lists_too=True):
    """Dates the served files a day back, as if the release had been
    published yesterday: squid then takes a copy that came without caching
    headers as fresh for hours. Unless `lists_too`, the list and its
    signature go back a minute only, so that the next list published over
    them never shares their date (nginx's validators count whole seconds)."""
    now = time.time()
    for rel, full in walk_files(root):
        then = now - (DAY_S if lists_too or not is_list(rel) else 60)
        os.utime(full, (then, then), follow_symlinks=False)


def is_list(rel):
    return os.path.basename(rel).startswith(b'codelist.txt')


LIST_PATH = b'/V/codelist.txt.zip'


def logged_url(port, path):
    """`path` as squid's access log writes the URL."""
    return b'http://127.0.0.1:%d%s' % (port, b''.join(
        b'%%%02X' % c if c == 0x5C or c >= 0x80 else bytes([c]) for c in path))


def request_line(port, path):
    """The request line for `path` (bytes, "\\" between folders, as the list
    spells it) through a proxy: the absolute URL, "\\" as %5C (the second
    byte 0x5C of a GBK character too), other bytes as they are."""
    return b'GET http://127.0.0.1:%d%s HTTP/1.1' % (port, path.replace(b'\\', b'%5C'))


def archive_path(name):
    return b'/V\\' + name.replace(b'/', b'\\') + b'.zip'


class ProxyUpdateTest(e2e.UpdateCase):
    def start_squid(self, users=None, caching=False, revalidate=None):
        self.squid = Squid(os.path.join(self.dir, 'squid'), free_port(), self.port, users,
                           caching, revalidate=revalidate).start()
        self.addCleanup(self.squid.stop)
        return self.squid

    def proxy_url(self, credentials=''):
        return f'http://{credentials}127.0.0.1:{self.squid.port}'

    def ready_for_update(self, users=None):
        """Release 1 installed, release 2 served by nginx, squid in front of it."""
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        return self.start_squid(users)

    def copy_installation(self):
        """Another client's installation, as this one is now."""
        other = os.path.join(self.dir, 'other-installation')
        shutil.copytree(self.install, other, symlinks=True)
        return other

    def expect_other_update(self, install, status, *extra):
        result = self.update(*extra, install=install)
        self.assertEqual(result.returncode, status, output_of(result))
        return result

    def release2_through_a_cache(self, key=None, caching_headers=True, lists_too=True):
        """Release 2, published yesterday, installed by this client through a
        squid that caches; returns the copy of release 1 that another client
        still has, and the proxy option."""
        self.install_release1()
        second = self.copy_installation()
        self.publish(REL2, 'rel2', key=key)
        if not caching_headers:
            self.without_caching_headers()
        published_a_day_ago(self.server, lists_too=lists_too)
        self.serve()
        # Lists not dated back are asked for again by rule, not by squid's
        # guess from their date, which depends on how fast the client came.
        self.start_squid(caching=True, revalidate=None if lists_too else r'codelist\.txt')
        proxy = ['--proxy', self.proxy_url()]
        self.expect_update(0, *proxy)
        return second, proxy

    def without_caching_headers(self):
        """The served configuration as one written by hand, which says nothing
        about caching: each cache applies its own guesses."""
        conf = os.path.join(self.dir, 'nginx.conf')
        with open(conf, 'rb') as f:
            lines = f.read().splitlines(keepends=True)
        with open(conf, 'wb') as f:
            f.writelines(line for line in lines if b'Cache-Control' not in line)

    def expect_installed_signed(self, files, release, install):
        """As expect_installed, the served signature recorded beside the list."""
        record = os.path.join(install, 'codelist.txt.zip.minisig')
        with open(record, 'rb') as f, open(os.path.join(self.server, 'V',
                                                         'codelist.txt.zip.minisig'), 'rb') as g:
            self.assertEqual(f.read(), g.read(), 'the verified signature is recorded')
        os.remove(record)
        self.expect_installed(files, release, install=install)
        shutil.copy(os.path.join(self.server, 'V', 'codelist.txt.zip.minisig'), record)

    def sent_for(self, sent, path):
        """The header lines of the requests in `sent` for `path`."""
        return [headers for line, headers in sent if line == request_line(self.port, path)]

    def expect_past_caches(self, headers, past):
        """The request's lines after its Host line: the two that go past every
        cache when `past`, and none of them otherwise."""
        host = [i for i, h in enumerate(headers) if h.startswith(b'Host: ')]
        self.assertEqual(len(host), 1, headers)
        after = headers[host[0] + 1:host[0] + 3]
        if past:
            self.assertEqual(after, PAST_CACHES, headers)
        for line in PAST_CACHES:
            self.assertEqual(headers.count(line), 1 if past else 0, headers)

    def expect_through_squid(self, run, count, user=b'-'):
        """Runs `run`; squid then logged `count` requests, all answered 200 by
        nginx (squid caches nothing) for `user`, on one client connection.
        Returns them as the client sent them: (request line, header lines)."""
        mark = len(self.squid.access_log())
        sent_mark = len(self.squid.client_requests())
        nginx_mark = self.log_mark()
        run()
        # An updater without a trusted key also asks whether the list is
        # signed; that request is not counted here.
        probe = 0 if self.trusted else 1
        logged = [entry for entry in self.squid.requests_since(mark, count + probe)
                  if self.trusted or not entry[2].endswith(b'/codelist.txt.zip.minisig')]
        self.assertEqual(len(logged), count, logged)
        self.assertEqual({(status, who) for _, status, _, who in logged}, {(b'TCP_MISS/200', user)},
                         logged)
        # Kept alive: every request, those sent ahead too, on the one connection.
        self.assertEqual(len({port for port, _, _, _ in logged}), 1, logged)
        self.assertEqual(len(self.requested_since(nginx_mark)), count, 'squid asked nginx for each')
        sent = [request for request in self.squid.client_requests()[sent_mark:]
                if self.trusted or b'/codelist.txt.zip.minisig ' not in request[0]]
        self.assertEqual(len(sent), count, sent)
        return sent

    def expect_direct(self, run):
        """Runs `run`; squid saw no request, nginx did."""
        mark = len(self.squid.access_log())
        nginx_requests = self.nginx.requests()
        run()
        self.assertGreater(self.nginx.requests(), nginx_requests, 'nginx was asked directly')
        self.assertEqual(self.squid.requests_since(mark, 0, seconds=0), [], 'squid was not asked')

    def test_whole_update_through_squid(self):
        self.ready_for_update()
        proxy = ['--proxy', self.proxy_url()]
        sent = self.expect_through_squid(lambda: self.expect_update(0, *proxy), 1 + len(CHANGED))
        self.expect_installed(REL2, 'rel2')
        # The list, then every changed archive in the list's order, each with
        # "\" in its path: the publisher's nginx maps them behind squid.
        paths = [b'/V/codelist.txt.zip'] + [archive_path(name) for name in CHANGED]
        self.assertIn(archive_path(b'share/' + GBK_NAME), paths)
        self.assertEqual([line for line, _ in sent], [request_line(self.port, p) for p in paths])
        for _, headers in sent:
            self.assertFalse([h for h in headers if h.lower().startswith(b'proxy-authorization')])

        sent = self.expect_through_squid(lambda: self.expect_update(0, *proxy), 1)
        self.assertEqual([line for line, _ in sent], [request_line(self.port, paths[0])],
                         'only the list again')

    def test_basic_sign_in(self):
        self.ready_for_update(users={USER: PASSWORD})
        sign_in = b'Proxy-Authorization: Basic ' + base64.b64encode(f'{USER}:{PASSWORD}'.encode())
        # (credentials in the proxy URL, the sign-in line the client sends)
        refused = {
            'no credentials': ('', None),
            'wrong password': (f'{USER}:{PASSWORD_IN_URL}x@',
                               b'Proxy-Authorization: Basic ' +
                               base64.b64encode(f'{USER}:{PASSWORD}x'.encode())),
            'unknown user': (f'someone:{PASSWORD_IN_URL}@',
                             b'Proxy-Authorization: Basic ' +
                             base64.b64encode(f'someone:{PASSWORD}'.encode())),
        }
        for name, (credentials, line) in refused.items():
            with self.subTest(name):
                mark = len(self.squid.access_log())
                sent_mark = len(self.squid.client_requests())
                result = self.expect_update(3, '--proxy', self.proxy_url(credentials))
                self.assertIn(SIGN_IN_REASON, output_of(result))
                self.expect_closing_text(result, '找不到更新列表。')
                logged = self.squid.requests_since(mark, 1)
                self.assertEqual([status for _, status, _, _ in logged], [b'TCP_DENIED/407'])
                sent = self.squid.client_requests()[sent_mark:]
                self.assertEqual(len(sent), 1, sent)
                self.assertEqual([h for h in sent[0][1] if h.startswith(b'Proxy-Authorization')],
                                 [line] if line else [])
                self.expect_installed(REL1, 'rel1')
        signed_in = ['--proxy', self.proxy_url(f'{USER}:{PASSWORD_IN_URL}@')]
        sent = self.expect_through_squid(lambda: self.expect_update(0, *signed_in), 1 + len(CHANGED),
                                         user=USER.encode())
        self.expect_installed(REL2, 'rel2')
        for _, headers in sent:
            host = [i for i, h in enumerate(headers) if h.startswith(b'Host: ')]
            self.assertEqual(len(host), 1, headers)
            self.assertEqual(headers[host[0] + 1:host[0] + 2], [sign_in], 'right after the Host line')
            self.assertEqual(sum(h.startswith(b'Proxy-Authorization') for h in headers), 1, headers)

    def test_a_proxy_that_is_not_there_fails_and_says_why(self):
        self.install_release1()
        self.publish(REL2, 'rel2')
        self.serve()
        cases = {
            'nobody listens': ('127.0.0.1', free_port(), 'the proxy refused the connection'),
            'no such name': ('no-such-proxy.invalid', 3128, 'proxy not found'),
        }
        for name, (host, port, reason) in cases.items():
            with self.subTest(name):
                asked = self.nginx.requests()
                result = self.expect_update(3, '--proxy', f'http://{host}:{port}')
                self.assertIn(f'the update list did not download ({reason}, proxy {host}:{port})',
                              output_of(result))
                self.expect_closing_text(result, '找不到更新列表。')
                self.assertEqual(self.nginx.requests(), asked, 'nothing went round the proxy')
                self.expect_installed(REL1, 'rel1')

    def test_ways_round_the_proxy_go_direct(self):
        self.ready_for_update()
        env_proxy = dict(os.environ, http_proxy=self.proxy_url())
        env_proxy.pop('no_proxy', None)
        # (updater options, environment, through squid)
        cases = {
            '--no-proxy beats --proxy': (['--no-proxy', '--proxy', self.proxy_url()], None, False),
        }
        if not e2e.ARGS.wine:  # the Windows build reads the Internet settings, not these
            cases.update({
                'http_proxy': ([], env_proxy, True),
                'no_proxy names the host': ([], dict(env_proxy, no_proxy='localhost, 127.0.0.1'),
                                            False),
                'no_proxy names another host': ([], dict(env_proxy, no_proxy='example.com'), True),
                '--no-proxy beats http_proxy': (['--no-proxy'], env_proxy, False),
            })
        for name, (options, env, through_squid) in cases.items():
            with self.subTest(name):
                def run():
                    result = self.run_logged(self.update_command(*options), env=env)
                    self.assertEqual(result.returncode, 0, output_of(result))
                if through_squid:
                    self.expect_through_squid(run, 1)  # the list: nothing else is left to do
                else:
                    self.expect_direct(run)
                self.expect_installed(REL2, 'rel2')

    def test_where_users_set_a_proxy(self):
        if e2e.ARGS.wine:
            self.through_the_users_internet_settings()
        else:
            self.through_the_settings_file()

    def through_the_settings_file(self):
        # The settings file of the installation --install names, not the one
        # where the registry's Path says.
        self.ready_for_update()
        registry = os.path.join(self.dir, 'registry')
        key = os.path.join(registry, 'Software', 'Larkspan Office')
        os.makedirs(key)
        suite = os.path.join(self.dir, 'suite')
        os.makedirs(suite)
        with open(os.path.join(key, 'Path'), 'wb') as f:
            f.write(suite.encode() + b'\0')
        with open(os.path.join(suite, 'standalone.ini'), 'w') as f:
            f.write('UPDATEPROXY=127.0.0.1:1\n')  # another installation's
        settings = os.path.join(self.install, 'standalone.ini')
        env_proxy = dict(os.environ, http_proxy=f'http://127.0.0.1:{free_port()}')
        env_proxy.pop('no_proxy', None)

        def run(status=0, env=None):
            result = self.run_logged(self.update_command('--registry-root', registry), env=env)
            self.assertEqual(result.returncode, status, output_of(result))

        with open(settings, 'w') as f:
            f.write(f'UPDATEPROXY = 127.0.0.1:{self.squid.port}  // the office proxy\n')
        self.expect_through_squid(run, 1 + len(CHANGED))
        os.remove(settings)
        self.expect_installed(REL2, 'rel2')
        # An empty value means no proxy, whatever the environment names.
        with open(settings, 'w') as f:
            f.write('UPDATEPROXY=\n')
        self.expect_direct(lambda: run(env=env_proxy))
        # A value that is no proxy stops the run before anything is asked.
        with open(settings, 'w') as f:
            f.write(f'UPDATEPROXY=http://127.0.0.1:{self.squid.port}\n')  # "//" starts a comment
        asked = self.nginx.requests()
        result = self.run_logged(self.update_command('--registry-root', registry))
        self.assertEqual(result.returncode, 2, output_of(result))
        self.assertIn('UPDATEPROXY names no HTTP proxy', output_of(result))
        self.assertEqual(self.nginx.requests(), asked)

    def through_the_users_internet_settings(self):
        self.ready_for_update()
        key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'

        def reg(*args):
            subprocess.run([e2e.WINE_RUN, 'reg', *args, '/f'], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                           timeout=120)

        def settings(enable, server, override=None):
            reg('add', key, '/v', 'ProxyEnable', '/t', 'REG_DWORD', '/d', str(enable))
            reg('add', key, '/v', 'ProxyServer', '/t', 'REG_SZ', '/d', server)
            if override is None:
                subprocess.run([e2e.WINE_RUN, 'reg', 'delete', key, '/v', 'ProxyOverride', '/f'],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120)
            else:
                reg('add', key, '/v', 'ProxyOverride', '/t', 'REG_SZ', '/d', override)

        self.addCleanup(settings, 0, '')
        squid = f'127.0.0.1:{self.squid.port}'
        run = lambda: self.expect_update(0)  # noqa: E731
        settings(1, squid)
        self.expect_through_squid(run, 1 + len(CHANGED))
        self.expect_installed(REL2, 'rel2')
        settings(1, f'https=127.0.0.1:{free_port()};http={squid};ftp=ftp.corp:21')
        self.expect_through_squid(run, 1)
        settings(1, squid, '*.corp;127.0.0.*;<local>')
        self.expect_direct(run)
        settings(1, f'https={squid}')  # no proxy for plain HTTP
        self.expect_direct(run)
        settings(0, squid)
        self.expect_direct(run)

    def test_a_release_published_over_a_cached_one_reaches_the_next_client(self):
        # Release 2 was published yesterday: from its dates alone squid would
        # take its copies as fresh for hours.
        second, proxy = self.release2_through_a_cache()
        self.expect_installed(REL2, 'rel2')
        # Release 3 over the same folder, and at once another client.
        self.publish(REL3, 'rel3')
        sent_mark = len(self.squid.client_requests())
        self.expect_other_update(second, 0, *proxy)
        self.expect_installed(REL3, 'rel3', install=second)
        # The server's headers alone made squid ask again: the client's
        # requests were ordinary ones.
        # (An unkeyed run also asks whether the list is signed.)
        sent = [(line, headers) for line, headers in self.squid.client_requests()[sent_mark:]
                if not line.endswith(b'.minisig HTTP/1.1')]
        self.assertEqual(len(sent), 1 + len(CHANGED), sent)
        for _, headers in sent:
            self.expect_past_caches(headers, False)

    def test_an_archive_a_cache_keeps_stale_is_asked_for_past_it(self):
        # A server that says nothing about caching, whose archives squid
        # holds as fresh for hours; its list squid asks for again.
        second, proxy = self.release2_through_a_cache(caching_headers=False, lists_too=False)
        self.expect_installed(REL2, 'rel2')
        self.publish(REL3, 'rel3')
        mark = len(self.squid.access_log())
        sent_mark = len(self.squid.client_requests())
        self.expect_other_update(second, 0, *proxy)
        self.expect_installed(REL3, 'rel3', install=second)
        sent = self.squid.client_requests()[sent_mark:]
        stale = [name for name in CHANGED if REL3[name] != REL2[name]]
        self.assertEqual(len(stale), 2)
        logged = self.squid.requests_since(mark, len(sent))
        for name in CHANGED:
            with self.subTest(name):
                requests = self.sent_for(sent, archive_path(name))
                # A stale copy fails its check: asked for once more, past the cache.
                self.assertEqual(len(requests), 2 if name in stale else 1, requests)
                for n, headers in enumerate(requests):
                    self.expect_past_caches(headers, n == 1)
                if name in stale:
                    url = logged_url(self.port, archive_path(name))
                    results = [result for _, result, u, _ in logged if u == url]
                    self.assertEqual(len(results), 2, logged)
                    self.assertIn(b'HIT', results[0], logged)
                    self.assertNotIn(b'HIT', results[1], logged)

    def test_a_signed_list_a_cache_keeps_stale_is_asked_for_past_it(self):
        # The cache holds release 2's signed list as fresh; the client has
        # meanwhile installed release 3 straight from the server.
        pub, sec = self.make_key('vendor')
        self.trusted = [pub]
        second, proxy = self.release2_through_a_cache(key=sec, caching_headers=False)
        self.expect_installed_signed(REL2, 'rel2', self.install)
        self.publish(REL3, 'rel3', key=sec)
        self.expect_other_update(second, 0, '--no-proxy')
        self.expect_installed_signed(REL3, 'rel3', second)
        sent_mark = len(self.squid.client_requests())
        # An older signed list than the one recorded: asked for once more,
        # with its signature, past the cache; then nothing is left to do.
        self.expect_other_update(second, 0, *proxy)
        self.expect_installed_signed(REL3, 'rel3', second)
        sent = self.squid.client_requests()[sent_mark:]
        for path in (LIST_PATH, LIST_PATH + b'.minisig'):
            requests = self.sent_for(sent, path)
            self.assertEqual(len(requests), 2, sent)
            for n, headers in enumerate(requests):
                self.expect_past_caches(headers, n == 1)
        self.assertEqual(len(sent), 4, sent)

    def test_what_squid_forwards_and_refuses(self):
        # Asked by curl through squid as it forwards the updater's requests:
        # paths the updater never sends, and places squid forwards nobody to.
        self.ready_for_update()
        archive = os.path.join(self.server.encode(), b'V', b'share', GBK_NAME + b'.zip')
        with open(archive, 'rb') as f:
            served = f.read()
        origin = b'http://127.0.0.1:%d' % self.port
        # (URL, squid's result: MISS when nginx answered, DENIED when squid did)
        cases = [
            (origin + b'/V%5Cshare%5C\x81%5C.txt.zip', b'TCP_MISS/200'),
            # nginx refuses ".." however "\" is spelt, and hides the publisher's trees.
            (origin + b'/V%5C..%5C..%5Cetc%5Cpasswd', b'TCP_MISS/403'),
            (origin + b'/V%5Cprogram%5C..%5C..%5C..%5Cetc%5Chostname', b'TCP_MISS/403'),
            (origin + b'/V\\..\\..\\etc\\passwd', b'TCP_MISS/403'),
            (origin + b'/%5C.V.1%5Ccodelist.txt', b'TCP_MISS/404'),
            # squid forwards to nginx's port on loopback only.
            (b'http://127.0.0.1:%d/' % free_port(), b'TCP_DENIED/403'),
            (b'http://192.0.2.1:%d/V/codelist.txt.zip' % self.port, b'TCP_DENIED/403'),
        ]
        for url, logged in cases:
            with self.subTest(url):
                mark = len(self.squid.access_log())
                body = os.path.join(self.dir, 'body')
                result = subprocess.run(
                    ['curl', '-s', '--path-as-is', '--max-time', '60', '-o', body, '-w', '%{http_code}',
                     '-x', self.proxy_url(), url],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120)
                self.assertEqual(result.stdout, logged[-3:])
                self.assertEqual([status for _, status, _, _ in self.squid.requests_since(mark, 1)],
                                 [logged])
                if logged.endswith(b'200'):
                    with open(body, 'rb') as f:
                        self.assertEqual(f.read(), served, 'byte for byte')


if __name__ == '__main__':
    e2e.run_suite()
