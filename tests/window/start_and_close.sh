#!/bin/bash
# The explorer on an X server of the picture's own size: the full-screen
# window maps 1:1 onto picture pixels.  It shows the home view, keeps
# flying, and ends with exit code 0 on Q and when its window is closed.
explorer=${1:?usage: start_and_close.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

start_xvfb 320x240

echo "case: the first frames, the flight, and Q"
start_explorer
expect_picture_when_mapped
wait_for_first_frame
line=$(window_line "$window_title")
note "window: $line"
[ "${line#* }" = "320x240+0+0" ] || fail "the window is '$line', expected 320x240+0+0 on a 320x240 screen"
# The outside of the home view in colour scheme 0; one glide step toward a
# target a tenth the size cannot bring the top-left corner near the set.
expect_pixel first 2 2 "24,20,4" "the home view's outside colour of scheme 0"
expect_pixel first 317 237 "24,20,4" "the home view's outside colour of scheme 0"
# The autopilot zooms: the picture keeps changing without any input.
settle 4
shot later
wait_for_change later later2 "the autopilot should keep the frames coming"
timeout 10 xdotool mousemove 160 120 || fail "xdotool mousemove failed"
keys q
expect_exit 0
shot after_q
[ "$(brightest after_q)" = 0 ] || fail "after Q the screen should be black: $(png after_q)"

echo "case: the window's close request"
start_explorer
wait_for_first_frame
id=$(window_id "$window_title")
[ -n "$id" ] || fail "no window named $window_title"
[ "$window_title" = DirectXquillmere ] || fail "the window is named '$window_title', not DirectXquillmere"
send_close_request "$id"
expect_exit 0

echo "case: the window destroyed from outside"
start_explorer
wait_for_first_frame
id=$(window_id "$window_title")
timeout 10 xdotool windowclose "$id" || fail "xdotool windowclose failed"
expect_exit 0

echo "ok"
