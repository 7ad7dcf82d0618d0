#!/bin/bash
# The explorer's command line, and the picture on a screen larger than it:
# scaled by a whole factor, nearest neighbour, centred, letterboxed, with
# clicks mapped back to picture pixels.
explorer=${1:?usage: command_line.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

echo "case: --help lists every key"
timeout 10 env -u DISPLAY "$explorer" --help >"$work/help.txt" 2>"$work/stderr.txt"
rc=$?
[ "$rc" = 0 ] || fail "--help: exit code $rc"
[ ! -s "$work/stderr.txt" ] || fail "--help wrote to standard error"
# One pattern per binding: every bound key and button appears in the text.
for pattern in 'Space' '\bA\b' 'Arrows' '\bH J K L\b' '\bZ\b' '\bX\b' 'Left button' 'Right button' \
    '\+, -, wheel' 'keypad' 'Middle drag' 'tap' 'two-finger drag' 'spread' 'pinch' \
    'Esc' '\bF\b' '\bC\b' '\bS\b' '\bT\b' '\bD\b' '\bQ\b' '--window' '--seed' '--help' '--detail' \
    '--frame-times' '--view' 'nearest 32-bit float'; do
    grep -qP -- "$pattern" "$work/help.txt" || fail "--help does not mention $pattern: $(cat "$work/help.txt")"
done
# Esc in manual mode does more than jump home: what its reset resets is named.
tr '\n' ' ' <"$work/help.txt" | tr -s ' ' | grep -q "jump home and reset: autopilot on, marker off, |z| escape test" ||
    fail "--help does not say what Esc in manual mode resets: $(grep -A2 Esc "$work/help.txt")"

echo "case: bad arguments"
# arguments | what the case is
cases=(
    "--bogus|an unknown option"
    "extra|a word that is no option"
    "--seed|--seed without its number"
    "--seed -3|a negative seed"
    "--seed 4294967296|a seed beyond 32 bits"
    "--detail 0|a detail scale below 1"
    "--detail 17|a detail scale above 16"
    "--detail four|a detail scale that is no number"
    "--frame-times|--frame-times without its file"
    "--frame-times /nonexistent-folder/times.txt|a frame-times file that cannot be made"
    "--view|--view without its view"
    "--view -2,1,-1.5|a view of three numbers"
    "--view -2,1,-1.5,1.5,2|a view of five numbers"
    "--view -2,1,one,1.5|a view edge that is no number"
    "--view -2,1,-1.5,inf|a view edge that is not finite"
    "--view -2,1e39,-1.5,1.5|a view edge beyond the floats"
    "--view 1,-2,-1.5,1.5|a view with x_min above x_max"
    "--view -2,1,1.5,1.5|a view with y_min equal to y_max"
    "--seed 1 --seed 2|a repeated option"
    "--window --window|a repeated switch"
)
for entry in "${cases[@]}"; do
    read -r -a arguments <<<"${entry%%|*}"
    name=${entry#*|}
    timeout 10 env -u DISPLAY "$explorer" "${arguments[@]}" >"$work/stdout.txt" 2>"$work/stderr.txt"
    rc=$?
    [ "$rc" = 2 ] || fail "$name (${arguments[*]}): exit code $rc, expected 2"
    lines=$(wc -l <"$work/stderr.txt")
    [ "$lines" = 1 ] || fail "$name (${arguments[*]}): $lines lines on standard error, expected one"
    [ ! -s "$work/stdout.txt" ] || fail "$name (${arguments[*]}): output on standard output"
    note "${arguments[*]}: $(cat "$work/stderr.txt")"
done

echo "case: error lines show bytes outside printable ASCII escaped"
# arguments (as printf writes them) | the line on standard error
cases=(
    '--bogus\x9b31m|quillmere: unknown argument '"'"'--bogus\x9b31m'"'"' (try --help)'
    '--detail\n7\x1b|quillmere: --detail takes a whole number from 1 to 16, not '"'"'7\x1b'"'"''
    '--view\n-2,1,\xc3\xa9,1|quillmere: --view: '"'"'\xc3\xa9'"'"' is not a decimal number'
    '--frame-times\n/nonexistent-\x9b/t.txt|quillmere: cannot write the frame times /nonexistent-\x9b/t.txt: No such file or directory'
)
for entry in "${cases[@]}"; do
    mapfile -t arguments < <(printf -- "${entry%%|*}\n")
    want=${entry#*|}
    timeout 10 env -u DISPLAY "$explorer" "${arguments[@]}" >"$work/stdout.txt" 2>"$work/stderr.txt"
    rc=$?
    [ "$rc" = 2 ] || fail "${entry%%|*}: exit code $rc, expected 2"
    [ "$(cat "$work/stderr.txt")" = "$want" ] || fail "${entry%%|*}: said '$(cat -v "$work/stderr.txt")', not '$want'"
done
: >"$work/stderr.txt"

# The home view with the autopilot off, 1:1 on a screen of the picture's size.
start_xvfb 320x240
start_explorer
wait_for_first_frame
go_home_manual
shot reference
timeout 10 xdotool mousemove 240 120 click 1 || fail "xdotool click failed"
settle
shot reference_clicked
keys q
expect_exit 0
stop_xvfb

# The picture region WxH+X+Y of screenshot NAME must be the reference scaled
# by a whole factor: blocks of one colour that shrink back to it exactly.
expect_scaled() {
    local name=$1 region=$2 reference=$3
    timeout 20 convert "$(png "$name")" -crop "$region" +repage "png:$(png "$name-picture")"
    timeout 20 convert "$(png "$name-picture")" -sample 320x240 "png:$(png "$name-small")"
    timeout 20 convert "$(png "$name-small")" -sample "${region%%+*}" "png:$(png "$name-blocks")"
    expect_same "$name-picture" "$name-blocks" "the picture should be made of whole blocks"
    expect_same "$reference" "$name-small" "the blocks should be the picture's pixels"
}

echo "case: --window on a 1280x1024 screen: a 960x720 window, the picture three times"
start_xvfb 1280x1024
start_explorer --window
expect_picture_when_mapped
wait_for_first_frame
line=$(window_line "$window_title")
note "window: $line"
[ "${line#* }" = "960x720+160+152" ] || fail "the window is '${line#* }', expected 960x720+160+152, centred"
pointer_x=640
pointer_y=512
go_home_manual
shot window_home
expect_scaled window_home 960x720+160+152 reference
# Resized, the window keeps the largest whole factor that fits, centred.
# window size | picture region on the screen (the window stays at 160,152)
sizes=(
    "1000x800|960x720+180+192"
    "700x500|640x480+190+162"
)
id=$(window_id "$window_title")
for entry in "${sizes[@]}"; do
    size=${entry%%|*}
    region=${entry#*|}
    timeout 10 xdotool windowsize "$id" "${size%x*}" "${size#*x}" || fail "xdotool windowsize failed"
    settle
    line=$(window_line "$window_title")
    [ "${line#* }" = "$size+160+152" ] || fail "the window is '${line#* }' after resizing it to $size"
    shot "resized_$size"
    expect_scaled "resized_$size" "$region" reference
done
# Picture pixel (240, 120) at twice the size, offset 190,162 on the screen.
timeout 10 xdotool mousemove $((190 + 2 * 240 + 1)) $((162 + 2 * 120)) click 1 || fail "xdotool click failed"
settle
shot resized_clicked
expect_scaled resized_clicked 640x480+190+162 reference_clicked
keys q
expect_exit 0
stop_xvfb

echo "case: full screen on 1280x1024: the picture four times, black bars above and below"
start_xvfb 1280x1024
start_explorer
expect_picture_when_mapped
wait_for_first_frame
line=$(window_line "$window_title")
note "window: $line"
[ "${line#* }" = "1280x1024+0+0" ] || fail "the window is '${line#* }', expected the whole screen"
go_home_manual
shot full_home
expect_scaled full_home 1280x960+0+32 reference
for region in 1280x32+0+0 1280x32+0+992; do
    timeout 10 convert "$(png full_home)" -crop "$region" +repage "png:$(png bar)"
    [ "$(brightest bar)" = 0 ] || fail "the bar $region of $(png full_home) is not black"
done
# A click in a bar is outside the picture: nothing happens.
timeout 10 xdotool mousemove 640 10 click 1 || fail "xdotool click failed"
settle
shot bar_clicked
expect_same full_home bar_clicked "a click on the bar above the picture should do nothing"
# The last screen pixel of picture pixel (240, 120)'s block is that pixel.
timeout 10 xdotool mousemove $((4 * 240 + 3)) $((32 + 4 * 120 + 3)) click 1 || fail "xdotool click failed"
settle
shot full_clicked
expect_scaled full_clicked 1280x960+0+32 reference_clicked
keys q
expect_exit 0

echo "ok"
