#!/usr/bin/env bash
# Measures the explorer's frame period on a real window under Xvfb, from its
# --frame-times, for the 320 x 240 picture on a 640x480 screen and for
# --detail K = 2, 4 and 8 on screens of 320K x 240K.  Each case flies seed 5
# for SECONDS (default 12) and is summed up by frame_times_summary.py.
#
# usage: tools/frame_period.sh PATH-TO-QUILLMERE [SECONDS] [CASE...]
#   CASE: plain (640x480), or a K of --detail (2, 4, 8); default all four
set -euo pipefail
explorer=${1:?usage: frame_period.sh PATH-TO-QUILLMERE [SECONDS] [CASE...]}
seconds=${2:-12}
shift $(($# < 2 ? $# : 2))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(plain 2 4 8)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-period.XXXXXX")
xvfb_pid='' app_pid=''
trap 'kill $app_pid $xvfb_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

for case in "${cases[@]}"; do
    if [ "$case" = plain ]; then
        size=640x480 args=()
    else
        size=$((320 * case))x$((240 * case)) args=(--detail "$case")
    fi
    for n in $(seq 200 299); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do timeout 2 xdpyinfo -display ":$n" >/dev/null 2>&1 && break; sleep 0.05; done
    DISPLAY=":$n" "$explorer" --seed 5 "${args[@]}" --frame-times "$work/times.txt" >/dev/null 2>&1 &
    app_pid=$!
    sleep "$seconds"
    DISPLAY=":$n" timeout 5 xdotool key q >/dev/null 2>&1 || true
    for _ in $(seq 40); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    app_pid='' xvfb_pid=''
    echo "== ${args[*]:-the 320 x 240 picture} on $size"
    python3 "$here/frame_times_summary.py" "$work/times.txt"
done
