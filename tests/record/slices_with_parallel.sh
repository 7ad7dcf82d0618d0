#!/usr/bin/env bash
# Runs the recipe (docs/speed.md) for a flight rendered in slices with GNU parallel,
# as it stands but for a shorter flight, twice in a row in one folder, as a
# user types it after tools/run.sh: the recorder is not on the PATH, only in
# the clone's build folder.  Checks that the joined PNG files are those of one
# whole run, byte for byte, that the joined video has every frame, that the
# second run starts afresh, and that a failing slice stops the recipe before
# the join.
# Usage: slices_with_parallel.sh docs/speed.md PATH/TO/quillmere-record [CLONE]
#   CLONE: a clone in which tools/run.sh has built the recorder; without it,
#   a folder that looks like one, its recorder a link to the one given.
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

clone=${3:-}
if [ -z "$clone" ]; then
  clone=$work/clone
  mkdir -p "$clone/build/release/tools"
  ln -s "$recorder" "$clone/build/release/tools/quillmere-record"
fi
# A PATH without any quillmere-record, as on a machine without the package.
path=
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [ -x "$d/quillmere-record" ] || path=${path:+$path:}$d
done

recipe() { (cd "$1" && PATH=$path bash "$work/recipe.sh" </dev/null); }

"$recorder" --seed 5 --ticks 60 --scale 2 --png "$work/whole" >/dev/null
whole=$(ls "$work/whole" | wc -l)
[ "$whole" -eq 62 ] || fail "the whole run made $whole pictures, not 62"

check_run() {
  local out=$clone/flight-5
  diff -r "$work/whole" "$out/frames" >/dev/null || fail "$1: the joined PNG files differ from those of one run"
  [ "$(ls "$out" | grep -c '^slice-.*\.mp4$')" -eq 4 ] || fail "$1: not four video slices: $(ls "$out")"
  read -r frames size rate <<<"$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 "$out/flight.mp4" |
    awk -F, '{ print $4, $1 "x" $2, $3 }')"
  [ "$frames" = 62 ] && [ "$size" = 640x480 ] && [ "$rate" = 25/1 ] ||
    fail "$1: the joined video has $frames frames of $size at $rate, not 62 of 640x480 at 25/1"
}

recipe "$clone" >"$work/first.txt" 2>&1 || { cat "$work/first.txt"; fail "the recipe failed"; }
check_run "the first run"
# Run again in the same folder, it starts afresh: a picture left from
# another flight goes too.
cp "$work/whole/frame-000000.png" "$clone/flight-5/frames/frame-009999.png"
recipe "$clone" >"$work/second.txt" 2>&1 || { cat "$work/second.txt"; fail "the recipe failed when run again"; }
check_run "the run again"
grep -qx 'flight-5: 62 pictures in frames/, and flight.mp4' "$work/second.txt" ||
  fail "the recipe's last line is not its summary: $(tail -1 "$work/second.txt")"

# Without a recorder it says so and makes nothing; a slice that fails stops
# it before the join.
mkdir "$work/bare"
if recipe "$work/bare" >"$work/bare.txt" 2>&1; then fail "the recipe without a recorder succeeded"; fi
grep -q 'no quillmere-record at .*: run tools/run.sh first' "$work/bare.txt" ||
  fail "without a recorder: $(cat "$work/bare.txt")"
[ -z "$(ls "$work/bare")" ] || fail "without a recorder the recipe left $(ls "$work/bare")"
mkdir -p "$work/broken/build/release/tools"
cat >"$work/broken/build/release/tools/quillmere-record" <<END
#!/bin/sh
case " \$* " in *" --frames 30-"*) echo "quillmere-record: this slice fails" >&2; exit 1 ;; esac
exec "$recorder" "\$@"
END
chmod +x "$work/broken/build/release/tools/quillmere-record"
if recipe "$work/broken" >"$work/broken.txt" 2>&1; then fail "the recipe with a failing slice succeeded"; fi
grep -q 'this slice fails' "$work/broken.txt" || fail "a failing slice: $(cat "$work/broken.txt")"
[ ! -e "$work/broken/flight-5/flight.mp4" ] || fail "a failing slice did not stop the recipe before the join"
echo "slices_with_parallel: 4 slices into one folder, twice, 62 PNG files as one run's, a video of 62 frames"
