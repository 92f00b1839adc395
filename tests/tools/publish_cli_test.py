#!/usr/bin/env python3
"""lks-publish as a release engineer meets it: a table of calls, each with
what it must print, its exit status and what the server root must hold
afterwards. Runs as an unprivileged user (scripts/as-test-user), since root
writes where the permission cases forbid it.

Each case starts from a server root that serves a signed release 1 (serial
2, published twice), unless it says otherwise; a refused call must leave
that tree, the link to it and the nginx configuration as they were.

usage: publish_cli_test.py LKS-PUBLISH
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from lks_fixtures import Checks, read_tree, write_tree

check = Checks()
PUBLISHER = None

RELEASE1 = {b"readme.txt": b"release 1\r\n", b"program/a.dll": b"a" * 3000}
RELEASE2 = {b"readme.txt": b"release 2\r\n", b"program/a.dll": b"a" * 2990 + b"b" * 10}

# Every option --help must explain.
OPTIONS = ["--delta-from", "--secret-key", "--password-file", "--serial", "--valid-days",
           "--nginx-conf", "--nginx-rules", "--listen", "--names-as-is", "--dry-run",
           "--nginx-for", "--generate-key", "--no-password", "--help"]


def run(*args, stdin=subprocess.DEVNULL):
    return subprocess.run([PUBLISHER, *args], stdin=stdin, capture_output=True, timeout=300)


class Place:
    """A folder with a key, releases 1 and 2, and a server root serving
    release 1 with serial 2."""

    def __init__(self, top):
        self.top = top
        self.key = os.path.join(top, "vendor.key")
        self.pub = os.path.join(top, "vendor.pub")
        self.rel1 = os.path.join(top, "rel1")
        self.rel2 = os.path.join(top, "rel2")
        self.root = os.path.join(top, "srv")
        self.conf = os.path.join(top, "conf", "nginx.conf")
        os.makedirs(os.path.dirname(self.conf))
        write_tree(self.rel1, RELEASE1)
        write_tree(self.rel2, RELEASE2)
        made = run("--generate-key", self.pub, self.key, "--no-password")
        check(made.returncode == 0, "the key: %r" % made.stderr)

    def publish(self, release, *extra):
        return run(release, self.root, "V", "--secret-key", self.key, "--nginx-conf", self.conf,
                   "--listen", "127.0.0.1:8080", *extra)

    def serve_release1(self):
        for _ in range(2):
            done = self.publish(self.rel1)
            check(done.returncode == 0, "publishing release 1: %r" % done.stderr)

    def state(self):
        """What is served and written: the link, the tree's bytes, the configuration."""
        version = os.path.join(self.root, "V")
        link = os.readlink(version) if os.path.islink(version) else None
        tree = read_tree(version) if os.path.isdir(version) else None
        conf = open(self.conf, "rb").read() if os.path.exists(self.conf) else None
        names = sorted(os.listdir(self.root)) if os.path.isdir(self.root) else None
        return link, tree, conf, names


def make_empty_release(place):
    os.makedirs(os.path.join(place.top, "empty"))
    return [os.path.join(place.top, "empty"), place.root, "V"]


def make_foreign_version_folder(place):
    shutil.rmtree(place.root)
    write_tree(os.path.join(place.root, "V"), {b"codelist.txt": b"hand made"})
    return [place.rel2, place.root, "V"]


def make_root_inside_release(place):
    inner = os.path.join(place.rel2, "srv")
    return [place.rel2, inner, "V"]


def make_link_in_release(place):
    os.symlink("readme.txt", os.path.join(place.rel2, "program", "link.txt"))
    return [place.rel2, place.root, "V"]


def make_low_serial(place):
    return [place.rel2, place.root, "V", "--secret-key", place.key, "--serial", "2"]


def make_unwritable_conf(place):
    folder = os.path.dirname(place.conf)
    os.chmod(folder, 0o555)
    return [place.rel2, place.root, "V", "--secret-key", place.key, "--nginx-conf", place.conf,
            "--listen", "127.0.0.1:8080"]


def make_unsignable_version(place):
    return [place.rel2, place.root, "V 2", "--secret-key", place.key]


def make_bad_utf8_name(place):
    write_tree(place.rel2, {b"program/\xb5\xb5.txt": b"named in code page 936"})
    return [place.rel2, place.root, "V"]


def make_dry_run(place):
    return [place.rel2, place.root, "V", "--secret-key", place.key, "--delta-from", place.rel1,
            "--nginx-conf", place.conf, "--listen", "127.0.0.1:8080", "--dry-run"]


def make_dry_run_unreadable_file(place):
    os.chmod(os.path.join(place.rel2, "program", "a.dll"), 0)
    return make_dry_run(place)


def make_unknown_option(place):
    return [place.rel2, place.root, "V", "--delta-form", place.rel1]


def make_missing_value(place):
    return [place.rel2, place.root, "V", "--secret-key", place.key, "--serial"]


