#!/bin/bash
# Detail mode on the real window: --detail on a 1280x960 screen shows the
# picture at four times the resolution, not the 320 x 240 picture in 4 x 4
# blocks; F, C and T still change it; a smaller window gets a smaller K; a K
# too large for the screen is lowered to the one that fits, with one line on
# standard error.  And the frame timer keeps its period: every tick comes
# 120 ms after the previous frame's present, never sooner.
explorer=${1:?usage: detail.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"
here=$(dirname "$0")

# Every STEP-th pixel of screenshot NAME from column X0, row Y0: NAME-sub.
subsample() {
    timeout 20 convert "$(png "$1")" "ppm:$work/$1.ppm" || fail "cannot convert $(png "$1")"
    timeout 20 python3 "$here/subsample.py" "$work/$1.ppm" "$work/$1-sub.ppm" "$2" "$3" "$4" ||
        fail "cannot subsample $(png "$1")"
    timeout 20 convert "$work/$1-sub.ppm" "png:$(png "$1-sub")"
}

# Screenshot NAME made of STEP x STEP blocks, each the colour of one pixel of
# it: NAME-blocks.
blocks_of() {
    local size
    size=$(timeout 10 identify -format '%wx%h' "$(png "$1")")
    subsample "$1" "$2" 0 0
    timeout 20 convert "$(png "$1-sub")" -sample "$size" "png:$(png "$1-blocks")"
}

# Waits (a sanitized build takes half a second a frame at K = 4, and a key
# runs a frame of its own) until the region WxH+X+Y of the
# screen shows the picture REF; the last screenshot's region is NAME.
wait_for_picture() {
    local ref=$1 name=$2 region=$3 deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -le "$deadline" ]; do
        shot "$name-screen"
        timeout 20 convert "$(png "$name-screen")" -crop "$region" +repage "png:$(png "$name")"
        [ "$(differing_pixels "$ref" "$name")" = 0 ] && return 0
        sleep 0.2
    done
    fail "$(png "$name") is not $(png "$ref") after $wait_limit s${4:+: $4}"
}

start_xvfb 1280x960

echo "case: the picture of the default mode, 320 x 240 in 4 x 4 blocks"
start_explorer
wait_for_first_frame
go_home_manual
shot plain_home
blocks_of plain_home 4
expect_same plain_home plain_home-blocks "without --detail the picture is made of 4 x 4 blocks"
keys q
expect_exit 0

echo "case: --detail on 1280x960: K = 4, the same picture at four times the resolution"
start_explorer --detail --frame-times "$work/times.txt"
wait_for_first_frame
go_home_manual
shot home
blocks_of home 4
changed=$(differing_pixels home home-blocks)
note "$changed of 1228800 screen pixels differ from the 4 x 4 blocks of the picture"
[ "$changed" -gt 10000 ] || fail "the detail picture $(png home) is made of 4 x 4 blocks ($changed pixels differ)"
# For K = 4 sample (4i, 4j) is pixel (i, j); plane rows count from the
# bottom, so its screen row is 4y + 3.
subsample home 4 0 3
subsample plain_home 4 0 0
expect_same home-sub plain_home-sub "every fourth sample of the detail picture should be the 320 x 240 picture"

echo "case: F, C and T change the detail picture, and change it back"
# key | what it shows | presses that come back
cases=(
    "f|the Julia image|f"
    "c|the next colour scheme|c c c c c"
    "t|the target marker|t"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r key what back <<<"$entry"
    keys "$key"
    wait_for_change home "after_$key" "$key should show $what"
    # shellcheck disable=SC2086
    keys $back
    wait_for_picture home "back_$key" 1280x960+0+0 "$key then $back should show the home picture again"
done

echo "case: a window of 640x480 gets K = 2"
id=$(window_id "$window_title")
timeout 10 xdotool windowsize "$id" 640 480 || fail "xdotool windowsize failed"
# For K = 2 sample (i, j) is sample (2i, 2j) of K = 4: screen row r of the
# window is screen row 2r + 1 of the full screen.
subsample home 2 0 1
wait_for_picture home-sub small_window 640x480+0+0 "the 640x480 picture should be every other sample of the 1280x960 one"
line=$(window_line "$window_title")
[ "${line#* }" = "640x480+0+0" ] || fail "the window is '${line#* }' after resizing it to 640x480"
blocks_of small_window 2
[ "$(differing_pixels small_window small_window-blocks)" != 0 ] ||
    fail "the picture in the 640x480 window is made of 2 x 2 blocks: $(png small_window)"
keys q
expect_exit 0

echo "case: --detail 16 on 1280x960 is made at K = 4, says so once, and follows the window"
# The picture of --detail 16 shrunk to the screen would be smoothed: equal
# to the picture of K = 4 it is the one made at K = 4.
start_explorer --detail 16
wait_for_first_frame
go_home_manual
shot home_16
expect_same home home_16 "--detail 16 on a 1280x960 screen should show the picture of K = 4"
told="quillmere: --detail 16 does not fit the 1280 x 960 display: the picture is shown at K = 4 (1280 x 960)"
[ "$(cat "$work/stderr.txt")" = "$told" ] || fail "the explorer's standard error is not the one line '$told'"
id=$(window_id "$window_title")
timeout 10 xdotool windowsize "$id" 640 480 || fail "xdotool windowsize failed"
wait_for_picture home-sub small_window_16 640x480+0+0 "--detail 16 in a 640x480 window should show the picture of K = 2"
keys q
expect_exit 0
told_too="quillmere: --detail 16 does not fit the 640 x 480 display: the picture is shown at K = 2 (640 x 480)"
[ "$(cat "$work/stderr.txt")" = "$told"$'\n'"$told_too" ] ||
    fail "the explorer's standard error is not the two lines '$told' and '$told_too'"

echo "case: the frame times, and the timer's period"
python3 "$here/../../tools/frame_times_summary.py" "$work/times.txt" || fail "no frame times in $work/times.txt"
# Every tick comes no sooner than 120 ms after the previous frame's present.
# How late it comes depends on the machine's load (a woken process waits for
# a core), so that is only reported.
awk '!/^#/ { if (last != "" && $4 == "timer") { late = $1 - last - 120000; n++;
                 if (late < 0) early++; if (late <= 1000) on_time++ }
             last = $3 }
     END { printf "%d ticks, %d early, %d within 1 ms of their time\n", n, early, on_time
           exit !(n >= 10 && early == 0) }' "$work/times.txt" ||
    fail "the timer ticks came before their time: $work/times.txt"

echo "ok"
