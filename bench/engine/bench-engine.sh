#!/usr/bin/env bash
# Locks and unlocks generated trees with tervax-cli and, in the same run,
# packs and unpacks them with zip -r -1 -e / unzip; prints times and ratios.
# usage: bench-engine.sh PATH/TO/tervax-cli [small-file-count]
set -euo pipefail

cli=${1:?usage: bench-engine.sh PATH/TO/tervax-cli [small-file-count]}
count=${2:-50000}
password=Rxpe4083QWZN71ku905HTB6
root=$(mktemp -d "${TMPDIR:-/tmp}/tervax-bench.XXXXXX")
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT

# Settings and runtime files of this run only.
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'benchpass\nbenchpass\n' | "$cli" passwd

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }

generate() {
    local kind=$1 dir=$2
    mkdir -p "$dir"
    if [ "$kind" = large ]; then
        for i in 1 2 3; do
            head -c $((48 << 20)) /dev/urandom | base64 >"$dir/large$i.txt"
        done
    else
        python3 - "$dir" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    sub = os.path.join(root, "d%03d" % (i // 500))
    if i % 500 == 0:
        os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%05d.txt" % i), "w") as f:
        f.write(("line %d of a small file\n" % i) * (1 + i % 20))
PY
    fi
}

run_case() {
    local kind=$1 work=$root/$1
    mkdir -p "$work/ours" "$work/peer"
    generate "$kind" "$work/ours/item"
    cp -a "$work/ours/item" "$work/peer/item"
    sync

    local t0 t1 t2 t3
    t0=$(now); echo benchpass | "$cli" --password-stdin lock "$work/ours/item" >/dev/null; t1=$(now)
    (cd "$work/peer" && zip -q -r -1 -e -P "$password" item.zip item && rm -rf item); t2=$(now)
    local lockOurs lockPeer
    lockOurs=$(elapsed "$t0" "$t1"); lockPeer=$(elapsed "$t1" "$t2")

    t0=$(now); echo benchpass | "$cli" --password-stdin unlock "$work/ours/item" >/dev/null; t1=$(now)
    (cd "$work/peer" && unzip -q -P "$password" item.zip && rm -f item.zip); t2=$(now)
    local unlockOurs unlockPeer
    unlockOurs=$(elapsed "$t0" "$t1"); unlockPeer=$(elapsed "$t1" "$t2")

    printf '%-6s lock:   tervax-cli %7.2fs   zip -r -1 -e %7.2fs   ratio %5.2f\n' "$kind" "$lockOurs" "$lockPeer" \
        "$(ratio "$lockOurs" "$lockPeer")"
    printf '%-6s unlock: tervax-cli %7.2fs   unzip -P     %7.2fs   ratio %5.2f\n' "$kind" "$unlockOurs" "$unlockPeer" \
        "$(ratio "$unlockOurs" "$unlockPeer")"
    rm -rf "$work"
}

echo "tervax-cli against zip/unzip (ratio > 1: tervax-cli is slower; it also verifies and syncs)"
run_case large
run_case small
