#!/usr/bin/env python3
"""Cuts the power under tervax-cli lock and unlock and checks that nothing is lost.

Each run mounts tervax-cutfs over a copy of a prepared folder, runs one
command on the item inside it, and cuts the power just before a chosen
changing request: only what had been made durable survives. It then checks
that the complete plain item or a complete archive survived, mounts what is
left, runs the same command again, and checks that the item reached the
requested state with every byte, link, mode and time.

Cut points: every k-th changing request of an uncut run, and just before
and just after every sync call (fsync, folder fsync, syncfs).

  powercut.py --cli PATH [--cutfs PATH --shim PATH] [--quick | --points N]

--quick runs a handful of points (the default test run); otherwise every
scenario (lock and unlock, a folder tree and a single large file, both cut
behaviours) gets about N points from every k-th request plus all sync points.
Without --cutfs/--shim the helpers are compiled into a temporary folder.
Exits 77 (skipped) where FUSE cannot be used.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PASSWORD = "power cut pass"
ITEM = "Item"
ARCHIVE = ITEM + ".____dwl"
HERE = os.path.dirname(os.path.abspath(__file__))

# The handful of cut points of the default test run: (command, behaviour,
# where). "middle" is the middle request of the run, "end" a cut after its
# last request, "before:TEXT" and "after:TEXT" the first request whose trace
# line holds TEXT (alternatives separated by "|"). Points that once showed a
# fault are added here.
QUICK_CASES = [
    ("lock", "data", "middle"),
    ("lock", "dirs", "after: to /Item.____dwl|link /Item.____dwl"),
    ("unlock", "data", "middle"),
    ("unlock", "dirs", "before:unlink /Item.____dwl"),
    ("unlock", "dirs", "end"),
    # The item moved into place, its top folder's mode and time not yet durable.
    ("unlock", "data", "after: to /Item"),
    # The archive in place and the removal begun: the marker must still be
    # recognised after the restart, whose device numbers are new.
    ("lock", "dirs", "before:unlink /Item/"),
    # A work file's name durable, its proof not yet: an empty marker and a
    # staging folder with an empty stamp are the program's own leftovers.
    ("lock", "data", "before:fsync /.Item.tvxremove"),
    ("unlock", "data", "before:fsync /.____dwl."),
    # The archive about to leave the work folder: its name there must be
    # durable before the rename relies on it.
    ("lock", "dirs", "before:rename /.Item.tvxlock.tmp/"),
]


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIPPED)


class Unmountable(Exception):
    pass


# ---- trees -----------------------------------------------------------------

def set_time(path, seconds):
    os.utime(path, (seconds, seconds), follow_symlinks=False)


def make_folder_tree(work, files):
    """A folder of `files` files in nested folders, with links, an empty
    folder, a read-only folder and assorted modes and times."""
    rng = random.Random(16)
    item = os.path.join(work, ITEM)
    folders = ["", "docs", "docs/old", "media", "media/raw/deep", "ro"]
    for folder in folders:
        os.makedirs(os.path.join(item, folder), exist_ok=True)
    os.makedirs(os.path.join(item, "empty"))
    base = 1_600_000_000
    for i in range(files):
        folder = folders[i % len(folders)]
        path = os.path.join(item, folder, f"file{i:03}.{'txt' if i % 3 else 'bin'}")
        size = [0, 1, 100, 4096, 70_000][i % 5] + rng.randrange(50)
        if i % 3:
            data = (f"line {i} " * (size // 7 + 1)).encode()[:size]
        else:
            data = rng.randbytes(size)
        with open(path, "wb") as out:
            out.write(data)
        os.chmod(path, [0o644, 0o600, 0o755, 0o444][i % 4])
        set_time(path, base + 2 * i)
    os.symlink("docs/file001.txt", os.path.join(item, "to-file"))
    os.symlink("media", os.path.join(item, "to-folder"))
    os.symlink("../nowhere", os.path.join(item, "docs", "dangling"))
    for n, folder in enumerate(sorted(folders + ["empty"], key=lambda f: -f.count("/"))):
        path = os.path.join(item, folder)
        set_time(path, base - 1000 * (n + 1))
    os.chmod(os.path.join(item, "ro"), 0o555)


def make_large_file(work, megabytes):
    rng = random.Random(17)
    path = os.path.join(work, ITEM)
    with open(path, "wb") as out:
        for _ in range(megabytes):
            out.write(rng.randbytes(1 << 20))
    os.chmod(path, 0o640)
    set_time(path, 1_500_000_000)


def snap(work):
    """What the work folder holds: kind, mode, bytes and time (the archive
    keeps times to two seconds) of every entry below it."""
    result = {}

    def describe(path, rel):
        st = os.lstat(path)
        mode = oct(st.st_mode & 0o7777)
        if stat.S_ISLNK(st.st_mode):
            result[rel] = ("link", os.readlink(path))
        elif stat.S_ISDIR(st.st_mode):
            result[rel] = ("folder", mode, int(st.st_mtime) // 2)
            for name in os.listdir(path):
                describe(os.path.join(path, name), rel + "/" + name)
        elif stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            result[rel] = ("file", mode, int(st.st_mtime) // 2, st.st_size, digest)
        else:
            result[rel] = ("special", mode)

    for name in os.listdir(work):
        describe(os.path.join(work, name), name)
    return result


def difference(want, have, limit=6):
    lines = []
    for key in sorted(set(want) | set(have)):
        if want.get(key) != have.get(key):
            lines.append(f"    {key}: wanted {want.get(key)}, found {have.get(key)}")
    return "\n".join(lines[:limit] + ([f"    ... {len(lines) - limit} more"] if len(lines) > limit else []))


def is_mounted(path):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == path for line in mounts)


def unmount(mountpoint):
    # After a cut the file system answers nothing, so a stat cannot tell
    # whether it is mounted; the mount table can.
    for lazy in ([], ["-z"]):
        if is_mounted(mountpoint):
            subprocess.run(["fusermount3", "-u", *lazy, mountpoint], capture_output=True)


def copy_tree(source, target):
    subprocess.run(["cp", "-a", source + "/.", target], check=True)


def remove_tree(path):
    if not os.path.lexists(path):
        return
    for folder, names, _ in os.walk(path):
        for name in names:
            sub = os.path.join(folder, name)
            if not os.path.islink(sub):
                os.chmod(sub, 0o700)
    shutil.rmtree(path)


# ---- the harness -------------------------------------------------------------

def run_mounted(cutfs, store, work, mode, action, cut=0, trace=None, options=()):
    """Mounts tervax-cutfs over `store` on work/mnt (with the extra
    `options`), calls action(mountpoint) and unmounts, whatever happens;
    returns (what action returned, stats)."""
    mountpoint = os.path.join(work, "mnt")
    stats_file = os.path.join(work, "stats")
    log_file = os.path.join(work, "cutfs.log")
    os.makedirs(mountpoint)
    mountpoint = os.path.realpath(mountpoint)  # as the mount table names it
    cmd = [cutfs, "--mode", mode, "--stats", stats_file]
    if cut:
        cmd += ["--cut-before", str(cut)]
    if trace:
        cmd += ["--trace", trace]
    cmd += list(options)
    with open(log_file, "wb") as log:
        fs = subprocess.Popen(cmd + [store, mountpoint], stdout=subprocess.PIPE, stderr=log)
    ready = False
    try:
        if fs.stdout.readline().strip() != b"mounted":
            fs.wait()
            with open(log_file, errors="replace") as log:
                raise Unmountable(log.read().strip() or f"tervax-cutfs exited with {fs.returncode}")
        ready = True
        result = action(mountpoint)
    finally:
        # Never leave a mount behind; stopped before the mount was ready,
        # the file system is told to unmount itself.
        if ready:
            unmount(mountpoint)
        elif fs.poll() is None:
            fs.terminate()
        try:
            fs.wait(timeout=120)
        except subprocess.TimeoutExpired:
            fs.kill()
            fs.wait()
            unmount(mountpoint)
        fs.stdout.close()
        os.rmdir(mountpoint)
    with open(log_file, errors="replace") as log:
        complaint = log.read().strip()
    if fs.returncode != 0:
        raise RuntimeError(f"tervax-cutfs failed ({fs.returncode}): {complaint}")
    stats = {}
    with open(stats_file) as f:
        for line in f:
            key, *values = line.split()
            stats[key] = values
    for name in (stats_file, log_file):
        os.remove(name)
    return result, stats


def check_fuse():
    """Skips the test where FUSE cannot be used."""
    if not os.path.exists("/dev/fuse"):
        skip("/dev/fuse is missing: this machine cannot mount FUSE file systems")
    if not shutil.which("fusermount3"):
        skip("fusermount3 is missing (Debian package fuse3)")


class Harness:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.serial = 0
        self.env = dict(os.environ)
        for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_DIRS", "etc-xdg"), ("XDG_CACHE_HOME", "cache")]:
            path = os.path.join(root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        # The preloaded helper comes before the sanitizer runtime of a
        # sanitized build, which would otherwise refuse to start.
        self.fuse_env = dict(self.env)
        self.fuse_env["LD_PRELOAD"] = args.shim
        asan = self.env.get("ASAN_OPTIONS", "")
        self.fuse_env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        done = subprocess.run([args.cli, "passwd"], input=f"{PASSWORD}\n{PASSWORD}\n", env=self.env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("tervax-cli passwd failed: " + done.stdout + done.stderr)

    def folder(self, name):
        self.serial += 1
        path = os.path.join(self.root, f"{name}-{self.serial}")
        os.makedirs(path)
        return path

    def cli(self, command, path, on_fuse, local=False):
        env = self.fuse_env if on_fuse else self.env
        if local:
            env = dict(env, CUTFS_AS_LOCAL_DISK="1")
        done = subprocess.run([self.args.cli, "--password-stdin", command, path], input=PASSWORD + "\n",
                              env=env, capture_output=True, text=True)
        return done.returncode, (done.stdout + done.stderr).strip()

    def mounted_run(self, store, mode, command, cut=0, trace=None, options=(), local=False):
        """Runs one command on the item in `store` through tervax-cutfs
        (`local`: as seen on a local ext4 disk); returns (exit code, output,
        stats)."""
        work = self.folder("mnt")
        (code, output), stats = run_mounted(self.args.cutfs, store, work, mode,
                                            lambda mnt: self.cli(command, os.path.join(mnt, ITEM), True, local), cut,
                                            trace, options)
        os.rmdir(work)
        return code, output, stats

    def archive_sound(self, store, want):
        """Whether store holds an archive that unlocks, on an ordinary
        folder, into exactly the wanted item."""
        if not os.path.isfile(os.path.join(store, ARCHIVE)):
            return False, "no archive"
        scratch = self.folder("check")
        try:
            shutil.copy2(os.path.join(store, ARCHIVE), scratch)
            code, output = self.cli("unlock", os.path.join(scratch, ITEM), False)
            have = snap(scratch)
            if code == 0 and have == want:
                return True, ""
            return False, f"the archive does not unlock to the item (exit {code}: {output})\n" + difference(want, have)
        finally:
            remove_tree(scratch)


class Scenario:
    def __init__(self, harness, command, tree, mode, plain_seed, locked_seed, local=False):
        self.h = harness
        self.command = command
        self.tree = tree
        self.mode = mode
        self.local = local  # the disk passes for a local ext4 one
        self.seed = plain_seed if command == "lock" else locked_seed
        self.want = snap(plain_seed)  # the item as it was
        self.trace = {}
        self.ops = 0
        self.syncs = []

    @property
    def name(self):
        return f"{self.command} {self.tree} ({self.mode}{', as a local disk' if self.local else ''})"

    def dry_run(self):
        store = self.h.folder("store")
        copy_tree(self.seed, store)
        trace = os.path.join(self.h.root, f"trace-{self.h.serial}")
        code, output, stats = self.h.mounted_run(store, self.mode, self.command, trace=trace, local=self.local)
        self.ops = int(stats["ops"][0])
        self.syncs = [int(s) for s in stats["syncs"]]
        with open(trace) as f:
            for line in f:
                number, _, text = line.strip().partition(" ")
                if number.isdigit():
                    self.trace[int(number)] = text
        problem = self.converged(store)
        remove_tree(store)
        if code != 0 or problem:
            raise RuntimeError(f"{self.name}: the uncut run fails (exit {code}: {output}) {problem}")

    def points(self, count):
        step = max(1, self.ops // max(1, count))
        chosen = set(range(step, self.ops + 2, step))
        for s in self.syncs:
            chosen.update((s, s + 1))
        return sorted(p for p in chosen if 1 <= p <= self.ops + 1)

    def survived(self, store):
        """Empty when the plain item or a complete archive survived the cut."""
        have = snap(store)
        plain = {k: v for k, v in have.items() if k == ITEM or k.startswith(ITEM + "/")}
        if plain == self.want:
            return ""
        sound, why = self.h.archive_sound(store, self.want)
        if sound:
            return ""
        return ("neither the plain item nor a complete archive survived\n  plain item:\n" +
                (difference(self.want, plain) or "    whole") + "\n  archive: " + why)

    def converged(self, store):
        """Empty when the item is in the state the command asked for."""
        if self.command == "unlock":
            have = snap(store)
            return "" if have == self.want else "the item is not back as it was:\n" + difference(self.want, have)
        names = sorted(os.listdir(store))
        if names != [ARCHIVE]:
            return f"the folder holds {names} instead of the archive alone"
        sound, why = self.h.archive_sound(store, self.want)
        return "" if sound else why

    def after_restart(self, store):
        """Runs the command again as after a restart, where a disk may come
        back under another device number: a second file system mounted
        first takes the number the cut one had."""
        spacer = self.h.folder("spacer")
        empty = os.path.join(spacer, "store")
        os.makedirs(empty)
        (code, output, _), _ = run_mounted(self.h.args.cutfs, empty, spacer, "data",
                                           lambda _: self.h.mounted_run(store, self.mode, self.command, local=self.local))
        remove_tree(spacer)
        return code, output

    def cut_at(self, point):
        """Returns (lost, not converged) descriptions; empty when all is well."""
        store = self.h.folder("store")
        try:
            copy_tree(self.seed, store)
            _, cut_output, stats = self.h.mounted_run(store, self.mode, self.command, cut=point, local=self.local)
            if stats["cut"][0] != "yes":
                return "", ""
            lost = self.survived(store)
            code, output = self.after_restart(store)
            problem = self.converged(store)
            if problem:
                problem += f"\n  the run again said (exit {code}): {output}"
            if (lost or problem) and self.h.args.keep:
                print(f"  kept in {store}")
                store = ""
            return lost, problem
        finally:
            if store:
                remove_tree(store)

    def resolve(self, where):
        """The request number a QUICK_CASES place names."""
        if where == "middle":
            return max(1, self.ops // 2)
        if where == "end":
            return self.ops + 1
        side, _, texts = where.partition(":")
        for number in sorted(self.trace):
            if any(text in self.trace[number] for text in texts.split("|")):
                return number if side == "before" else number + 1
        raise RuntimeError(f"{self.name}: no request matches {where!r}")

    def describe(self, point):
        where = self.trace.get(point, "after the last request")
        return f"cut before request {point} of {self.ops} ({where})"


def refused_flags_run(h, plain):
    """Locks and unlocks the item on a file system that refuses
    RENAME_NOREPLACE and a folder's fsync, as ntfs-3g and FUSE exFAT do;
    returns a description of what went wrong, empty when all is well."""
    store = h.folder("store")
    options = ("--refuse-noreplace", "--refuse-dirsync")
    try:
        copy_tree(plain, store)
        want = snap(plain)
        code, output, _ = h.mounted_run(store, "data", "lock", options=options)
        if code != 0 or sorted(os.listdir(store)) != [ARCHIVE]:
            return f"the lock failed (exit {code}: {output}); the folder holds {sorted(os.listdir(store))}"
        sound, why = h.archive_sound(store, want)
        if not sound:
            return "the archive is not sound: " + why
        code, output, _ = h.mounted_run(store, "data", "unlock", options=options)
        have = snap(store)
        if code != 0 or have != want:
            return f"the unlock failed (exit {code}: {output})\n" + difference(want, have)
        return ""
    finally:
        remove_tree(store)


def make_fat_tree(work):
    """A folder tree that FAT can hold: no links, every mode 0755."""
    item = os.path.join(work, ITEM)
    for folder in ["", "docs", "docs/old", "empty"]:
        os.makedirs(os.path.join(item, folder), exist_ok=True)
    for i in range(12):
        path = os.path.join(item, ["", "docs", "docs/old"][i % 3], f"file{i:02}.txt")
        with open(path, "wb") as out:
            out.write((f"line {i} " * (i * 300 + 1)).encode())
        os.chmod(path, 0o755)
        set_time(path, 1_600_000_000 + 2 * i)
    for folder in ["docs/old", "docs", "empty", ""]:
        path = os.path.join(item, folder)
        os.chmod(path, 0o755)
        set_time(path, 1_600_000_000)


def fat_checks(h, store, unlock_store, run):
    """Locks and unlocks in `store` on a disk that behaves as FAT does, then
    unlocks in `unlock_store` (on such a disk too) an archive made on an
    ordinary folder that holds what FAT cannot (names with ':', a link, a
    mode): each of those is named with its reason, the rest comes back and
    the archive is kept; then one whose every entry lies inside a folder FAT
    cannot name. run(store, command) returns (exit code, output).
    Returns a description of what went wrong, empty when all is well."""
    make_fat_tree(store)
    want = snap(store)
    code, output = run(store, "lock")
    if code != 0 or sorted(os.listdir(store)) != [ARCHIVE]:
        return f"the lock failed (exit {code}: {output}); the folder holds {sorted(os.listdir(store))}"
    code, output = run(store, "unlock")
    have = snap(store)
    if code != 0 or have != want:
        return f"the unlock failed (exit {code}: {output})\n" + difference(want, have)

    problem = refused_unlock(
        h, unlock_store, run, "what FAT cannot hold",
        [("ok.txt", b"kept", 0o755), ("a:b.txt", b"colon", 0o755), ("private.txt", b"mine", 0o640),
         ("d:x/inner.txt", b"inner", 0o755)], [("link", "ok.txt")],
        ["Item/a:b.txt: this disk does not allow the character :", "Item/link: this disk cannot hold symbolic links",
         "Item/private.txt: this disk cannot keep its permissions 0640", "Item/d:x/inner.txt: it is inside Item/d:x"])
    if problem:
        return problem
    for name, data in [("ok.txt", b"kept"), ("private.txt", b"mine")]:
        path = os.path.join(unlock_store, ITEM, name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            return f"{name} did not come back"

    # Everything inside a folder the disk refuses: nothing comes out, and
    # the unlock still says why.
    for name in os.listdir(unlock_store):
        path = os.path.join(unlock_store, name)
        remove_tree(path) if os.path.isdir(path) else os.unlink(path)
    return refused_unlock(h, unlock_store, run, "a tree wholly inside d:x", [("d:x/inner.txt", b"inner", 0o644)], [],
                          ["Item/d:x: this disk does not allow the character :",
                           "Item/d:x/inner.txt: it is inside Item/d:x"])


def refused_unlock(h, unlock_store, run, what, files, links, told):
    """Locks on an ordinary folder an item of `files` ((name, bytes, mode))
    and `links` ((name, target)), then unlocks its archive in the empty
    `unlock_store`, on a disk that behaves as FAT does: the unlock must fail
    naming each of `told`, and keep the archive as it was. Returns a
    description of what went wrong, empty when all is well."""
    made = h.folder("made")
    try:
        item = os.path.join(made, ITEM)
        for name, data, mode in files:
            path = os.path.join(item, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
            os.chmod(path, mode)
        for name, target in links:
            os.symlink(target, os.path.join(item, name))
        code, output = h.cli("lock", item, False)
        if code != 0:
            return f"locking {what} failed: " + output
        shutil.copyfile(os.path.join(made, ARCHIVE), os.path.join(unlock_store, ARCHIVE))
    finally:
        remove_tree(made)
    archive = open(os.path.join(unlock_store, ARCHIVE), "rb").read()
    code, output = run(unlock_store, "unlock")
    missing = [text for text in told + ["the archive was kept"] if text not in output]
    if code == 0 or missing:
        return f"the unlock of {what} said (exit {code}): {output}; missing: {missing}"
    if open(os.path.join(unlock_store, ARCHIVE), "rb").read() != archive:
        return f"the archive of {what} changed"
    return ""


def fat_run(h):
    """fat_checks on tervax-cutfs behaving as FAT does."""
    options = ("--fat", "--refuse-noreplace", "--refuse-dirsync")
    stores = [h.folder("fat"), h.folder("fat")]
    try:
        return fat_checks(h, stores[0], stores[1],
                          lambda store, command: h.mounted_run(store, "data", command, options=options)[:2])
    finally:
        for store in stores:
            remove_tree(store)


def vfat_run(h):
    """fat_checks on a real FAT file system, a loop-mounted mkfs.vfat image,
    where this machine can mount one; returns (problem, why it was skipped)."""
    if os.geteuid() != 0:
        return "", "mounting needs root"
    if not shutil.which("mkfs.vfat"):
        return "", "mkfs.vfat is missing (Debian package dosfstools)"
    image = os.path.join(h.folder("vfat"), "fat.img")
    mountpoint = h.folder("vfat-mnt")
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    if subprocess.run(["mkfs.vfat", image], capture_output=True).returncode != 0:
        return "", "mkfs.vfat failed"
    mounted = subprocess.run(["mount", "-o", "loop", image, mountpoint], capture_output=True, text=True)
    if mounted.returncode != 0:
        return "", "this machine cannot mount it: " + mounted.stderr.strip()
    try:
        stores = [os.path.join(mountpoint, "a"), os.path.join(mountpoint, "b")]
        for store in stores:
            os.makedirs(store)
        return fat_checks(h, stores[0], stores[1],
                          lambda store, command: h.cli(command, os.path.join(store, ITEM), False)), ""
    finally:
        subprocess.run(["umount", mountpoint], capture_output=True)


def compile_helpers(root):
    """Builds tervax-cutfs and the syncfs helper for a build that has none."""
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True, text=True)
    if flags.returncode != 0:
        skip("libfuse3 development files are missing (pkg-config fuse3)")
    cutfs = os.path.join(root, "tervax-cutfs")
    shim = os.path.join(root, "libcutfs_syncfs.so")
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++20", "-O2", "-o", cutfs, os.path.join(HERE, "CutFs.cpp")] + flags.stdout.split(),
                   check=True)
    subprocess.run([cxx, "-std=c++20", "-O2", "-shared", "-fPIC", "-o", shim, os.path.join(HERE, "SyncfsShim.cpp"),
                    "-ldl"], check=True)
    return cutfs, shim


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", help="the tervax-cli to test")
    parser.add_argument("--cutfs")
    parser.add_argument("--shim")
    parser.add_argument("--quick", action="store_true", help="a handful of cut points")
    parser.add_argument("--points", type=int, default=40, help="every-k-th points per scenario (plus sync points)")
    parser.add_argument("--files", type=int, default=300, help="files in the folder tree")
    parser.add_argument("--megabytes", type=int, default=8, help="size of the large file")
    parser.add_argument("--only", default="", help="run only scenarios whose name starts with this text")
    parser.add_argument("--keep", action="store_true", help="keep the state after a loss, and the work folder")
    parser.add_argument("--skip", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.skip:
        skip(args.skip)
    if not args.cli:
        parser.error("--cli is required")
    # The programs run in other folders than this one.
    args.cli, args.cutfs, args.shim = (os.path.abspath(p) if p else p for p in (args.cli, args.cutfs, args.shim))
    check_fuse()
    # A test runner's timeout stops the harness with SIGTERM: unmount and
    # clean up on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="tervax-powercut-")
    try:
        if not args.cutfs or not args.shim:
            args.cutfs, args.shim = compile_helpers(root)
        h = Harness(args, root)
        seeds = {}
        # 70 files and more: a tree the program makes durable at once on a local disk.
        trees = [("folder", lambda w: make_folder_tree(w, 70 if args.quick else args.files))]
        if not args.quick:
            trees.append(("large file", lambda w: make_large_file(w, args.megabytes)))
        for tree, make in trees:
            plain = h.folder("plain")
            make(plain)
            locked = h.folder("locked")
            copy_tree(plain, locked)
            code, output = h.cli("lock", os.path.join(locked, ITEM), False)
            if code != 0 or os.listdir(locked) != [ARCHIVE]:
                raise RuntimeError(f"locking the {tree} on an ordinary folder failed: {output}")
            seeds[tree] = (plain, locked)
        stuck = []

        refused = refused_flags_run(h, seeds["folder"][0])
        if refused:
            stuck.append("lock and unlock where the no-replace flag is refused: " + refused)
            print("FAILED " + stuck[-1], flush=True)
        fat = fat_run(h)
        if fat:
            stuck.append("on a disk that behaves as FAT: " + fat)
            print("FAILED " + stuck[-1], flush=True)
        fat, skipped = vfat_run(h)
        if skipped:
            print("vfat: not tried, " + skipped, flush=True)
        elif fat:
            stuck.append("on a loop-mounted FAT disk: " + fat)
            print("FAILED " + stuck[-1], flush=True)
        modes = ["data", "dirs"]
        scenarios = [Scenario(h, command, tree, mode, *seeds[tree])
                     for command in ("lock", "unlock") for tree, _ in trees for mode in modes]
        # On a local disk a large tree comes out durable through one syncfs.
        scenarios += [Scenario(h, "unlock", "folder", mode, *seeds["folder"], local=True) for mode in modes]
        scenarios = [s for s in scenarios if s.name.startswith(args.only)]
        tried = {"lock": 0, "unlock": 0}
        losses = []
        for scenario in scenarios:
            try:
                scenario.dry_run()
            except Unmountable as error:
                skip(f"tervax-cutfs cannot mount here: {error}")
            if args.quick:
                points = {scenario.resolve(where) for command, mode, where in QUICK_CASES
                          if command == scenario.command and mode == scenario.mode}
                if scenario.local:
                    # Few syncs there, each holding up much: cut around every one.
                    points.update(p for s in scenario.syncs for p in (s, s + 1))
                points = sorted(points)
            else:
                points = scenario.points(args.points)
            found = 0
            for point in points:
                lost, problem = scenario.cut_at(point)
                tried[scenario.command] += 1
                if lost:
                    found += 1
                    losses.append(f"{scenario.name}: {scenario.describe(point)}: {lost}")
                    print("LOSS " + losses[-1], flush=True)
                if problem:
                    stuck.append(f"{scenario.name}: {scenario.describe(point)}: {problem}")
                    print("NOT CONVERGED " + stuck[-1], flush=True)
            print(f"{scenario.name}: {scenario.ops} requests, {len(scenario.syncs)} syncs, {len(points)} cut points, "
                  f"{found} losses", flush=True)
        elapsed = time.monotonic() - started
        total = tried["lock"] + tried["unlock"]
        print(f"powercut: {total} cut points tried ({tried['lock']} lock, {tried['unlock']} unlock), "
              f"{len(losses)} losses, {len(stuck)} not converged, {elapsed:.0f} s")
        return 1 if losses or stuck else 0
    finally:
        if args.keep:
            print(f"work folder kept: {root}")
        else:
            remove_tree(root)


if __name__ == "__main__":
    sys.exit(main())
