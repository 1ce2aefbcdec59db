#!/usr/bin/env bash
# install_test.sh BUILD SOURCE PROGRAMS
# Installs the build into a temporary prefix and checks every file; the
# desktop files must pass desktop-file-validate, the AppStream metadata
# appstreamcli validate, the manual pages man's own checks, the icons must
# have their sizes, the completion must complete, the MIME type must be found
# by xdg-mime, and xdg-open must hand a locked item to the program. Running
# as root with dpkg, the Debian package is then built, checked by lintian
# (no errors; its warnings are printed), installed, checked and removed.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
IFS=',' read -r -a programs <<< "${3:-}"

failures=0
passed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
same() { [ "$1" = "$2" ] || { echo "  expected: $2" >&2; echo "  actual:   $1" >&2; return 1; }; }
valid_desktop() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) && ! grep -q error <<< "$out" || { echo "$out" >&2; return 1; }
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tervax-install-XXXXXX")
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT

# A desktop-less session of its own, as a fresh machine has.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_DIRS="$tmp/etc-xdg" XDG_RUNTIME_DIR="$tmp/runtime" DISPLAY=:0
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# ---- cmake --install into a prefix -------------------------------------
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

icon_sizes=(16 22 24 32 48 64 128 256)
expected=(
  ./bin/tervax-open
  ./share/applications/tervax-locked-item.desktop
  ./share/applications/com.kelmora.tervax.desktop
  ./share/bash-completion/completions/tervax-cli
  ./share/doc/tervax/changelog.gz
  ./share/doc/tervax/copyright
  ./share/icons/hicolor/scalable/apps/tervax.svg
  ./share/icons/hicolor/scalable/mimetypes/application-x-tervax-locked.svg
  ./share/man/man1/tervax-open.1.gz
  ./share/metainfo/com.kelmora.tervax.metainfo.xml
  ./share/mime/packages/tervax-locked-item.xml
  ./share/doc/tervax/tervax-help.html
  ./share/doc-base/tervax
)
for p in "${programs[@]}"; do
  [ -n "$p" ] && expected+=("./bin/$p" "./share/man/man1/$p.1.gz")
done
gui=0
for p in "${programs[@]}"; do [ "$p" = tervax ] && gui=1; done
if [ "$gui" = 1 ]; then
  for size in "${icon_sizes[@]}"; do expected+=("./share/icons/hicolor/${size}x${size}/apps/tervax.png"); done
fi
check "installed files" same "$(cd "$prefix" && find . \( -type f -o -type l \) | LC_ALL=C sort)" \
  "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)"
for p in "${programs[@]}" tervax-open; do
  [ -n "$p" ] && check "bin/$p is executable" test -x "$prefix/bin/$p"
done
check "help page" cmp -s "$prefix/share/doc/tervax/tervax-help.html" "$source/resources/tervax-help.html"
check "program icon" cmp -s "$prefix/share/icons/hicolor/scalable/apps/tervax.svg" "$source/resources/icons/program.svg"
check "locked-item type icon" cmp -s "$prefix/share/icons/hicolor/scalable/mimetypes/application-x-tervax-locked.svg" \
  "$source/resources/icons/program.svg"
