#!/usr/bin/env bash
# Remakes the pictures of this folder and the explorer's icon with the
# recorder; every flight is fixed by its seed and script.
# Usage: docs/gallery/make-gallery.sh PATH/TO/quillmere-record
# (the icon also needs ImageMagick's convert)
set -euo pipefail
usage="usage: $0 PATH/TO/quillmere-record (after the quick start: build/release/tools/quillmere-record)"
if [ $# -ne 1 ]; then
  echo "$usage" >&2
  exit 2
fi
if [ ! -x "$1" ] || [ -d "$1" ]; then
  echo "make-gallery.sh: $1 is not a program; $usage" >&2
  exit 2
fi
recorder=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# frame SEED TICKS SCRIPT_TEXT SEQ NAME [SCALE]: flies, keeps presented frame
# SEQ as NAME, at 320 SCALE x 240 SCALE pixels.
frame() {
  printf '%b' "$3" >"$work/script.txt"
  rm -rf "$work/png"
  "$recorder" --seed "$1" --ticks "$2" --script "$work/script.txt" --png "$work/png" --every "$4" \
    --scale "${6:-1}" >/dev/null
  cp "$work/png/frame-$(printf %06d "$4").png" "$here/$5"
}

# The home view in every scheme: Space stops the autopilot, the right button
# asks for it back so that Esc's reset (which turns it on) is undone in the
# same frame, and the view stays home while C steps through the schemes.
home='1 key Space\n1 rclick\n1 key Esc\n1 key C\n1 key C\n1 key C\n1 key C\n1 key C\n'
for scheme in 0 1 2 3 4 5; do
  frame 3 1 "$home" $((3 + scheme)) "home-scheme-$scheme.png"
done
frame 6 1449 '' 1450 deep.png                       # pixel steps of 8e-8
frame 6 1399 '' 1400 deep-320x240.png               # pixel steps of 4.6e-7, and the same
frame 6 1399 '' 1400 deep-640x480.png 2             # view as the detail picture at K = 2
frame 3 60 '60 key F\n' 61 julia.png                # the Julia image of the view's centre
frame 3 30 '1 key T\n1 key C\n1 key C\n1 key C\n1 key C\n1 key C\n' 30 target-marker.png

# The icon: the middle 240 x 240 of the deep view, at 256 x 256.
convert "$here/deep.png" -gravity center -crop 240x240+0+0 +repage -resize 256x256 -strip \
  "$here/../../programs/explorer/quillmere.png"
