"""What the Python tests share: release trees written and read back, trees
published by lks-publish, nginx and squid on loopback ended by their own PIDs,
free ports, processes that say when they are ready, and waits that always
have a bound.

A test finds this folder from its own path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
"""
import os
import pwd
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import time

GBK_NAME = b'\x81\x5c.txt'  # one GBK character whose second byte is 0x5C
POLL_S = 0.05
PUBLISH_LIMIT_S = 300  # scrypt of an encrypted key takes seconds


# --- bounded waits ------------------------------------------------------------


def wait_until(condition, seconds):
    """Asks `condition` until it answers something true or `seconds` have
    passed; returns its last answer (asked at least once)."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(POLL_S)  # the pace of the asking; the deadline is the bound


def read_line(stream, seconds):
    """The first line a pipe (a process's stdout) gives, with its b'\\n'; what
    came before the pipe's end or the bound when no whole line did."""
    line = b''
    deadline = time.monotonic() + seconds
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        while not line.endswith(b'\n'):
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                break
            # A byte at a time: nothing after the line is taken from the pipe.
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                break
            line += chunk
    return line


def end_process(proc, seconds=60):
    """Waits for `proc` to end, and kills it when it does not within `seconds`."""
    try:
        proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=seconds)


def start_ready(cmd, seconds=120, stderr=subprocess.DEVNULL):
    """Starts a program that prints "ready" once it holds what it holds and
    runs until its standard input ends: (process, the first line it printed,
    b'' when it ended or said nothing within `seconds`)."""
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
    return proc, read_line(proc.stdout, seconds)


def stop_ready(proc, seconds=60):
    """Ends a program of start_ready by closing its input."""
    if proc.poll() is None and not proc.stdin.closed:
        proc.stdin.close()
    end_process(proc, seconds)
    proc.stdout.close()


# --- release trees ------------------------------------------------------------


