# shellcheck shell=sh disable=SC2154  # work and wait_limit: set by the caller
# The X server of a window test: an Xvfb of its own on a display that nobody
# else holds.  Sourced (by sh or bash) by the window tests (tests/window/lib.sh),
# the reliability window tests (tests/reliability/xvfb_session.sh) and the
# saved flight's replay (tests/record/replay_under_xvfb.sh).  The caller sets
# `work`, its temporary folder, and `wait_limit`, the seconds a wait may take,
# and ends the server by $xvfb_pid.  QUILLMERE_XVFB_ARGS adds arguments to
# every Xvfb: "-fp built-ins" gives a server without the X core fonts, as on a
# machine that lacks them.
#
#   explorer_window_title TOP            the explorer's window title
#   launch_xvfb WIDTHxHEIGHT [ARGS...]   ARGS go to Xvfb; sets DISPLAY and
#                                         xvfb_pid, the server's log is
#                                         $work/xvfb.log; returns 1 when no
#                                         display from :90 to :499 came up

# The explorer's window title as the program defines it (host/frame_cycle.h);
# $1 is the source tree's top folder.
explorer_window_title() {
  sed -n 's/^constexpr const char\* window_title = "\(.*\)";$/\1/p' "$1/host/frame_cycle.h"
}

# Tries the display numbers from one that depends on this process id, and
# takes the first whose server comes up and is ours: two scripts racing for
# one number both see the lock file, and the loser's server ends at once.
launch_xvfb() {
  xvfb_geometry=$1
  shift
  xvfb_first=$(($$ % 410))
  xvfb_k=0
  while [ "$xvfb_k" -lt 410 ]; do
    xvfb_n=$((90 + (xvfb_first + xvfb_k) % 410))
    xvfb_k=$((xvfb_k + 1))
    if [ -e "/tmp/.X11-unix/X$xvfb_n" ] || [ -e "/tmp/.X$xvfb_n-lock" ]; then continue; fi
    # -noreset: no server reset (refusing connections a moment) each time
    # the last client leaves, as xdotool and xwd do all the time.
    # shellcheck disable=SC2086  # QUILLMERE_XVFB_ARGS: split into words on purpose
    Xvfb ":$xvfb_n" -screen 0 "${xvfb_geometry}x24" -nolisten tcp -noreset "$@" ${QUILLMERE_XVFB_ARGS:-} \
      >>"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    xvfb_deadline=$(($(date +%s) + wait_limit))
    while [ "$(date +%s)" -le "$xvfb_deadline" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
      # The server that answers must be ours: its lock file holds our pid.
      if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$xvfb_n-lock")" = "$xvfb_pid" ] &&
        timeout 2 xdpyinfo -display ":$xvfb_n" >/dev/null 2>&1; then
        DISPLAY=":$xvfb_n"
        export DISPLAY
        return 0
      fi
      sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  done
  return 1
}