# (label, the call's arguments made from the place, exit status, text on
# stdout, texts on stderr). Each leaves the served state as it was.
REFUSED = [
    ("empty release", make_empty_release, 1, None, ["holds no file"]),
    ("foreign version folder", make_foreign_version_folder, 1, None,
     ["not made by lks-publish", "never moved or deleted"]),
    ("server root inside the release", make_root_inside_release, 1, None,
     ["lies inside the release folder"]),
    ("link in the release", make_link_in_release, 1, None, ["link.txt", "is a link"]),
    ("serial at the served one", make_low_serial, 1, None,
     ["--serial 2 is not above serial 2", "--serial 3"]),
    ("unwritable nginx configuration", make_unwritable_conf, 1, None,
     ["nginx.conf.new", "Permission denied", "nothing served has changed"]),
    ("version that cannot be signed", make_unsignable_version, 1, None, ["cannot be signed",
                                                                         "blank"]),
    ("name that is no UTF-8", make_bad_utf8_name, 1, None, ["0xB5", "--names-as-is"]),
    ("dry run", make_dry_run, 0, "nothing was written", []),
    ("dry run with a file it cannot read", make_dry_run_unreadable_file, 1, None,
     ["a.dll", "Permission denied"]),
    ("unknown option", make_unknown_option, 2, None, ['"--delta-form"', "--help"]),
    ("option without its value", make_missing_value, 2, None, ["--serial needs a value"]),
]


def check_refused(label, make, status, out_text, err_texts):
    with tempfile.TemporaryDirectory(prefix="lks-publish-cli-") as top:
        place = Place(top)
        place.serve_release1()
        args = make(place)
        before = place.state()
        result = run(*args)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        check(result.returncode == status,
              "%s: exit %d, not %d: %s" % (label, result.returncode, status, err))
        if out_text:
            check(out_text in out, "%s: %r not on stdout: %r" % (label, out_text, out))
        for text in err_texts:
            check(text in err, "%s: %r not on stderr: %r" % (label, text, err))
        check("error 4" not in err and "(error" not in err, "%s: a bare number: %r" % (label, err))
        after = place.state()
        check(after == before, "%s: the served state changed" % label)
        os.chmod(os.path.dirname(place.conf), 0o755)


def check_help():
    result = run("--help")
    out = result.stdout.decode()
    check(result.returncode == 0, "--help: exit %d" % result.returncode)
    check(result.stderr == b"", "--help: stderr %r" % result.stderr)
    for option in OPTIONS:
        check(("  " + option) in out, "--help does not explain %s" % option)
    for text in ["Exit status", "0 published", "1 refused", "2 bad usage",
                 "VERSION is the folder that installations name",
                 "new release is therefore published over the same VERSION", "UTF-8",
                 "code page 936"]:
        check(text in out, "--help does not say %r" % text)


def check_report_with_deltas():
    """Release 2 over release 1 with deltas: the report counts them."""
    with tempfile.TemporaryDirectory(prefix="lks-publish-cli-") as top:
        place = Place(top)
        place.serve_release1()
        result = place.publish(place.rel2, "--delta-from", place.rel1)
        out = result.stdout.decode()
        check(result.returncode == 0, "release 2: %r" % result.stderr)
        deltas = [name for name in read_tree(os.path.join(place.root, "V"))
                  if name.endswith(b".lkd")]
        served = os.path.join(os.fsencode(place.root), b"V")
        delta_bytes = sum(os.path.getsize(os.path.join(served, name)) for name in deltas)
        # Each delta stands in for the archive beside it: "<path>.<8 hex>.lkd", "<path>.zip".
        archive = sum(os.path.getsize(os.path.join(served, name[:-len(b".12345678.lkd")] + b".zip"))
                      for name in deltas)
        check(len(deltas) == 1, "deltas made: %r" % deltas)
        check("2 files published as " in out, "report: %r" % out)
        check("deltas:   1, %d bytes, standing in for archives of %d bytes"
              % (delta_bytes, archive) in out, "report: %r" % out)
        check("serial 3, signed by key " in out, "report: %r" % out)


def check_unreadable_root():
    """A server root others cannot enter publishes, with a warning naming it."""
    with tempfile.TemporaryDirectory(prefix="lks-publish-cli-") as top:
        place = Place(top)
        private = os.path.join(top, "private")
        os.makedirs(private)
        os.chmod(private, 0o700)
        result = run(place.rel1, os.path.join(private, "srv"), "V")
        err = result.stderr.decode()
        check(result.returncode == 0, "unreadable root: %r" % err)
        check("warning: others cannot enter the folder %s (mode 0700)" % private in err,
              "unreadable root: no warning naming it: %r" % err)
        check("403" in err, "unreadable root: the warning says nothing of nginx: %r" % err)
        os.chmod(top, 0o755)
        os.chmod(private, 0o755)
        result = run(place.rel1, os.path.join(private, "srv"), "V")
        check("others cannot" not in result.stderr.decode(),
              "readable root: %r" % result.stderr)


def main():
    global PUBLISHER
    PUBLISHER = sys.argv[1]
    if os.geteuid() == 0:
        print("publish_cli_test: run it as an unprivileged user (scripts/as-test-user)")
        return 2
    os.umask(0o022)
    check_help()
    for case in REFUSED:
        check_refused(*case)
    check_report_with_deltas()
    check_unreadable_root()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main())