def write_tree(root, files, read_only=()):
    """Writes {relative path (bytes): content}; the paths in `read_only` lose their write bits."""
    for rel, data in files.items():
        path = os.path.join(os.fsencode(root), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        if rel in read_only:
            os.chmod(path, 0o444)


def walk_files(root):
    """(path relative to root, full path) of every file below root, as bytes."""
    broot = os.fsencode(root)
    for dirpath, _, names in os.walk(broot):
        for name in names:
            full = os.path.join(dirpath, name)
            yield os.path.relpath(full, broot), full


def read_tree(root):
    tree = {}
    for rel, full in walk_files(root):
        with open(full, 'rb') as f:
            tree[rel] = f.read()
    return tree


def wine_names(files):
    """Release paths (GBK bytes) as Wine stores them on Linux: in UTF-8."""
    return {name.decode('gbk').encode('utf-8'): data for name, data in files.items()}


def publish(publisher, release, root, conf, listen, *extra):
    """lks-publish RELEASE ROOT V, writing an nginx configuration for `listen`
    to `conf`; raises when the publisher fails."""
    subprocess.run([publisher, release, root, 'V', '--nginx-conf', conf, '--listen', listen,
                    *extra], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   timeout=PUBLISH_LIMIT_S)


# --- nginx on loopback --------------------------------------------------------


# Each request with its status, the body bytes nginx sent and the Range it was asked.
RANGE_LOG_FORMAT = 'log_format lks_ranges \'"$request" $status $body_bytes_sent "$http_range"\';'


def log_ranges(conf, port, send_buffer=65536):
    """The publisher's nginx configuration `conf` made to listen on `port`
    with a small send buffer (so that the bytes it logs as sent on a
    connection its peer cut stay close to what went through) and to log in
    RANGE_LOG_FORMAT, which Nginx.responses_since reads: written beside it,
    returns its path."""
    with open(conf) as f:
        text = f.read()
    text, listens = re.subn(r'listen [^;]*;', f'listen 127.0.0.1:{port} sndbuf={send_buffer};', text)
    text, logs = re.subn(r'access_log logs/access.log;',
                         RANGE_LOG_FORMAT + ' access_log logs/access.log lks_ranges;', text)
    if (listens, logs) != (1, 1):
        raise RuntimeError(f'{conf} is not the configuration the publisher writes')
    ranged = conf + '.ranges'
    with open(ranged, 'w') as f:
        f.write(text)
    return ranged



def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def port_answers(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=1):
            return True
    except OSError:
        return False


class Nginx:
    """nginx in the foreground, so that its PID is the one this process
    started: serves 127.0.0.1:`port` with `conf`, which keeps its logs and pid
    file below `prefix` (as the publisher's configuration does)."""

    READY_S = 15
    STOP_S = 15

    def __init__(self, conf, prefix, port, program='nginx'):
        self.conf = conf
        self.prefix = prefix
        self.port = port
        self.program = program
        self.proc = None

    @property
    def running(self):
        return self.proc is not None

    def log_path(self, name):
        return os.path.join(self.prefix, 'logs', name)

    def start(self):
        """Returns once the port answers; raises with nginx's error log when it does not."""
        os.makedirs(os.path.join(self.prefix, 'logs'), exist_ok=True)
        self.proc = subprocess.Popen([self.program, '-p', self.prefix, '-c', self.conf, '-e',
                                      self.log_path('error.log'), '-g', 'daemon off;'],
                                     stdin=subprocess.DEVNULL)
        ready = wait_until(lambda: self.proc.poll() is not None or port_answers(self.port),
                           self.READY_S)
        if not ready or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError(f'nginx did not start on 127.0.0.1:{self.port}:\n'
                               f'{self.error_log()}')
        return self

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        end_process(self.proc, self.STOP_S)
        self.proc = None

    def error_log(self):
        try:
            with open(self.log_path('error.log'), errors='replace') as f:
                return f.read()
        except FileNotFoundError:
            return ''

    def access_log(self):
        try:
            with open(self.log_path('access.log'), 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return b''

    def requests(self):
        """How many GET requests nginx has logged."""
        return self.access_log().count(b'"GET ')

    def requested_since(self, mark, seconds=10):
        """The paths asked for after byte `mark` of the access log, each once
        (a client may send a request again when its kept connection closed
        before any answer). nginx logs a request just after its last byte
        goes out, so the first line is waited for, within `seconds`."""
        def paths():
            return re.findall(rb'"GET (\S+) HTTP', self.access_log()[mark:])
        return list(dict.fromkeys(wait_until(paths, seconds)))

    def responses_since(self, mark, count, seconds=30):
        """The requests logged in RANGE_LOG_FORMAT (see log_ranges) after byte
        `mark` of the access log, as (path, status, body bytes sent, Range or
        None), once `count` of them are there or `seconds` have passed (nginx
        logs a request once its answer is out or its client has gone)."""
        def parsed():
            return [(path, int(status), int(sent), None if asked == b'-' else asked)
                    for path, status, sent, asked in re.findall(
                        rb'^"GET (\S+) HTTP/1\.\d" (\d+) (\d+) "([^"]*)"$',
                        self.access_log()[mark:], re.M)]
        wait_until(lambda: len(parsed()) >= count, seconds)
        return parsed()


# --- squid on loopback --------------------------------------------------------


def _program(name, folders):
    """A system program by name, looked for in PATH and in `folders` (sbin
    is not in every user's PATH)."""
    return shutil.which(name) or shutil.which(name, path=os.pathsep.join(folders))


class Squid:
    """squid in the foreground (-N), so that its PID is the one this process
    started and it is stopped by it: an HTTP proxy on 127.0.0.1:`port`
    forwarding only from loopback to 127.0.0.1:`origin_port`, caching
    nothing, with its configuration, logs and pid file in `folder`. With
    `caching`, it keeps what it fetches in memory (objects up to
    `largest_object` bytes) under squid's default refresh rules, as an
    office's squid does; URLs matching the regular expression `revalidate`
    it asks for again before every use.

    With `users` ({name: password}) every request must sign in with Basic
    (basic_ncsa_auth over a password file written here); a request without
    or with wrong credentials gets 407.

    squid refuses to keep root's rights: started by root it runs as the
    package's own user, which is then given `folder`."""

    READY_S = 30
    STOP_S = 30
    HELPER_FOLDERS = ['/usr/lib/squid', '/usr/lib64/squid', '/usr/libexec/squid']
    SQUID_USER = 'proxy'  # Debian's user for squid

    def __init__(self, folder, port, origin_port, users=None, caching=False,
                 largest_object=1 << 20, revalidate=None):
        self.folder = folder
        self.caching = caching
        self.revalidate = revalidate
        self.largest_object = largest_object
        self.port = port
        self.origin_port = origin_port
        self.users = users or {}
        # Squid names its shared memory segments after the service: unique
        # per instance, so that two at once (or one left by a crash) never meet.
        self.service = f'lks{port}p{os.getpid()}'
        self.proc = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def _config(self):
        lines = [
            f'http_port 127.0.0.1:{self.port}',
            f'pid_filename {self.path("squid.pid")}',
            f'cache_log {self.path("cache.log")}',
            # Client address and port (one port per connection), result and
            # status, the URL (in squid's own escaping), the signed-in user.
            'logformat lks %ts.%03tu %>a %>p %Ss/%03>Hs %<st %rm %>ru %un',
            f'access_log stdio:{self.path("access.log")} lks',
            'cache_store_log none',
        ]
        if self.caching:
            lines += [
                'cache_mem %d MB' % max(64, 2 * (self.largest_object >> 20)),
                'maximum_object_size %d bytes' % self.largest_object,
                'maximum_object_size_in_memory %d bytes' % self.largest_object,
            ]
            if self.revalidate:
                # Stale at once; every other URL keeps the built-in rule.
                lines.append(f'refresh_pattern {self.revalidate} 0 0% 0')
        else:
            lines += ['cache deny all', 'cache_mem 0 MB']
        lines += [
            f'coredump_dir {self.folder}',
            'netdb_filename none',
            'pinger_enable off',
            'visible_hostname localhost',
            'shutdown_lifetime 0 seconds',  # SIGTERM ends it at once
            'debug_options ALL,1 11,2',  # each request as the client sent it, into cache.log
            'acl loopback_client src 127.0.0.0/8',
            'acl origin dst 127.0.0.1/32',
            f'acl origin_port port {self.origin_port}',
            'http_access deny !loopback_client',
            'http_access deny !origin',
            'http_access deny !origin_port',
        ]
        if os.geteuid() == 0:
            lines.append(f'cache_effective_user {self.SQUID_USER}')
        if self.users:
            helper = _program('basic_ncsa_auth', self.HELPER_FOLDERS)
            if not helper:
                raise RuntimeError('basic_ncsa_auth is missing: run scripts/bootstrap')
            lines += [
                f'auth_param basic program {helper} {self.path("passwords")}',
                'auth_param basic children 2',
                'auth_param basic realm lksupdate tests',
                'acl signed_in proxy_auth REQUIRED',
                'http_access deny !signed_in',
            ]
        lines += ['http_access allow loopback_client', 'http_access deny all']
        return '\n'.join(lines) + '\n'

    def _write_passwords(self):
        entries = []
        for user, password in self.users.items():
            hashed = subprocess.run(['openssl', 'passwd', '-apr1', '-stdin'], input=password.encode(),
                                    stdout=subprocess.PIPE, check=True, timeout=30).stdout.strip()
            entries.append(user.encode() + b':' + hashed + b'\n')
        with open(self.path('passwords'), 'wb') as f:
            f.write(b''.join(entries))

    def start(self):
        """Returns once the port answers; raises with squid's log when it does not."""
        squid = _program('squid', ['/usr/sbin', '/usr/local/sbin'])
        if not squid:
            raise RuntimeError('squid is missing: run scripts/bootstrap')
        os.makedirs(self.folder, exist_ok=True)
        conf = self.path('squid.conf')
        with open(conf, 'w') as f:
            f.write(self._config())
        if self.users:
            self._write_passwords()
        if os.geteuid() == 0:
            user = pwd.getpwnam(self.SQUID_USER)
            for name in [self.folder] + [self.path(n) for n in os.listdir(self.folder)]:
                os.chown(name, user.pw_uid, user.pw_gid)
        self.proc = subprocess.Popen([squid, '-N', '-n', self.service, '-f', conf],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ready = wait_until(lambda: self.proc.poll() is not None or port_answers(self.port),
                           self.READY_S)
        if not ready or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError(f'squid did not start on 127.0.0.1:{self.port}:\n'
                               f'{self.cache_log().decode(errors="replace")}')
        return self

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        end_process(self.proc, self.STOP_S)
        self.proc = None
        # A squid that did not end cleanly leaves its segments: only this
        # instance's names.
        for name in os.listdir('/dev/shm') if os.path.isdir('/dev/shm') else []:
            if name.startswith(self.service + '-'):
                os.remove(os.path.join('/dev/shm', name))

    def cache_log(self):
        try:
            with open(self.path('cache.log'), 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return b''

    def client_requests(self):
        """Every request as clients sent it, in order: (request line, header
        lines). squid writes the request line with the target as it came."""
        found = []
        for block in re.findall(rb'HTTP Client REQUEST:\n-+\n(.*?)\n-{10}', self.cache_log(), re.S):
            line, _, head = block.partition(b'\n')
            found.append((line, [h for h in head.split(b'\r\n') if h]))
        return found

    def access_log(self):
        try:
            with open(self.path('access.log'), 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return b''

    def requests_since(self, mark, count, seconds=10):
        """The requests logged after byte `mark` of the access log, as
        (client port, result/status, URL, user), once `count` of them are
        there or `seconds` have passed (squid logs a request once its answer
        is out). Only GET requests: squid also logs connections that sent none."""
        def parsed():
            found = []
            for line in self.access_log()[mark:].splitlines():
                fields = line.split()
                if len(fields) == 8 and fields[5] == b'GET':
                    found.append((fields[2], fields[3], fields[6], fields[7]))
            return found
        wait_until(lambda: len(parsed()) >= count, seconds)
        return parsed()


# --- checks of the tool tests -------------------------------------------------


class Checks:
    """Checks that go on after one fails: each failure is said on stderr at
    once, and finish() ends the program with their count."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        if not condition:
            self.failures.append(message)
            print('FAIL:', message, file=sys.stderr)

    def finish(self):
        if self.failures:
            raise SystemExit(f'{len(self.failures)} checks failed')
        print('all checks passed')
