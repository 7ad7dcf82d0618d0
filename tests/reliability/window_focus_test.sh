#!/bin/sh
# The explorer under Xvfb while another window takes the keyboard focus and
# gives it back: it must keep running, take keys again afterwards, and end
# with exit code 0 on Q.
# Usage: window_focus_test.sh QUILLMERE
set -u
app=$1
. "$(dirname "$0")/xvfb_session.sh"
need Xvfb xdotool xwininfo xlogo || exit 77
start_xvfb || exit 1

# The X libraries keep memory to the end; a sanitized build must not call that a leak.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$app" --seed 7 --frame-times "$frame_times" >"$work/out" 2>"$work/err" &
app_pid=$!
explorer=$(wait_for_window "$window_title") || { echo "FAIL: the explorer's window never appeared"; cat "$work/err"; exit 1; }
# Two timer ticks later the explorer has had every event sent before.
ticks_or_fail() {
  wait_for_ticks "$app_pid" && return 0
  if alive "$app_pid"; then
    echo "FAIL: the explorer ran no timer ticks within $wait_limit s $1"
  else
    echo "FAIL: the explorer ended $1"
  fi
  cat "$work/err"
  exit 1
}
ticks_or_fail "after its window appeared"

xlogo -geometry 100x100+10+10 &
other_pids=$!
logo=$(wait_for_window xlogo) || { echo "FAIL: xlogo's window never appeared"; exit 1; }

for round in 1 2 3; do
  # No window manager runs, so activation may be refused; focus and raise work.
  xdotool windowactivate "$logo" >/dev/null 2>&1
  xdotool mousemove 50 50 windowraise "$logo" windowfocus --sync "$logo" || { echo "FAIL: cannot focus xlogo"; exit 1; }
  xdotool key space  # to xlogo, which ignores it
  ticks_or_fail "while xlogo had the focus (round $round)"
  xdotool mousemove 160 120 windowraise "$explorer" windowfocus --sync "$explorer" ||
    { echo "FAIL: cannot focus the explorer"; exit 1; }
  xdotool key space x x z
  ticks_or_fail "after taking the focus back (round $round)"
done

# The explorer also survives losing the focus to nothing at all, and its
# window being unmapped and mapped again.
xdotool windowunmap --sync "$explorer" && xdotool windowmap --sync "$explorer"
ticks_or_fail "when its window was unmapped and mapped again"

xdotool windowfocus --sync "$explorer" key q
wait_for_exit "$app_pid"
code=$?
app_pid=
if [ $code -ne 0 ]; then
  echo "FAIL: Q after the focus came back gave exit code $code"
  cat "$work/err"
  exit 1
fi
echo "ok: focus went to xlogo and back three times; Q ended the explorer with exit code 0"
