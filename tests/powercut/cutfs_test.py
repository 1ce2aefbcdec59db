#!/usr/bin/env python3
"""Checks that tervax-cutfs forgets exactly what a power cut forgets.

Each case mounts it over a folder holding one file "old" ("old bytes"),
runs a few file operations in a child process on the mount, cuts at
unmount and compares what survived with what the behaviour promises.

  cutfs_test.py --cutfs PATH --shim PATH
"""
import argparse
import os
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from powercut import Unmountable, check_fuse, remove_tree, run_mounted, skip  # noqa: E402

# Helpers for the child: w(name, bytes) writes without a sync.
PRELUDE = """
import ctypes, os
def w(name, data):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, data)
    return fd
def dirsync(name='.'):
    fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(fd)
def syncfs():
    fd = os.open('.', os.O_RDONLY | os.O_DIRECTORY)
    assert ctypes.CDLL(None, use_errno=True).syncfs(fd) == 0
"""

# (behaviour, operations, what survives: name -> bytes, or None for gone)
CASES = [
    ("data", "w('new', b'x')", {"new": b"", "old": b"old bytes"}),
    ("data", "os.fsync(w('new', b'x'))", {"new": b"x"}),
    ("data", "os.fdatasync(w('old', b'y'))", {"old": b"y"}),
    ("data", "os.unlink('old')", {"old": None}),
    ("data", "os.rename('old', 'moved')", {"old": None, "moved": b"old bytes"}),
    ("data", "os.mkdir('dir'); w('dir/f', b'x')", {"dir/f": b""}),
    ("dirs", "os.fsync(w('new', b'x'))", {"new": None}),
    ("dirs", "os.fsync(w('new', b'x')); dirsync()", {"new": b"x"}),
    ("dirs", "os.unlink('old')", {"old": b"old bytes"}),
    ("dirs", "os.unlink('old'); dirsync()", {"old": None}),
    ("dirs", "os.rename('old', 'moved')", {"old": b"old bytes", "moved": None}),
    ("dirs", "os.mkdir('dir'); dirsync(); os.rename('old', 'dir/old'); dirsync('dir')",
     {"old": None, "dir/old": b"old bytes"}),
    ("dirs", "os.mkdir('dir'); os.fsync(w('dir/f', b'x')); dirsync()", {"dir": b"folder", "dir/f": None}),
    ("dirs", "os.mkdir('dir'); os.fsync(w('dir/f', b'x')); dirsync('dir'); dirsync()", {"dir/f": b"x"}),
    ("dirs", "w('new', b'x'); os.mkdir('dir'); syncfs()", {"new": b"x", "dir": b"folder"}),
]

# Modes and times follow the file's own fsync; fdatasync keeps only bytes.
MODE_CASES = [
    ("data", "os.chmod('old', 0o600)", 0o644),
    ("data", "os.chmod('old', 0o600); os.fsync(os.open('old', os.O_RDONLY))", 0o600),
    ("data", "os.chmod('old', 0o600); os.fdatasync(os.open('old', os.O_RDONLY))", 0o644),
]


def survivors(store, expected):
    found = {}
    for name in expected:
        path = os.path.join(store, name)
        if not os.path.lexists(path):
            found[name] = None
        elif stat.S_ISDIR(os.lstat(path).st_mode):
            found[name] = b"folder"
        else:
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cutfs", required=True)
    parser.add_argument("--shim", required=True)
    args = parser.parse_args()
    check_fuse()
    env = dict(os.environ, LD_PRELOAD=os.path.abspath(args.shim))
    failures = 0
    root = tempfile.mkdtemp(prefix="tervax-cutfs-test-")
    try:
        cases = [(mode, ops, want, None) for mode, ops, want in CASES] + \
                [(mode, ops, None, bits) for mode, ops, bits in MODE_CASES]
        for number, (mode, operations, want, bits) in enumerate(cases):
            work = os.path.join(root, str(number))
            store = os.path.join(work, "store")
            os.makedirs(store)
            with open(os.path.join(store, "old"), "wb") as f:
                f.write(b"old bytes")
            os.chmod(os.path.join(store, "old"), 0o644)

            def act(mountpoint):
                return subprocess.run([sys.executable, "-c", PRELUDE + operations.replace("; ", "\n")],
                                      cwd=mountpoint, env=env, capture_output=True, text=True)

            # A cut asked for past the last request happens at unmount.
            try:
                done, _ = run_mounted(args.cutfs, store, work, mode, act, cut=10**9)
            except Unmountable as error:
                skip(f"tervax-cutfs cannot mount here: {error}")
            if done.returncode != 0:
                print(f"FAIL {mode}: {operations}: the operations failed: {done.stderr.strip()}")
                failures += 1
            elif want is not None and survivors(store, want) != want:
                print(f"FAIL {mode}: {operations}: wanted {want}, found {survivors(store, want)}")
                failures += 1
            elif bits is not None and stat.S_IMODE(os.lstat(os.path.join(store, "old")).st_mode) != bits:
                print(f"FAIL {mode}: {operations}: wanted mode {oct(bits)}")
                failures += 1
            remove_tree(work)
        # Inode numbers, like a real file system's, outlive a cut and a remount.
        work = os.path.join(root, "numbers")
        store = os.path.join(work, "store")
        os.makedirs(store)
        with open(os.path.join(store, "old"), "wb") as f:
            f.write(b"old bytes")
        script = PRELUDE + """
if not os.path.exists('new'):
    for gap in 'abc':
        os.close(w(gap, b''))
        os.unlink(gap)
    os.fsync(w('new', b'x'))
    dirsync()
print(os.stat('old').st_ino, os.stat('new').st_ino)
"""
        seen = []
        for _ in range(2):
            done, _ = run_mounted(args.cutfs, store, work, "dirs",
                                  lambda mnt: subprocess.run([sys.executable, "-c", script], cwd=mnt, env=env,
                                                             capture_output=True, text=True), cut=10**9)
            seen.append(done.stdout.split())
        cases.append(None)
        if len(seen[0]) != 2 or seen[0] != seen[1]:
            print(f"FAIL inode numbers changed across a remount: {seen}")
            failures += 1
        print(f"{len(cases) - failures} passed, {failures} failed")
        return 1 if failures else 0
    finally:
        remove_tree(root)


if __name__ == "__main__":
    sys.exit(main())
