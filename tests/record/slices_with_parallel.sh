#!/usr/bin/env bash
# Runs the README's recipe for a flight rendered in slices with GNU parallel,
# as it stands but for a shorter flight, and checks that the joined PNG files
# are those of one whole run, byte for byte, and that the joined video has
# every frame.
# Usage: slices_with_parallel.sh README.md PATH/TO/quillmere-record
set -euo pipefail
readme=$1
recorder=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fail() { echo "slices_with_parallel: $*" >&2; exit 1; }
for tool in parallel ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The block between the markers, without its fence; its first line holds the
# settings, which the test makes smaller.
awk '/<!-- slices: begin -->/ { on = 1; next } /<!-- slices: end -->/ { on = 0 } on && !/^```/' "$readme" \
  > "$work/recipe.sh"
head -1 "$work/recipe.sh" | grep -q '^seed=.* ticks=.* scale=.* slices=4$' || fail "the recipe's first line is not its settings"
sed -i '1s/.*/seed=5 ticks=60 scale=2 slices=4/' "$work/recipe.sh"

mkdir "$work/bin" "$work/run"
ln -s "$recorder" "$work/bin/quillmere-record"
(cd "$work/run" && PATH="$work/bin:$PATH" bash -euo pipefail "$work/recipe.sh") || fail "the recipe failed"

"$recorder" --seed 5 --ticks 60 --scale 2 --png "$work/whole" >/dev/null
whole=$(ls "$work/whole" | wc -l)
[ "$whole" -eq 62 ] || fail "the whole run made $whole pictures, not 62"
diff -r "$work/whole" "$work/run/frames" >/dev/null || fail "the joined PNG files differ from those of one run"
[ "$(ls "$work/run" | grep -c '^slice-')" -eq 4 ] || fail "not four video slices: $(ls "$work/run")"

read -r frames size rate <<<"$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 "$work/run/flight.mp4" |
  awk -F, '{ print $4, $1 "x" $2, $3 }')"
[ "$frames" = 62 ] && [ "$size" = 640x480 ] && [ "$rate" = 25/1 ] ||
  fail "the joined video has $frames frames of $size at $rate, not 62 of 640x480 at 25/1"
echo "slices_with_parallel: 4 slices, 62 PNG files as one run's, a video of 62 frames"
