#!/usr/bin/env python3
"""Long lists and large selections, with the real programs (not a test).

1. A store of N items (half of them locked: only their archive is on disk):
   the time from starting `tervax` to the first job it runs (the window has
   loaded the list and takes requests; a later copy's request for one more
   file is the probe), and the program's peak and current memory then.
2. M files selected in a file manager, through `tervax-open` while the
   program runs: how long the helper takes to return, the most program
   processes (tervax and tervax-open) alive at one moment, and the time
   until every file is locked.

Everything runs in a temporary home (XDG folders of its own), offscreen.
usage: selection_bench.py BUILD_DIR [--items N] [--selection M]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "bench pass"


def program_processes(names):
    count = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        # The helper is a shell script: its name is the script argument.
        if any(os.path.basename(a.decode(errors="replace")) in names for a in argv[:2] if a):
            count += 1
    return count


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                fields[key] = int(value.split()[0]) / 1024.0
    return fields


def wait_for(condition, limit=600.0, step=0.02):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise SystemExit("timed out")
        time.sleep(step)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--selection", type=int, default=10000)
    args = parser.parse_args()
    tervax = os.path.abspath(os.path.join(args.build, "gui", "tervax"))
    cli = os.path.abspath(os.path.join(args.build, "cli", "tervax-cli"))
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

    top = tempfile.mkdtemp(prefix="tervax-bench-selection-")
    env = dict(os.environ, HOME=f"{top}/home", XDG_CONFIG_HOME=f"{top}/config", XDG_DATA_HOME=f"{top}/data",
               XDG_RUNTIME_DIR=f"{top}/runtime", XDG_CONFIG_DIRS=f"{top}/etc", QT_QPA_PLATFORM="offscreen")
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    first = None
    try:
        subprocess.run([cli, "passwd"], input=f"{PASSWORD}\n{PASSWORD}\n", text=True, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        # The store: half plain files, half archives only.
        items = os.path.join(top, "items")
        os.makedirs(items)
        lines = ["<FILES>"]
        for i in range(args.items):
            plain = os.path.join(items, f"item{i:06d}.txt")
            with open(plain + (".____dwl" if i % 2 else ""), "wb") as f:
                f.write(b"x")
            lines.append(f'<FILE PATH="{plain}" LOCK="{0 if i % 2 else 1}"></FILE>')
        lines.append("</FILES>")
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "Kelmora"), exist_ok=True)
        with open(os.path.join(env["XDG_DATA_HOME"], "Kelmora", "dataTVS.dat"), "w") as f:
            f.write("\n".join(lines))
        probe = os.path.join(top, "probe.txt")
        with open(probe, "w") as f:
            f.write("probe")

        read_end, write_end = os.pipe()
        os.write(write_end, f"{PASSWORD}\n".encode())
        os.close(write_end)
        start = time.monotonic()
        first = subprocess.Popen([tervax], env=dict(env, TERVAX_PASSWORD_FD=str(read_end)), pass_fds=(read_end,),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(read_end)
        wait_for(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], "")) and any(
            n.endswith(".sock") for n in os.listdir(env["XDG_RUNTIME_DIR"])), step=0.005)
        subprocess.run([tervax, f"-path:{probe}"], env=env, check=True)
        wait_for(lambda: os.path.exists(probe + ".____dwl") and not os.path.exists(probe), step=0.005)
        usable = time.monotonic() - start
        mem = memory(first.pid)

        # The selection, through the helper the desktop runs.
        helper = os.path.join(top, "bin", "tervax-open")
        os.makedirs(os.path.dirname(helper))
        shutil.copy(os.path.join(source, "resources", "desktop", "tervax-open"), helper)
        os.symlink(tervax, os.path.join(top, "bin", "tervax"))
        chosen = os.path.join(top, "chosen")
        os.makedirs(chosen)
        files = []
        for i in range(args.selection):
            files.append(os.path.join(chosen, f"file{i:05d}.txt"))
            with open(files[-1], "w") as f:
                f.write(f"selected {i}\n")
        most = [0, 0]  # tervax copies; the helper's shells
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                most[0] = max(most[0], program_processes({"tervax"}))
                most[1] = max(most[1], program_processes({"tervax-open"}))
                time.sleep(0.01)

        sampler = threading.Thread(target=sample)
        sampler.start()
        start = time.monotonic()
        subprocess.run([helper] + files, env=env, check=True)
        returned = time.monotonic() - start
        wait_for(lambda: all(os.path.exists(p + ".____dwl") for p in files), step=0.2)
        done = time.monotonic() - start
        stop.set()
        sampler.join()
        left = sum(1 for p in files if os.path.exists(p))

        print(f"store of {args.items} items, half locked:")
        print(f"  start to first job run:     {usable:.2f} s (target <= 2 s: {usable / 2.0:.2f} of it)")
        print(f"  memory then:                {mem.get('VmRSS', 0):.0f} MiB now, {mem.get('VmHWM', 0):.0f} MiB peak "
              f"(target <= 200 MiB: {mem.get('VmHWM', 0) / 200.0:.2f} of it)")
        print(f"selection of {args.selection} files through tervax-open:")
        print(f"  helper returned after:      {returned:.2f} s (target <= 1 s: {returned:.2f} of it)")
        print(f"  most program processes:     {most[0]} tervax at once, the running one included (target <= 2); "
              f"the helper's shell {most[1]}")
        print(f"  all locked after:           {done:.1f} s ({left} plain files left)")
    finally:
        if first and first.poll() is None:
            first.terminate()
            try:
                first.wait(timeout=600)
            except subprocess.TimeoutExpired:
                first.kill()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
