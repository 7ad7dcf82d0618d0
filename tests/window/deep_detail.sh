#!/bin/bash
# The deep explorer with --detail on a 640x480 screen: every frame of the
# deep autopilot's flight from home is made at K = 2, and the explorer keeps
# presenting them for FRAMES timer ticks (300; QUILLMERE_DEEP_DETAIL_FRAMES
# sets it) as the least count rises.  Seed 6's flight has samples of the
# detail picture that count below their frame's least count from frame 63
# on.  The pictures are the detail picture's (not 2 x 2 blocks), the flight
# moves, and Q ends it with exit code 0.
explorer=${1:?usage: deep_detail.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"
frames=${QUILLMERE_DEEP_DETAIL_FRAMES:-300}

# Screenshot NAME made of 2 x 2 blocks, each the colour of its top-left
# pixel: NAME-blocks.
blocks_of() {
    timeout 20 convert "$(png "$1")" -sample 320x240 -sample 640x480 "png:$(png "$1-blocks")" ||
        fail "cannot make the blocks of $(png "$1")"
}

start_xvfb 640x480

echo "case: --deep --detail on 640x480 flies $frames frames at K = 2"
start_explorer --deep --detail --seed 6
wait_for_first_frame
start=$SECONDS
while [ "$(frames_run timer)" -lt "$frames" ]; do
    wait_frames 10 timer
    if [ -z "${halfway:-}" ] && [ "$(frames_run timer)" -ge $((frames / 2)) ]; then
        halfway=$(frames_run timer)
        shot halfway
    fi
done
shot last
note "$(frames_run timer) timer frames in $((SECONDS - start)) s"
expect_different last halfway "the autopilot flies on from frame $halfway to frame $(frames_run timer)"
blocks_of last
changed=$(differing_pixels last last-blocks)
note "$changed of 307200 screen pixels differ from the 2 x 2 blocks of the last picture"
[ "$changed" -gt 1000 ] || fail "the last picture $(png last) is made of 2 x 2 blocks ($changed pixels differ)"
keys q
expect_exit 0

echo "ok"
