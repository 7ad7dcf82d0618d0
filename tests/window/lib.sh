# Helpers of the window tests, sourced by each script after it sets
# `explorer` to the path of the built quillmere (and `recorder` to the
# built quillmere-record, where it compares with the recorder).
#
# Every script runs its own X server (Xvfb) on a display number that nobody
# else holds, in a temporary folder of its own, and ends the server and the
# explorer it started by their process ids.  Every wait is bounded.  The
# caller's DISPLAY is never used.  QUILLMERE_XVFB_ARGS adds arguments to every
# Xvfb: "-fp built-ins" gives a server without the X core fonts, as on a
# machine that lacks them.
#
#   recorder_frame NAME WHAT [ARGS...]  the recorder's first frame with ARGS
#                                (--ticks 0) as screenshot NAME; WHAT names
#                                the start in the failure
#   start_xvfb WIDTHxHEIGHT [ARGS...]  own X server (ARGS go to Xvfb); sets DISPLAY
#   start_explorer [ARGS...]     runs the explorer in the background, with
#                                --frame-times and --save-flight unless ARGS
#                                name files for them
#   wait_for_first_frame         the window is up and shows a picture
#   expect_picture_when_mapped   ... and showed it as soon as it was mapped
#   settle [TICKS]               the inputs sent so far are carried out and shown
#   shot NAME                    screenshot of the root window, NAME.png
#   pixel NAME X Y               "R,G,B" of one pixel of a screenshot
#   expect_pixel NAME X Y RGB    fails with the pixel values and the PNG path
#   differing_pixels A B         how many pixels two screenshots differ in
#   wait_for_change A B          until screenshot B differs from A
#   expect_exit CODE [SECONDS]   the explorer ends with this exit code
#   fail MESSAGE                 reports and ends the test with code 1
#   no_box_reason FILE           why no message box came, from the explorer's stderr

set -u
# How long any wait may take before the test fails.  Each wait ends as soon
# as what it waits for is seen, so the bound only matters on a failure; it is
# generous because a loaded machine (a CI runner beside other builds) can
# hold the explorer or the X server off a core for seconds.
wait_limit=${QUILLMERE_WAIT_SECONDS:-60}
. "$(dirname "${BASH_SOURCE[0]}")/no_box_reason.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
window_title=$(explorer_window_title "$(dirname "${BASH_SOURCE[0]}")/../..")
[ -n "$window_title" ] || { echo "FAIL: no window title in host/frame_cycle.h"; exit 1; }

unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11
export SDL_AUDIODRIVER=dummy
# The X and D-Bus libraries keep memory to the end of the process; a
# sanitized explorer must not call that a leak (the unit tests check ours).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

for tool in Xvfb xdotool xwd xwininfo xdpyinfo convert compare timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (tools/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-window.XXXXXX")
# A runtime folder of our own: no Wayland compositor of the caller's, and no
# complaints from libwayland about a missing one.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
xvfb_pid=
app_pid=
test_failed=0

end_process() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        local i
        for i in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    return 0
}

clean_up() {
    end_process "$app_pid"
    end_process "$xvfb_pid"
    if [ "$test_failed" = 0 ] && [ -z "${QUILLMERE_KEEP_SHOTS:-}" ]; then
        rm -rf "$work"
    else
        echo "screenshots and logs kept in $work"
    fi
}
trap clean_up EXIT
trap 'exit 1' INT TERM HUP

fail() {
    test_failed=1
    echo "FAIL: $*"
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        echo "--- the explorer ended with exit code $?; the last lines of its flight log:"
        tail -n 3 "$flight_log" 2>/dev/null
        app_pid=
    fi
    if [ -s "$work/stderr.txt" ]; then
        echo "--- the explorer's standard error:"
        cat "$work/stderr.txt"
    fi
    exit 1
}

note() { echo "  $*"; }

# An X server of our own (tests/support/xvfb.sh); no free display fails the
# test.
start_xvfb() {
    launch_xvfb "$@" || fail "no free display from :90 to :499 for Xvfb"
    note "Xvfb $1 on $DISPLAY (pid $xvfb_pid)"
}

