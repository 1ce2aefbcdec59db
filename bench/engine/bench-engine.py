#!/usr/bin/env python3
"""Lock and unlock benchmark: tervax-cli beside zip/unzip and 7zz.

Generates its corpora under /tmp (deleted afterwards), then for each corpus
runs, in alternating order round by round and in the same run:
  lock:   tervax-cli lock (archive, read-back, fsync, delete)
          zip -r -1 -P + rm -rf        7zz a -tzip -mx=1 -mem=ZipCrypto + rm -rf
  unlock: tervax-cli unlock            unzip + rm        7zz x + rm
  floor:  cp -a + sync + rm -rf of the same tree (what the disk alone costs)
and prints wall time, CPU time, CPU/wall (cores used) and peak RSS of each
(medians over the rounds), with our ratios to each peer. With --strong the
lock and unlock run under strong protection against 7zz -mem=AES256, and
beside them tervax-cli in classic mode ("classic"), for strong's CPU cost
over classic's. Not a test.

Corpora: mixed, small1k, small10k, small50k, small100k, big (one 2 GiB file)
and real (a fixed, seeded selection of about 700 MB of /usr/share and
/usr/lib). --million locks 1,000,000 empty files once, for peak memory.
The single-core floor of the cipher, inflate and deflate comes from
tervax_floor_bench (found beside the build's tervax-cli, or --floor-tool).

usage: bench-engine.py PATH/TO/tervax-cli [--scale F] [--rounds N] [--only NAME,...] [--strong] [--million]
  --scale 0.1 shrinks every corpus (for quick iterations).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAM_PASSWORD = "benchpass"
ARCHIVE_PASSWORD = "Rxpe4083QWZN71ku905HTB6"
MIB = 1 << 20


def text_block(rng, size):
    words = [("w%05d" % rng.randrange(3000)).encode() for _ in range(4096)]
    out = bytearray()
    while len(out) < size:
        line = b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
        out += line
    return bytes(out[:size])


def write_text(path, rng, size):
    chunk = text_block(rng, min(size, 4 * MIB))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(chunk))
            f.write(chunk[:n])
            left -= n


def write_random(path, size, mode="wb"):
    with open(path, mode) as f:
        left = size
        while left > 0:
            n = min(left, 8 * MIB)
            f.write(os.urandom(n))
            left -= n


def make_small(root, count, rng):
    per_folder = 100
    for i in range(count):
        folder = os.path.join(root, "d%02d" % (i // (per_folder * 50)), "e%03d" % (i // per_folder % 50))
        if i % per_folder == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.choice((40, 300, 1200, 4000, 9000))
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
            f.write((b"line %d of a small file\n" % i) * (size // 24 + 1))


def make_mixed(root, scale, rng):
    os.makedirs(root)
    for i in range(3):
        write_text(os.path.join(root, "text%d.log" % i), rng, int(120 * MIB * scale))
    for i in range(2):
        write_random(os.path.join(root, "random%d.bin" % i), int(60 * MIB * scale))
    files = max(10, int(3000 * scale))
    for i in range(files):
        folder = os.path.join(root, "tree", "p%02d" % (i % 20), "q%02d" % (i % 7))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "item%05d" % i)
        if i % 5 == 0:
            write_random(path + ".bin", rng.randrange(1000, 60000))
        else:
            write_text(path + ".txt", rng, rng.randrange(100, 60000))


def make_big(root, scale, rng):
    os.makedirs(root)
    half = int(1024 * MIB * scale)
    path = os.path.join(root, "big.dat")
    write_text(path, rng, half)
    write_random(path, half, "ab")


def make_real(root, scale, rng):
    """Copies a seeded selection of the machine's own files: the same
    machine gives the same tree, with its real mix of sizes and kinds."""
    target = int(700 * 1000 * 1000 * scale)
    found = []
    for top in ("/usr/share", "/usr/lib"):
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if (st.st_mode & 0o170000) == 0o100000 and st.st_size <= 64 * MIB and os.access(path, os.R_OK):
                    found.append((path, st.st_size))
    rng.shuffle(found)
    os.makedirs(root)
    total = 0
    for path, size in found:
        if total >= target:
            break
        to = os.path.join(root, path.lstrip("/"))
        os.makedirs(os.path.dirname(to), exist_ok=True)
        try:
            shutil.copyfile(path, to)
        except OSError:
            continue
        total += size


def make_empty(root, count):
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // 10000), "e%02d" % (i // 1000 % 10))
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, "f%07d" % i), "wb").close()


def run(command, cwd, env, stdin=None):
    """Runs a shell command; returns (wall, cpu, peak RSS in bytes).

    GNU time measures: a child forked from this (large) Python process would
    count Python's own memory as its peak."""
    report = os.path.join(env["HOME"], "time.out")
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%U %S %M", "sh", "-c", command], cwd=cwd, env=env,
                          input=stdin.encode() if stdin is not None else None,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, command, proc.stderr.decode(errors="replace")))
    with open(report) as f:
        user, system, rss = f.read().split()[-3:]
    return wall, float(user) + float(system), int(rss) * 1024


