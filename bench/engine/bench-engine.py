#!/usr/bin/env python3
"""Lock and unlock benchmark: tervax-cli beside zip/unzip and 7zz.

Generates its corpora under /tmp (deleted afterwards), then for each corpus
runs, in alternating order round by round and in the same run:
  lock:   tervax-cli lock (archive, read-back, fsync, delete)
          zip -r -1 -P + rm -rf        7zz a -tzip -mx=1 -mem=ZipCrypto + rm -rf
  unlock: tervax-cli unlock            unzip + rm        7zz x + rm
and prints wall time, CPU time, CPU/wall (cores used) and peak RSS of each
(medians over the rounds), with our ratios to each peer. Not a test.

usage: bench-engine.py PATH/TO/tervax-cli [--scale F] [--rounds N] [--only NAME,...]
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


def tools(cli):
    q = ARCHIVE_PASSWORD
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
    }


def bench_corpus(name, work, cli, env, rounds):
    names = list(tools(cli))
    results = {(t, op): [] for t in names for op in ("lock", "unlock")}
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        if r % 2:
            order.reverse()
        for tool in order:
            lock, unlock = tools(cli)[tool]
            stdin = PROGRAM_PASSWORD + "\n" if tool == "tervax-cli" else None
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
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = max(r[2] for r in runs)
        med[(tool, op)] = (wall, cpu, rss)
        print("%-7s %-11s %9.2f %9.2f %9.2f %9.1f" % (op, tool, wall, cpu, cpu / wall if wall else 0, rss / MIB))
    for op in ("lock", "unlock"):
        ours = med[("tervax-cli", op)]
        for peer in ("zip", "7zz"):
            theirs = med[(peer, op)]
            print("%-7s tervax-cli / %-4s wall %5.2fx  CPU %5.2fx" % (op, peer, ours[0] / theirs[0], ours[1] / theirs[1]))
    if files:
        for op in ("lock", "unlock"):
            wall, cpu, _ = med[("tervax-cli", op)]
            print("%s per file: wall %.3f ms, CPU %.3f ms" % (op, wall * 1000 / files, cpu * 1000 / files))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="mixed,small1k,small10k,small50k,big")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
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
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
        print("%s, %d cores (%s), load %s, scale %g, %d rounds" % (
            time.strftime("%Y-%m-%d %H:%M"), os.cpu_count(), model,
            " ".join("%.1f" % x for x in os.getloadavg()), args.scale, args.rounds))

        rng = random.Random(1)

        def small(count):
            n = max(100, int(count * args.scale))
            return (lambda d: (os.makedirs(d), make_small(d, n, rng)), n)

        corpora = {
            "mixed": (lambda d: make_mixed(d, args.scale, rng), 0),
            "small1k": small(1000),
            "small10k": small(10000),
            "small50k": small(50000),
            "big": (lambda d: make_big(d, args.scale, rng), 0),
        }
        for name in args.only.split(","):
            make, files = corpora[name]
            work = os.path.join(root, name)
            os.makedirs(work)
            make(os.path.join(work, "item"))
            report(name, bench_corpus(name, work, cli, env, args.rounds), files)
            subprocess.run(["chmod", "-R", "u+rwx", work])
            shutil.rmtree(work)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", root])
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
