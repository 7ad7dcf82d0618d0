#!/bin/bash
# The explorer started at a view (--view): its first picture is the
# recorder's first frame of that view, pixel for pixel, and stands still with
# the autopilot off; its saved flight records the view, and the replay of
# that flight ends with the explorer's last picture.
explorer=${1:?usage: start_view.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
recorder=${2:?usage: start_view.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
. "$(dirname "$0")/lib.sh"

view=-0.7453,-0.7433,0.1127,0.1142
seed=77
recorder_frame recorder_first "--view $view" --seed "$seed" --view "$view"

start_xvfb 320x240

echo "case: --view shows the recorder's first frame of the view, and it stands still"
start_explorer --seed "$seed" --view "$view"
expect_picture_when_mapped
wait_for_first_frame
expect_same when_mapped recorder_first "the picture as the window was mapped"
expect_same first recorder_first "the first picture"
settle 3
shot later
expect_same later recorder_first "the autopilot is off: nothing moves the view"

echo "case: the saved flight starts at the view and replays to the last picture"
timeout 10 xdotool mousemove 160 120 || fail "xdotool mousemove failed"
keys z Left c
settle
shot moved
expect_different moved recorder_first "Z, Left and C change the picture"
keys q
expect_exit 0
[ "$(sed -n 2p "$flight_log" | cut -d' ' -f1)" = view ] || fail "no view line after the heading of $flight_log"
note "$(sed -n 2p "$flight_log")"
command=$(head -1 "$flight_log")
command=${command#*; replay: }
(cd "$work" && bash -c "$command" >"$work/replay.log" 2>&1) || fail "the replay failed: $command: $(cat "$work/replay.log")"
folder="${flight_log%.txt}-frames"
last=$(ls "$folder" | sort | tail -1)
[ -n "$last" ] || fail "the replay wrote no picture"
cp "$folder/$last" "$(png replay_last)"
expect_same replay_last moved "the replay's last picture ($last)"
cp "$folder/frame-000000.png" "$(png replay_first)"
expect_same replay_first recorder_first "the replay's first picture"
echo "ok"
