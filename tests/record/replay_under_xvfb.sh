#!/usr/bin/env bash
# Flies the real explorer under Xvfb with --save-flight (a path relative to
# its folder, with a space in it), screenshots the picture just before Q, and
# replays the saved flight with the command on its first line, as it stands,
# from another folder: the replay flies every tick the explorer ran, and its
# last picture must be the screenshot, pixel for pixel.
#
# Usage: replay_under_xvfb.sh PATH/TO/quillmere PATH/TO/quillmere-record
set -euo pipefail
explorer=$1
recorder=$2
work=$(mktemp -d)
flight="$work/the explorer's folder/flights/my flight.txt"
mkdir -p "${flight%/*}" "$work/elsewhere"
xvfb_pid=
explorer_pid=

cleanup() {
  if [ -n "$explorer_pid" ]; then kill "$explorer_pid" 2>/dev/null || true; wait "$explorer_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "replay_under_xvfb: $*" >&2
  for f in "$work"/xvfb.log "$work"/explorer.log "$flight"; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Waits for the command after it to succeed, at most QUILLMERE_WAIT_SECONDS
# (default 60: generous, for a loaded machine; a wait ends as soon as the
# command succeeds).
wait_limit=${QUILLMERE_WAIT_SECONDS:-60}
wait_for() {
  local deadline=$((SECONDS + wait_limit))
  until "$@"; do
    [ "$SECONDS" -le "$deadline" ] || return 1
    sleep 0.1
  done
}

# An X server of the picture's size (tests/support/xvfb.sh).
. "$(dirname "$0")/../support/xvfb.sh"
launch_xvfb 320x240 || fail "no display number from :90 to :499 could be had"

corner_pixel() { xwd -root -silent | convert xwd:- -crop 1x1+2+2 -depth 8 txt:- | tail -1; }
picture_shown() { corner_pixel | grep -qv '#000000'; }
explorer_running() { kill -0 "$explorer_pid" 2>/dev/null; }
explorer_gone() { ! explorer_running; }
# Timer ticks the explorer has run (its --frame-times file).
ticks_run() { grep -c ' timer$' "$work/times.txt" 2>/dev/null || true; }
# Waits until the explorer has run N more ticks: the inputs sent before are
# carried out (inputs come before the timer), and the autopilot flies on.
ticks() {
  local start
  start=$(ticks_run)
  wait_for ticks_since "$start" "$1" || fail "the explorer ran fewer than $1 ticks in $wait_limit s"
}
ticks_since() { explorer_running && [ $(($(ticks_run) - $1)) -ge "$2" ]; }

seed=31337
# Under AddressSanitizer the X and GL libraries leave allocations behind at
# exit that are not ours; the recorder keeps its leak check.
(
  cd "${flight%/flights/*}" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      exec "$explorer" --seed "$seed" --save-flight "flights/my flight.txt" --frame-times "$work/times.txt"
) >"$work/explorer.log" 2>&1 &
explorer_pid=$!
wait_for picture_shown || fail "the explorer showed no picture"

# Some of every kind of input while the autopilot flies a few ticks between
# them, then Space, so that the picture stands still for the screenshot.
xdotool mousemove 160 120
ticks 5
xdotool key c
ticks 3
xdotool mousemove 100 80 click 1
ticks 5
xdotool key f
ticks 3
xdotool key f
ticks 2
xdotool click 3
ticks 4
xdotool click 3
ticks 4
xdotool key space
ticks 2
xdotool key Left
xdotool key z
ticks 2
xdotool mousemove 200 100 click 1
ticks 2
xdotool key s
# S is the last input: once it is in the file it is being carried out, and
# with the autopilot off the picture then stands still.  Wait for three
# equal screenshots in a row.
wait_for grep -q ' key S$' "$flight" || fail "the S key never reached the explorer"
shoot() { xwd -root -silent | convert xwd:- -depth 8 "rgb:$1"; }
ticks 2
shoot "$work/shot.rgb"
same=0
deadline=$((SECONDS + wait_limit))
while [ "$same" -lt 2 ] && [ "$SECONDS" -le "$deadline" ]; do
  ticks 2
  shoot "$work/next.rgb"
  if cmp -s "$work/shot.rgb" "$work/next.rgb"; then same=$((same + 1)); else same=0; fi
  mv "$work/next.rgb" "$work/shot.rgb"
done
[ "$same" -ge 2 ] || fail "the picture did not stand still with the autopilot off"
explorer_running || fail "the explorer ended early"
xdotool key q
wait_for explorer_gone || fail "the explorer did not end on Q"
explorer_status=0
wait "$explorer_pid" || explorer_status=$?
explorer_pid=
[ "$explorer_status" -eq 0 ] || fail "the explorer exited with $explorer_status"

# The saved flight: the heading with the seed and the replay command, the
# inputs, and the flight's length at the end.
heading=$(head -1 "$flight")
echo "$heading" | grep -q "^# .*seed $seed.*; replay: $recorder --seed $seed --script .* --png " ||
  fail "no heading with the seed and a replay command that writes pictures: $heading"
grep -q '^[0-9]* key C$' "$flight" || fail "the C key was not saved"
grep -q '^[0-9]* click 100 80$' "$flight" || fail "the click was not saved"
grep -q '^[0-9]* rclick$' "$flight" || fail "the right button was not saved"
grep -q '^[0-9]* key Q$' "$flight" || fail "the Q key was not saved"
ran=$(sed -n 's/^# ran \([0-9]*\) ticks.*/\1/p' "$flight")
[ -n "$ran" ] || fail "no closing comment with the ticks the explorer ran"

# The heading's command as it stands (it names the recorder built beside the
# explorer, and the flight and the pictures' folder by absolute paths), run
# in another folder: the replay must fly every tick and end with the picture
# of the last input.
command=${heading#*; replay: }
folder="${flight%.txt}-frames"
(cd "$work/elsewhere" && bash -c "$command" >"$work/recorder.log" 2>&1) ||
  fail "the replay command failed: $command: $(cat "$work/recorder.log")"
last=$(ls "$folder" | sort | tail -1)
[ -n "$last" ] || fail "the replay command wrote no picture"
convert "$folder/$last" -depth 8 "rgb:$work/replay.rgb"
if ! cmp -s "$work/shot.rgb" "$work/replay.rgb"; then
  differ=$(compare -metric AE -size 320x240 -depth 8 "rgb:$work/shot.rgb" "rgb:$work/replay.rgb" null: 2>&1 || true)
  fail "the replay's last picture ($last) differs from the screenshot in $differ pixels"
fi
(cd "$work/elsewhere" && bash -c "${command%% --png *} --trace -" >"$work/trace.jsonl") ||
  fail "the traced replay failed"
flown=$(grep -c '"cause":"tick"' "$work/trace.jsonl" || true)
[ "$flown" = "$ran" ] || fail "the replay flew $flown ticks, the explorer $ran"
[ "$(wc -l <"$work/trace.jsonl")" -eq "$(ls "$folder" | wc -l)" ] || fail "not a picture for every traced frame"
echo "replay_under_xvfb: $last of the replay matches the screenshot ($(grep -c '^[0-9]' "$flight") inputs, $ran ticks)"
