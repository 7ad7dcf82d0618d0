# Sourced by the window scripts: an X server of the picture's own size on a
# free display, ended at exit, and bounded waits.  Every wait ends as soon as
# what it waits for is seen and gives up after QUILLMERE_WAIT_SECONDS
# (default 60: a loaded machine can hold the explorer off a core for
# seconds).  QUILLMERE_XVFB_ARGS adds arguments to Xvfb (see
# tests/support/xvfb.sh).
. "$(dirname "$0")/../window/no_box_reason.sh"
. "$(dirname "$0")/../support/xvfb.sh"
window_title=$(explorer_window_title "$(dirname "$0")/../..")
[ -n "$window_title" ] || { echo "FAIL: no window title in host/frame_cycle.h"; exit 1; }
wait_limit=${QUILLMERE_WAIT_SECONDS:-60}
work=$(mktemp -d)
# The explorer's --frame-times file: a line for each frame it has shown.
frame_times=$work/frame-times.txt
xvfb_pid=
app_pid=
other_pids=

end_session() {
  for p in $app_pid $other_pids; do kill "$p" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap end_session EXIT
trap 'exit 1' INT TERM

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      return 1
    fi
  done
}

# An X server of the picture's size (tests/support/xvfb.sh).
start_xvfb() {
  need xdpyinfo timeout || exit 77
  launch_xvfb 320x240 && return 0
  echo "no free X display from :90 to :499"
  return 1
}

# wait_for_window NAME: prints the id of the first mapped top-level window
# called NAME.  SDL may make a window anew when it sets up its renderer, so a
# window that is not yet mapped may still go away.
wait_for_window() {
  deadline=$(($(date +%s) + wait_limit))
  while [ "$(date +%s)" -le "$deadline" ]; do
    # xdotool's search misses the windows of SDL's message boxes; xwininfo
    # lists every window with its name.
    for id in $(xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\":" '$2 == name { print $1 }'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# wait_for_ticks PID [N]: waits until the explorer PID, run with
# --frame-times "$frame_times", has run N (default 2) more timer ticks; fails
# when it ends or does not tick.  Inputs come before the timer, so after two
# ticks every input sent before the call has been carried out.
wait_for_ticks() {
  start=$(grep -c ' timer$' "$frame_times" 2>/dev/null)
  deadline=$(($(date +%s) + wait_limit))
  while [ $(($(grep -c ' timer$' "$frame_times" 2>/dev/null) - start)) -lt "${2:-2}" ]; do
    alive "$1" || return 1
    [ "$(date +%s)" -le "$deadline" ] || return 1
    sleep 0.02
  done
}

# wait_for_exit PID: the process's exit code, or 124 when it runs on.
wait_for_exit() {
  deadline=$(($(date +%s) + wait_limit))
  while [ "$(date +%s)" -le "$deadline" ]; do
    if ! alive "$1"; then
      wait "$1"
      return $?
    fi
    sleep 0.1
  done
  return 124
}

# alive PID: the process runs (an ended child stays a zombie until waited for).
alive() {
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}