def tools(cli, strong=False, classic_env=""):
    q = ARCHIVE_PASSWORD
    floor = ("cp -a item item.floor && sync && rm -rf item", "mv item.floor item")
    if strong:
        return {
            "tervax-cli": (
                "%s --password-stdin lock item" % cli,
                "%s --password-stdin unlock item" % cli,
            ),
            # The same program under settings of its own in classic mode.
            "classic": (
                "env %s %s --password-stdin lock item" % (classic_env, cli),
                "env %s %s --password-stdin unlock item" % (classic_env, cli),
            ),
            "7zz": (
                "7zz a -bd -tzip -mx=1 -mem=AES256 -p%s item.zip item >/dev/null && rm -rf item" % q,
                "7zz x -bd -p%s item.zip >/dev/null && rm -f item.zip" % q,
            ),
            "floor": floor,
        }
    return {
        "tervax-cli": (
            "%s --password-stdin lock item" % cli,
            "%s --password-stdin unlock item" % cli,
        ),
        "zip": (
            "zip -q -r -1 -P %s item.zip item && rm -rf item" % q,
            "unzip -q -P %s item.zip && rm -f item.zip" % q,
        ),
        "7zz": (
            "7zz a -bd -tzip -mx=1 -mem=ZipCrypto -p%s item.zip item >/dev/null && rm -rf item" % q,
            "7zz x -bd -p%s item.zip >/dev/null && rm -f item.zip" % q,
        ),
        "floor": floor,
    }


def bench_corpus(name, work, cli, env, rounds, strong, classic_env=""):
    names = list(tools(cli, strong, classic_env))
    results = {(t, op): [] for t in names for op in ("lock", "unlock")}
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        if r % 2:
            order.reverse()
        for tool in order:
            lock, unlock = tools(cli, strong, classic_env)[tool]
            stdin = PROGRAM_PASSWORD + "\n" if tool in ("tervax-cli", "classic") else None
            subprocess.run(["sync"], check=True)
            results[(tool, "lock")].append(run(lock, work, env, stdin))
            subprocess.run(["sync"], check=True)
            results[(tool, "unlock")].append(run(unlock, work, env, stdin))
    return results


def report(name, results, files):
    print("\n== %s ==" % name)
    print("%-7s %-11s %9s %9s %9s %9s" % ("", "tool", "wall s", "CPU s", "CPU/wall", "RSS MiB"))
    med = {}
    for (tool, op), runs in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        if tool == "floor" and op == "unlock":
            continue  # only puts the copy back
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = max(r[2] for r in runs)
        med[(tool, op)] = (wall, cpu, rss)
        print("%-7s %-11s %9.2f %9.2f %9.2f %9.1f" % (op, tool, wall, cpu, cpu / wall if wall else 0, rss / MIB))
    peers = [t for t in ("zip", "7zz") if (t, "lock") in med]
    for op in ("lock", "unlock"):
        ours = med[("tervax-cli", op)]
        for peer in peers:
            theirs = med[(peer, op)]
            print("%-7s tervax-cli / %-5s wall %5.2fx  CPU %5.2fx" % (op, peer, ours[0] / theirs[0], ours[1] / theirs[1]))
        if ("classic", op) in med:
            classic = med[("classic", op)]
            print("%-7s strong / classic   wall %5.2fx  CPU %5.2fx" % (op, ours[0] / classic[0], ours[1] / classic[1]))
        floor = med[("floor", "lock")]
        print("%-7s tervax-cli / floor wall %5.2fx  (cp -a + sync + rm -rf)" % (op, ours[0] / floor[0]))
    if files:
        for op in ("lock", "unlock"):
            wall, cpu, rss = med[("tervax-cli", op)]
            print("%s per file: wall %.3f ms, CPU %.3f ms; peak RSS %.1f MiB, budget %.1f MiB (48 MiB + 300 B a file)" % (
                op, wall * 1000 / files, cpu * 1000 / files, rss / MIB, budget_mib(files)))