for f in "$prefix"/share/applications/*.desktop; do
  check "desktop-file-validate $(basename "$f")" valid_desktop "$f"
done
check "MIME package is XML" xmllint --noout "$prefix/share/mime/packages/tervax-locked-item.xml"
check "appstreamcli validate" appstreamcli validate --no-net --pedantic \
  "$prefix/share/metainfo/com.kelmora.tervax.metainfo.xml"
check "AppStream release is the built version" grep -q "<release version=\"$(cd "$build" && \
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)\"" \
  "$prefix/share/metainfo/com.kelmora.tervax.metainfo.xml"

# Icons: a PNG of each size the hicolor theme has a folder for.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"; }
if [ "$gui" = 1 ]; then
  for size in "${icon_sizes[@]}"; do
    check "icon ${size}x${size}" same "$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/tervax.png")" "${size}x${size}"
  done
fi

# Manual pages: compressed without a time stamp, and clean under man's checks.
valid_man() {
  local out
  gzip -t "$1" || return 1
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || return 1
  [ -z "$out" ] || { echo "$out" >&2; return 1; }
}
for p in "${programs[@]}" tervax-open; do
  [ -n "$p" ] && check "man page of $p" valid_man "$prefix/share/man/man1/$p.1.gz"
done

# The help, the manual page and the completion know the same commands.
if [ -x "$prefix/bin/tervax-cli" ]; then
  help=$("$prefix/bin/tervax-cli" --help)
  check "--version" grep -q "^tervax-cli (Tervax Security) [0-9]" <<< "$("$prefix/bin/tervax-cli" --version)"
  commands=$(sed -n 's/^  \(\[[^]]*\] \)*\([a-z][a-z-]*\)\( .*\)\{0,1\}$/\2/p' <<< "$help" | sort -u)
  check "--help lists commands" test -n "$commands"
  completes() {  # completes WORDS...: what the completion offers for the last word
    bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null
             source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _tervax_cli tervax-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
             printf "%s\n" "${COMPREPLY[@]}"' "$prefix/share/bash-completion/completions/tervax-cli" "$@"
  }
  offered=$(completes tervax-cli "" | sort -u)
  for c in $commands; do
    check "completion offers $c" grep -qx "$c" <<< "$offered"
    check "manual page describes $c" bash -c 'zcat "$0" | grep -q "^\.B[I]* $1"' \
      "$prefix/share/man/man1/tervax-cli.1.gz" "$c"
  done
  check "completion offers options" grep -qx -- --password-stdin <<< "$(completes tervax-cli --p)"
  mkdir -p "$tmp/comp/folder" && : > "$tmp/comp/file.txt"
  check "completion offers paths" same "$(cd "$tmp/comp" && completes tervax-cli lock f | sort)" "$(printf 'file.txt\nfolder')"
fi

# The prefix as the desktop's data folder.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1
update-desktop-database "$prefix/share/applications" >/dev/null 2>&1
item="$tmp/Data/My Secret.____dwl"
mkdir -p "$(dirname "$item")" && printf 'PK' > "$item"
check "xdg-mime filetype" same "$(XDG_DATA_DIRS="$prefix/share" xdg-mime query filetype "$item")" application/x-tervax-locked
check "locked items are ZIP archives to the MIME database" grep -qx "application/x-tervax-locked application/zip" \
  "$prefix/share/mime/subclasses"
check "xdg-mime default" same "$(XDG_DATA_DIRS="$prefix/share" xdg-mime query default application/x-tervax-locked)" \
  tervax-locked-item.desktop

# xdg-open runs the installed tervax-open, which starts the program (here a
# stand-in beside it that records its arguments) with -path: and the file.
fake="$tmp/fakebin"
mkdir -p "$fake"
cp "$prefix/bin/tervax-open" "$fake/"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/record.tmp" && mv "%s/record.tmp" "%s/record"\n' "$tmp" "$tmp" "$tmp" > "$fake/tervax"
chmod +x "$fake/tervax"
PATH="$fake:$PATH" XDG_DATA_DIRS="$prefix/share" xdg-open "$item" >/dev/null 2>&1 || true
for _ in $(seq 50); do [ -f "$tmp/record" ] && break; sleep 0.1; done
check "xdg-open hands the file to the program" same "$(cat "$tmp/record" 2>/dev/null)" "-path:$item"

# ---- the Debian package --------------------------------------------------
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v cpack >/dev/null; then
  echo "Debian package: skipped (needs root, dpkg and cpack)"
elif dpkg-query -W -f='${Status}' tervax 2>/dev/null | grep -q 'install ok installed'; then
  echo "Debian package: skipped (a tervax package is installed on this machine)"
else
  # One package test on the machine at a time (dpkg has one lock).
  exec 9>"/tmp/tervax-package-test.lock"
  flock 9
  if (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >"$tmp/cpack.log" 2>&1); then
    deb=$(ls "$tmp"/deb/*.deb)
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    if command -v lintian >/dev/null; then
      lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
      [ -n "$lint" ] && printf 'lintian:\n%s\n' "$lint"
      check "lintian finds no errors" test -z "$(grep '^E:' <<< "$lint")"
    fi
    for f in "${expected[@]}"; do
      check "package holds /usr/${f#./}" grep -qx "./usr/${f#./}" <<< "$listing"
    done
    # Stripped as Debian strips: no symbols, no compiler notes (.comment).
    mkdir -p "$tmp/unpacked" && dpkg-deb -x "$deb" "$tmp/unpacked"
    for p in "${programs[@]}"; do
      [ -n "$p" ] && check "/usr/bin/$p has no .comment section" \
        bash -c '! readelf -S -W "$0" | grep -q "\.comment"' "$tmp/unpacked/usr/bin/$p"
    done
    installed=0
    remove() { [ "$installed" = 1 ] && dpkg -r tervax >/dev/null 2>&1; installed=0; }
    trap 'remove; cleanup' EXIT
    if dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then
      installed=1
      passed=$((passed + 1))
      unset XDG_DATA_DIRS
      for p in "${programs[@]}" tervax-open; do
        [ -n "$p" ] && check "/usr/bin/$p installed" test -x "/usr/bin/$p"
      done
      check "installed: xdg-mime filetype" same "$(xdg-mime query filetype "$item")" application/x-tervax-locked
      check "installed: xdg-mime default" same "$(xdg-mime query default application/x-tervax-locked)" \
        tervax-locked-item.desktop
      remove
      check "dpkg -r removes the files" test ! -e /usr/bin/tervax-open
      check "dpkg -r removes the MIME type" test ! -e /usr/share/mime/packages/tervax-locked-item.xml
      check "removed: type gone" test "$(xdg-mime query filetype "$item")" != application/x-tervax-locked
    else
      cat "$tmp/dpkg.log" >&2
      check "dpkg -i" false
    fi
  else
    cat "$tmp/cpack.log" >&2
    check "cpack builds the package" false
  fi
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
