#!/bin/bash
# On an X server without the X core fonts (a minimal install, a Wayland-only
# desktop's X server) SDL cannot show the coordinates box.  The explorer
# says why on standard error, prints the box's text there instead, and
# flies on: no window named Coordinates, the keys still work, Q ends it
# with exit code 0.
explorer=${1:?usage: box_without_fonts.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

# The built-in font path holds only "fixed" and "cursor".
start_xvfb 320x240 -fp built-ins
start_explorer
wait_for_first_frame
timeout 10 xdotool mousemove 160 120 || fail "xdotool mousemove failed"

echo "case: D prints the box on standard error, with the reason"
keys d
# Once the box's text is on standard error, the box has been tried.
box_texts() { grep -c '^\[Coordinates\] x (' "$work/stderr.txt"; }
deadline=$((SECONDS + wait_limit))
until [ "$(box_texts)" -ge 1 ] || [ "$SECONDS" -gt "$deadline" ]; do sleep 0.1; done
settle
[ -z "$(window_line Coordinates)" ] || fail "a window named Coordinates appeared on a server without fonts"
kill -0 "$app_pid" 2>/dev/null || fail "the explorer ended after D"
reason=$(grep -c '^quillmere: cannot show a message box (SDL: .*xfonts-base' "$work/stderr.txt")
[ "$reason" = 1 ] || fail "standard error should name SDL's error and xfonts-base once, found $reason such lines"
[ "$(box_texts)" = 1 ] || fail "standard error should hold the box's text"
grep -q '^target x: (' "$work/stderr.txt" || fail "the box's text on standard error lacks the target"
note "$(head -n 1 "$work/stderr.txt")"
[ -n "$(no_box_reason "$work/stderr.txt")" ] || fail "the window tests would not find the reason in the explorer's standard error"

echo "case: the explorer flies on and takes keys"
shot after_d
wait_for_change after_d after_d_later "the autopilot should go on after the box's text was printed"
keys d
settle
[ "$(box_texts)" = 2 ] || fail "a second D should print the box's text again"
[ "$(grep -c '^quillmere: ' "$work/stderr.txt")" = 1 ] || fail "the reason should be told only once"
keys q
expect_exit 0
: >"$work/stderr.txt"
echo "ok"