stop_xvfb() {
    end_process "$xvfb_pid"
    xvfb_pid=
    unset DISPLAY
}

# The recorder's frame 0 with ARGS, as the screenshot NAME, to hold the
# window's picture against; its folder and log are NAME and NAME.log.
recorder_frame() {
    local name=$1 what=$2
    shift 2
    "$recorder" --ticks 0 "$@" --png "$work/$name" >"$work/$name.log" 2>&1 ||
        fail "the recorder failed at $what: $(cat "$work/$name.log")"
    cp "$work/$name/frame-000000.png" "$(png "$name")"
}

# The frame-times file tells which frames the explorer has run: one line per
# frame once it is presented, "timer" for a tick, "input" for a key or click.
# The flight log tells a failure which inputs the explorer took, and whether
# it ended on Q or on its window's closing.
start_explorer() {
    local arg times='' flight=''
    for arg in "$@"; do
        [ "$times" = next ] && times=$arg
        [ "$flight" = next ] && flight=$arg
        [ "$arg" = --frame-times ] && times=next
        [ "$arg" = --save-flight ] && flight=next
    done
    if [ -z "$times" ]; then
        frame_times="$work/frame-times.txt"
        set -- "$@" --frame-times "$frame_times"
    else
        frame_times=$times
    fi
    if [ -z "$flight" ]; then
        flight_log="$work/flight-log.txt"
        set -- "$@" --save-flight "$flight_log"
    else
        flight_log=$flight
    fi
    : >"$frame_times"
    "$explorer" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" &
    app_pid=$!
}

# How many frames of a cause ("timer" or "input") the explorer has run.
frames_run() { grep -c " $1\$" "$frame_times" 2>/dev/null; }

