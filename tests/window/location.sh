#!/bin/bash
# The explorer opened at a location (--at) typed with 300 digits, 1e-250
# wide: its first picture is the recorder's first frame there, pixel for
# pixel, in deep mode without --deep; at Q it saves the location
# (--save-location) and prints it, and the recorder opens that file on the
# explorer's last picture; its saved flight starts at the location.
explorer=${1:?usage: location.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
recorder=${2:?usage: location.sh PATH-TO-QUILLMERE PATH-TO-QUILLMERE-RECORD}
. "$(dirname "$0")/lib.sh"

# The boundary fixture's centre, 300 digits of each part (tests/record/locations.py).
location=$(python3 -c "import sys; sys.argv = ['x']; sys.path.insert(0, '$(dirname "$0")/../record'); import locations; print(locations.DEEP300)") ||
    fail "cannot make the 300-digit location"
seed=77
recorder_frame recorder_first --at --seed "$seed" --at "$location"

start_xvfb 320x240

echo "case: --at shows the recorder's first frame of the location"
saved="$work/saved location.txt"
start_explorer --seed "$seed" --at "$location" --save-location "$saved"
wait_for_first_frame
shot first
expect_same first recorder_first "the first picture"

echo "case: at Q the location is saved and printed, and the recorder reopens the last picture"
# The manual autopilot's first target takes its orbit up four frames later:
# from then on the picture stands.
settle 8
shot last
keys q
expect_exit 0
[ -f "$saved" ] || fail "no location saved at Q"
grep -q '^saved location: -0\.74498201497581438192014852785121614231132525343271' "$work/stdout.txt" ||
    fail "no saved location on standard output: $(cat "$work/stdout.txt")"
note "$(grep '^width\|^passes' "$saved" | tr '\n' ' ')"
recorder_frame reopened "--at the saved file" --at "$saved"
expect_same reopened last "the saved location's first frame"

echo "case: the saved flight starts at the location"
[ "$(sed -n 2p "$flight_log")" = "at $location" ] || fail "no 'at' line after the heading of $flight_log"
echo "ok"
