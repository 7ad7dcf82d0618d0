#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that quillmere needs to build, run and
# test, and only those that are missing.  Uses sudo when not run as root.
set -euo pipefail

# Beside each line, what needs it.  A fresh Debian lacks most of these.
packages=(
  build-essential cmake pkg-config              # the build (binutils' objdump: the no-fused-multiply test)
  libsdl2-dev libx11-dev libpng-dev             # the explorer, the X11 test helper close_window, the recorder's PNGs
  xfonts-base                                   # the X core fonts that SDL's message boxes draw with under X11
  libgtest-dev libgmock-dev libbenchmark-dev    # unit tests, quillmere-bench
  libmpfr-dev                                   # deep views and --deep: the reference orbit, the deep view, the direct counts (MPFR, with GMP)
  clang libclang-rt-dev                         # the fuzz stage (libFuzzer)
  xvfb xdotool                                  # window tests: an X server of their own, real keys and clicks
  x11-apps x11-utils x11-xserver-utils          # xwd and xlogo; xwininfo and xdpyinfo; xset (NumLock state)
  imagemagick python3 desktop-file-utils        # convert and compare; the recorder's tests and manual pages; the desktop entry's check
  ffmpeg parallel                               # the recorder's --video; flights rendered in slices (their test)
  emscripten chromium                           # the web page: its build (emcc; node for its tests), headless Chromium
  llvm-14                                       # emscripten's LLVM: llvm-objdump-14, the check of the page's SIMD loops
  dpkg-dev autoconf automake libtool            # the page's GMP and MPFR: apt-get source, and autoreconf as Debian's builds run it
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# tools/web.sh builds the page's GMP and MPFR from Debian's source packages
# (apt-get source), which apt finds only where its sources list deb-src: where
# none does, the distribution's own entries are listed once more as deb-src.
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for own in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/ubuntu.sources; do
    if [ -f "$own" ]; then
      echo "quillmere: adding deb-src entries to apt (as $own lists deb)" >&2
      sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$own" |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quillmere-deb-src.sources >/dev/null
      break
    fi
  done
  if [ ! -f /etc/apt/sources.list.d/quillmere-deb-src.sources ] && [ -f /etc/apt/sources.list ]; then
    echo "quillmere: adding deb-src lines to apt (as /etc/apt/sources.list lists deb)" >&2
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quillmere-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "quillmere: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
