#!/bin/sh
# Installs the build into a DESTDIR and checks that the programs, the desktop
# entry and its icon land where a Linux desktop's menu finds them.
# Usage: install_into_destdir.sh BUILD_DIR HAS_EXPLORER(0|1)
set -eu
build=$1
explorer=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install_into_destdir: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"
root="$stage/usr"

[ -x "$root/bin/quillmere-record" ] || fail "no bin/quillmere-record"
"$root/bin/quillmere-record" --help | grep -q -- '--script' || fail "the installed recorder does not run"
"$root/bin/quillmere-record" --seed 1 --ticks 2 --trace - | grep -c '"seq"' | grep -qx 4 ||
  fail "the installed recorder does not fly"

if [ "$explorer" = 1 ]; then
  [ -x "$root/bin/quillmere" ] || fail "no bin/quillmere"
  "$root/bin/quillmere" --help | grep -q -- '--save-flight' || fail "the installed explorer does not run"
  entry="$root/share/applications/quillmere.desktop"
  [ -f "$entry" ] || fail "no share/applications/quillmere.desktop"
  grep -qx '\[Desktop Entry\]' "$entry" || fail "the desktop entry has no [Desktop Entry] group"
  grep -qx 'Type=Application' "$entry" || fail "the desktop entry is not an application"
  grep -qx 'Exec=quillmere' "$entry" || fail "the desktop entry does not start quillmere"
  grep -qx 'Icon=quillmere' "$entry" || fail "the desktop entry names no icon"
  icon="$root/share/icons/hicolor/256x256/apps/quillmere.png"
  [ -f "$icon" ] || fail "no icon at share/icons/hicolor/256x256/apps/quillmere.png"
  # A PNG of 256 x 256: the signature, then IHDR's width and height.
  [ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" = "89504e470d0a1a0a0000000d4948445200000100""00000100" ] ||
    fail "the icon is not a 256 x 256 PNG"
  # Not a word from the validator: its hints (such as two main categories,
  # which list the program twice in some menus) count as faults here.
  command -v desktop-file-validate >/dev/null 2>&1 ||
    fail "desktop-file-validate is missing (tools/install-deps.sh installs desktop-file-utils)"
  said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the entry: $said"
  [ -z "$said" ] || fail "desktop-file-validate: $said"
fi
echo "install_into_destdir: installed into $stage/usr"
