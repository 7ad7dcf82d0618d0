#!/bin/sh
# The explorer under Xvfb: its window is asked to close while the
# coordinates box is open.  It must neither crash nor stay running once the
# box is gone: exit code 0.
# Usage: window_close_with_box_test.sh QUILLMERE CLOSE_WINDOW
set -u
app=$1
close_window=$2
. "$(dirname "$0")/xvfb_session.sh"
need Xvfb xdotool xwininfo || exit 77
start_xvfb || exit 1

# The X libraries keep memory to the end; a sanitized build must not call that a leak.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$app" --seed 7 --frame-times "$frame_times" >"$work/out" 2>"$work/err" &
app_pid=$!
explorer=$(wait_for_window "$window_title") || { echo "FAIL: the explorer's window never appeared"; cat "$work/err"; exit 1; }
wait_for_ticks "$app_pid" || { echo "FAIL: the explorer's frames do not come"; cat "$work/err"; exit 1; }
xdotool mousemove 160 120 windowfocus --sync "$explorer" key d
box=$(wait_for_window Coordinates) || { echo "FAIL: D showed no coordinates box$(no_box_reason "$work/err")"; cat "$work/err"; exit 1; }

"$close_window" "$explorer" || exit 1
# The main window's events wait while the box is open, so nothing tells when
# the request was read; half a second gives a program that would end on it
# the time to end.
sleep 0.5
alive "$app_pid" || { wait "$app_pid"; echo "FAIL: the explorer ended (code $?) while its box was open"; cat "$work/err"; exit 1; }

# The box is modal: the close waits for it.  Close the box as its own close
# button does.
"$close_window" "$box" || exit 1
wait_for_exit "$app_pid"
code=$?
if [ $code -eq 124 ]; then
  echo "FAIL: the explorer still runs after its window was closed and the box went away"
  exit 1
fi
app_pid=
if [ $code -ne 0 ]; then
  echo "FAIL: exit code $code after the window was closed with the box open"
  cat "$work/err"
  exit 1
fi
echo "ok: the window closed while the coordinates box was open; exit code 0 once the box went"