# Waits until the explorer has run N more frames of CAUSE (default 2 timer
# ticks) than START (default: as many as it had run when the call began).
# Inputs come before the timer and every frame is on the screen before its
# line is written, so once two ticks have come after this call began, every
# input sent before it has been carried out and shown.
wait_frames() {
    local n=${1:-2} cause=${2:-timer} start=${3:-} deadline
    [ -n "$start" ] || start=$(frames_run "$cause")
    deadline=$((SECONDS + wait_limit))
    while [ $(($(frames_run "$cause") - start)) -lt "$n" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "the explorer ended while $n $cause frames were awaited"
        [ "$SECONDS" -le "$deadline" ] || fail "the explorer ran fewer than $n $cause frames in $wait_limit s"
        sleep 0.02
    done
}

# The explorer's top-level window: "ID WIDTHxHEIGHT+X+Y" from the window tree.
window_line() {
    timeout 5 xwininfo -root -tree 2>/dev/null |
        awk -v name="\"$1\":" '$2 == name { print $1, $(NF-1) }' | head -n 1
}

window_id() { window_line "$1" | awk '{ print $1 }'; }

shot() {
    timeout 10 xwd -root -silent | timeout 10 convert xwd:- "png:$work/$1.png" ||
        fail "cannot take the screenshot $1"
}

png() { echo "$work/$1.png"; }

pixel() {
    timeout 10 convert "$(png "$1")" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

expect_pixel() {
    local got
    got=$(pixel "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "pixel ($2,$3) of $(png "$1") is ($got), expected ($4)${5:+: $5}"
}

# The largest channel value of a screenshot: 0 when it is all black.
brightest() { timeout 10 convert "$(png "$1")" -format '%[max]' info:; }

differing_pixels() {
    timeout 20 compare -metric AE "$(png "$1")" "$(png "$2")" null: 2>&1 | sed 's/[^0-9].*//'
}

expect_same() {
    local n
    n=$(differing_pixels "$1" "$2")
    [ "$n" = 0 ] || fail "$(png "$1") and $(png "$2") differ in $n pixels${3:+: $3}"
}

expect_different() {
    local n
    n=$(differing_pixels "$1" "$2")
    [ -n "$n" ] && [ "$n" != 0 ] || fail "$(png "$1") and $(png "$2") are the same picture${3:+: $3}"
}

# Waits for the window and a picture that is not all black.
wait_for_first_frame() {
    local deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "the explorer ended before its first frame"
        if [ -n "$(window_id "$window_title")" ]; then
            shot first
            [ "$(brightest first)" != 0 ] && return 0
        fi
        sleep 0.1
    done
    fail "no picture within $wait_limit s; last screenshot $(png first)"
}

# The frames built before the window was shown must be on the screen as soon
# as it is mapped, not only after the next timer tick: the explorer is frozen
# (SIGSTOP) 60 ms after its window becomes viewable, half a timer period, and
# the screen must show a picture then.
expect_picture_when_mapped() {
    local id deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "the explorer ended before its window was shown"
        id=$(window_id "$window_title")
        if [ -n "$id" ] && timeout 5 xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
            sleep 0.06
            kill -STOP "$app_pid"
            shot when_mapped
            kill -CONT "$app_pid"
            [ "$(brightest when_mapped)" != 0 ] ||
                fail "the screen is still black 60 ms after the window was mapped: $(png when_mapped)"
            return 0
        fi
        sleep 0.002
    done
    fail "the window did not become viewable"
}

# Waits until a screenshot B differs from the screenshot A.
wait_for_change() {
    local deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        shot "$2"
        [ "$(differing_pixels "$1" "$2")" != 0 ] && return 0
        sleep 0.1
    done
    fail "the picture stayed as $(png "$1") for $wait_limit s${3:+: $3}"
}

# Until the inputs sent so far are carried out and on the screen, and TICKS
# timer ticks (default 2) have come after them.
settle() { wait_frames "${1:-2}" timer; }

keys() { timeout 10 xdotool key --delay 30 "$@" || fail "xdotool key $* failed"; }

expect_exit() {
    local want=$1 seconds=${2:-$wait_limit} rc deadline
    deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the explorer still runs $seconds s after it was asked to end"
    wait "$app_pid"
    rc=$?
    app_pid=
    [ "$rc" = "$want" ] || fail "exit code $rc, expected $want"
}

# Whether the picture stands still over four timer ticks (the autopilot is
# off: each tick would take a step of it).
standing_still() {
    settle
    shot still_a
    settle 4
    shot still_b
    [ "$(differing_pixels still_a still_b)" = 0 ]
}

# Brings the explorer to the home view with the autopilot off, a picture that
# does not depend on the random search.  In manual mode the right button asks
# for the autopilot to switch, without a frame; Esc then resets the view to
# home (which switches the autopilot on) and its frame carries out the
# pending switch, so the autopilot is off again before it moves.  A timer
# tick that falls between the click and Esc carries the switch out first and
# leaves the autopilot on; then it is tried again.  With a screenshot name
# REF the home picture must equal it.
pointer_x=160  # where go_home_manual puts the pointer: over the picture
pointer_y=120
go_home_manual() {
    local ref=${1:-} attempt
    for attempt in 1 2 3 4; do
        timeout 10 xdotool mousemove "$pointer_x" "$pointer_y" || fail "xdotool mousemove failed"
        if ! standing_still; then
            keys space
            settle
        fi
        timeout 10 xdotool mousedown 3 mouseup 3 key Escape || fail "xdotool click failed"
        settle
        if standing_still; then
            [ -z "$ref" ] && return 0
            [ "$(differing_pixels "$ref" still_b)" = 0 ] && return 0
        fi
        note "the autopilot is still on after the way home, attempt $attempt"
    done
    fail "cannot bring the view home with the autopilot off: $(png still_b)"
}

# Sends the window the close request a window manager sends (WM_DELETE_WINDOW).
send_close_request() {
    local python
    python=$(command -v /usr/bin/python3 || command -v python3) || fail "python3 is needed to send a close request"
    timeout 10 "$python" - "$1" <<'EOF' || fail "cannot send the close request to $1"
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1], 0)
event = ClientMessage(type=33, window=window, format=32)  # 33: ClientMessage
event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x.XFlush(display)
x.XCloseDisplay(display)
EOF
}
