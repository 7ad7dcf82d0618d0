#!/bin/bash
# The explorer with --deep, started at a view (the autopilot off, so that
# every picture stands still until a key moves it): its first picture is the
# deep recorder's, pixel for pixel; the keys (pan, zoom, scheme, marker,
# Julia mode on and off, escape test) change the picture, and the autopilot
# flies the deep view; its saved flight carries the deep line, and the
# replay of that flight ends with the explorer's last picture.
explorer=${1:?usage: deep.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
recorder=${2:?usage: deep.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
. "$(dirname "$0")/lib.sh"

view=-0.7453,-0.7433,0.1127,0.1142
seed=31
"$recorder" --deep --seed "$seed" --ticks 0 --view "$view" --png "$work/recorded" >"$work/recorder.log" 2>&1 ||
    fail "the recorder failed with --deep: $(cat "$work/recorder.log")"
cp "$work/recorded/frame-000000.png" "$(png recorder_first)"

start_xvfb 320x240

echo "case: --deep shows the deep recorder's first frame of the view"
start_explorer --deep --seed "$seed" --view "$view"
expect_picture_when_mapped
wait_for_first_frame
expect_same first recorder_first "the first picture"

echo "case: the keys work on the deep view"
timeout 10 xdotool mousemove 160 120 || fail "xdotool mousemove failed"
keys z Left
settle
shot moved
expect_different moved first "Z and Left move the deep view"
keys c t
settle
shot coloured
expect_different coloured moved "C and T change the colours and mark the targets"
keys f
settle
shot julia
expect_different julia coloured "F shows the Julia image"
keys f s
settle
shot back
expect_different back julia "F again leaves the Julia image"

echo "case: the autopilot flies the deep view"
keys space
wait_for_change back flying "the autopilot is on"
keys space
# The target chosen while the autopilot was on started an orbit that is
# taken up four frames later and may change the pass limit: the last picture
# is taken once that frame has come, and must then stand still.
settle 6
shot last
settle
shot last_again
expect_same last_again last "the picture once the autopilot is off"
keys q
expect_exit 0
grep -q '^deep 1e-10000$' "$flight_log" || fail "no deep line in $flight_log"

echo "case: the saved deep flight replays to the last picture"
command=$(head -1 "$flight_log")
command=${command#*; replay: }
(cd "$work" && bash -c "$command" >"$work/replay.log" 2>&1) || fail "the replay failed: $command: $(cat "$work/replay.log")"
folder="${flight_log%.txt}-frames"
last=$(ls "$folder" | sort | tail -1)
[ -n "$last" ] || fail "the replay wrote no picture"
cp "$folder/$last" "$(png replay_last)"
expect_same replay_last last "the replay's last picture ($last)"
echo "ok"