def budget_mib(files):
    return 48 + 300.0 * files / MIB


def million(work, cli, env):
    """Locks 1,000,000 empty files once: peak memory against the budget."""
    count = 1000000
    make_empty(os.path.join(work, "item"), count)
    subprocess.run(["sync"], check=True)
    wall, cpu, rss = run("%s --password-stdin lock item" % cli, work, env, PROGRAM_PASSWORD + "\n")
    print("\n== million (lock only) ==")
    print("lock    tervax-cli %9.2f %9.2f %9.2f %9.1f" % (wall, cpu, cpu / wall if wall else 0, rss / MIB))
    print("peak RSS %.1f MiB, budget %.1f MiB (48 MiB + 300 B a file)" % (rss / MIB, budget_mib(count)))


def floor_speeds(tool):
    if not tool or not os.path.exists(tool):
        print("(no tervax_floor_bench: the single-core floor is not printed)")
        return
    out = subprocess.run([tool], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
    print(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="mixed,small1k,small10k,small50k,small100k,big,real")
    parser.add_argument("--strong", action="store_true", help="strong protection against 7zz -mem=AES256")
    parser.add_argument("--million", action="store_true", help="only the 1,000,000-file memory run")
    parser.add_argument("--floor-tool")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    floor_tool = args.floor_tool or os.path.join(os.path.dirname(os.path.dirname(cli)), "bench", "zip",
                                                 "tervax_floor_bench")
    for tool in ("zip", "unzip", "7zz", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("needs %s on PATH" % tool)

    root = tempfile.mkdtemp(prefix="tervax-bench.", dir="/tmp")
    try:
        # Settings and runtime files of this run only.
        env = dict(os.environ)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "run")):
            env[var] = os.path.join(root, sub)
            os.makedirs(env[var], mode=0o700)
        subprocess.run([cli, "passwd"], input=("%s\n%s\n" % (PROGRAM_PASSWORD, PROGRAM_PASSWORD)).encode(),
                       env=env, check=True, stdout=subprocess.DEVNULL)
        classic_env = ""
        if args.strong:
            subprocess.run([cli, "--password-stdin", "protection", "strong"], input=(PROGRAM_PASSWORD + "\n").encode(),
                           env=env, check=True, stdout=subprocess.DEVNULL)
            # Classic mode's settings beside them, for the classic rows.
            classic = dict(env)
            for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_RUNTIME_DIR", "run")):
                classic[var] = os.path.join(root, "classic", sub)
                os.makedirs(classic[var], mode=0o700)
            subprocess.run([cli, "passwd"], input=("%s\n%s\n" % (PROGRAM_PASSWORD, PROGRAM_PASSWORD)).encode(),
                           env=classic, check=True, stdout=subprocess.DEVNULL)
            classic_env = " ".join("%s=%s" % (var, classic[var])
                                   for var in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"))
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
        print("%s, %d cores (%s), load %s, scale %g, %d rounds" % (
            time.strftime("%Y-%m-%d %H:%M"), os.cpu_count(), model,
            " ".join("%.1f" % x for x in os.getloadavg()), args.scale, args.rounds))
        floor_speeds(floor_tool)
        if args.million:
            work = os.path.join(root, "million")
            os.makedirs(work)
            million(work, cli, env)
            return

        rng = random.Random(1)

        def small(count):
            n = max(100, int(count * args.scale))
            return (lambda d: (os.makedirs(d), make_small(d, n, rng)), n)

        corpora = {
            "mixed": (lambda d: make_mixed(d, args.scale, rng), 0),
            "small1k": small(1000),
            "small10k": small(10000),
            "small50k": small(50000),
            "small100k": small(100000),
            "big": (lambda d: make_big(d, args.scale, rng), 0),
            "real": (lambda d: make_real(d, args.scale, random.Random(28)), 0),
        }
        for name in args.only.split(","):
            make, files = corpora[name]
            work = os.path.join(root, name)
            os.makedirs(work)
            make(os.path.join(work, "item"))
            report(name + (" (strong)" if args.strong else ""),
                   bench_corpus(name, work, cli, env, args.rounds, args.strong, classic_env), files)
            subprocess.run(["chmod", "-R", "u+rwx", work])
            shutil.rmtree(work)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", root])
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
