#!/bin/bash
# The explorer killed in the middle of a flight (SIGKILL: no shut-down, no
# closing line): its --save-flight file as the kill left it replays in the
# recorder to the explorer's last tick, with every input it took.
explorer=${1:?usage: killed_flight.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
recorder=${2:?usage: killed_flight.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
. "$(dirname "$0")/lib.sh"

start_xvfb 320x240
start_explorer --seed 77
wait_for_first_frame
settle 3
keys c
settle 3
timeout 10 xdotool mousemove 100 80 click 1 || fail "xdotool click failed"
settle 3
keys space
settle 3
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=
ran=$(frames_run timer)

echo "case: the file as the kill left it"
last=$(tail -n 1 "$flight_log")
note "ran $ran ticks; the file ends in '$last'"
grep -q '^# ran' "$flight_log" && fail "a closing comment, though the explorer never closed the file"
[[ "$last" =~ ^ticks\ ([0-9]+)$ ]] || fail "the file does not end in its length: '$last'"
length=${BASH_REMATCH[1]}
# The log counts a tick as it is dispatched, the frame-times file once its
# frame is shown: the kill may fall between.
[ "$length" -ge "$ran" ] && [ "$length" -le $((ran + 1)) ] || fail "length $length for $ran ticks run"
for input in 'key C' 'click 100 80' 'key Space'; do
    grep -q "^[0-9]* $input\$" "$flight_log" || fail "'$input' is not in the file"
done

echo "case: its replay"
"$recorder" --seed 77 --script "$flight_log" --trace - >"$work/trace.jsonl" 2>"$work/recorder.txt" ||
    fail "the replay failed: $(cat "$work/recorder.txt")"
flown=$(grep -c '"cause":"tick"' "$work/trace.jsonl")
[ "$flown" = "$length" ] || fail "the replay flew $flown ticks, not $length"
[ "$(grep -c '"cause":"key"' "$work/trace.jsonl")" = 2 ] || fail "the replay did not run both keys' frames"
[ "$(grep -c '"cause":"click"' "$work/trace.jsonl")" = 1 ] || fail "the replay did not run the click's frame"
# Space stopped the autopilot: the replay ends with it off, as the explorer was.
tail -n 1 "$work/trace.jsonl" | grep -q '"autopilot_on":0' || fail "the replay's last frame has the autopilot on"
echo "ok"
