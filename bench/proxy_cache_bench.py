#!/usr/bin/env python3
"""What an office behind a caching proxy fetches from the update server: a
release (make_update_bench_data.py, FILES files at SCALE) published by
lks-publish, served by nginx with the configuration the publisher writes,
and CLIENTS installations brought up to date one after another:

  lksupdate-cli via squid   through a squid with a memory cache and its
                            default refresh rules, as an office has it
  curl via squid            the reference: curl fetches the same URLs (the
                            list archive and every archive) through a squid
                            set up the same way
  lksupdate-cli direct      the same clients straight to nginx

For each it prints the body bytes nginx sent (from its access log), their
ratio to the release's size (the list archive and every archive: what one
client fetches), and nginx's answers by status (a 304 is a cache asking
again and keeping its copy).

Usage: proxy_cache_bench.py --cli LKSUPDATE-CLI --publish LKS-PUBLISH
                            [--clients 20] [--files 200] [--scale 0.05]
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
from lks_fixtures import Nginx, Squid, free_port, log_ranges, publish  # noqa: E402

MIB = 1 << 20


def served_archives(root):
    """Server paths ("/V/..." with "/") and sizes of the list archive and every archive."""
    found = {}
    version = os.path.join(os.fsencode(root), b'V')
    for dirpath, _, names in os.walk(version):
        for name in names:
            if name.endswith(b'.zip'):
                full = os.path.join(dirpath, name)
                found[b'/V/' + os.path.relpath(full, version)] = os.path.getsize(full)
    return found


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.server = os.path.join(work, 'server')
        self.port = free_port()
        release = os.path.join(work, 'release')
        made = subprocess.run([sys.executable, os.path.join(HERE, 'make_update_bench_data.py'), release,
                               str(args.scale), str(args.files)],
                              stdout=subprocess.PIPE, check=True, text=True)
        print('release:', made.stdout.strip())
        conf = os.path.join(work, 'nginx.conf')
        publish(args.publish, release, self.server, conf, f'127.0.0.1:{self.port}')
        self.archives = served_archives(self.server)
        self.size = sum(self.archives.values())
        self.conf = log_ranges(conf, self.port)
        self.runs = 0

    def origin(self):
        return Nginx(self.conf, os.path.join(self.work, 'nginx'), self.port).start()

    def squid(self, name):
        return Squid(os.path.join(self.work, name), free_port(), self.port, caching=True,
                     largest_object=64 * MIB).start()

    def update(self, *extra):
        self.runs += 1
        install = os.path.join(self.work, f'client{self.runs}')
        temp = os.path.join(self.work, f'temp{self.runs}')
        os.makedirs(install)
        result = subprocess.run([self.args.cli, '--install', install, '--version', 'V', '--host',
                                 '127.0.0.1', '--port', str(self.port), '--temp', temp,
                                 *extra],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=600)
        if result.returncode != 0:
            raise SystemExit(f'lksupdate-cli failed ({result.returncode}):\n'
                             f'{result.stdout.decode(errors="replace")[-2000:]}')
        shutil.rmtree(install)

    def curl(self, proxy):
        urls = [b'http://127.0.0.1:%d%s' % (self.port, path) for path in sorted(self.archives)]
        args = ['curl', '-s', '-f', '--max-time', '600', '-x', proxy]
        for url in urls:
            args += [url.decode('latin-1'), '-o', os.devnull]
        subprocess.run(args, stdin=subprocess.DEVNULL, check=True, timeout=900)

    def measure(self, name, client):
        """Runs `client` once per client against a fresh nginx; prints nginx's bytes."""
        nginx = self.origin()
        try:
            for _ in range(self.args.clients):
                client()
        finally:
            nginx.stop()  # its log is whole once it has stopped
        logged = nginx.responses_since(0, 0, seconds=0)
        sent = sum(s for _, _, s, _ in logged)
        statuses = collections.Counter(status for _, status, _, _ in logged)
        shown = ', '.join(f'{n}x {status}' for status, n in sorted(statuses.items()))
        print(f'{name:26} {sent:>13,} bytes  {sent / self.size:6.2f} x the release  ({shown})')
        os.remove(nginx.log_path('access.log'))
        return sent


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cli', required=True)
    parser.add_argument('--publish', required=True)
    parser.add_argument('--clients', type=int, default=20)
    parser.add_argument('--files', type=int, default=200)
    parser.add_argument('--scale', type=float, default=0.05)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='proxy_cache_bench.')
    os.chmod(work, 0o755)  # nginx's workers and squid read and write below it
    try:
        bench = Bench(args, work)
        print(f'{len(bench.archives)} archives, {bench.size:,} bytes: one copy of the release; '
              f'{args.clients} clients each')
        rows = {}
        for name, make in [('lksupdate-cli via squid', lambda p: (lambda: bench.update('--proxy', p))),
                           ('curl via squid', lambda p: (lambda: bench.curl(p)))]:
            squid = bench.squid(name.split()[0] + '-squid')
            try:
                rows[name] = bench.measure(name, make(f'http://127.0.0.1:{squid.port}'))
            finally:
                squid.stop()
        rows['direct'] = bench.measure('lksupdate-cli direct', lambda: bench.update('--no-proxy'))
        print(f'via squid, lksupdate-cli / curl: '
              f'{rows["lksupdate-cli via squid"] / rows["curl via squid"]:.2f}')
    finally:
        subprocess.run(['rm', '-rf', work])


if __name__ == '__main__':
    main()
