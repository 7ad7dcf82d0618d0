#!/bin/bash
# The keypad's digit and decimal keys, pressed by xdotool on the real
# window, in both NumLock states.  With NumLock off they are the navigation
# keys printed on them: 4 8 6 2 pan as the arrows, 7 9 1 3 0 and the
# decimal point send Home, Page Up, End, Page Down, Insert and Delete, 5
# Clear, and none of those is bound.  With NumLock on they send the numpad
# codes 96 to 105 and 110, which are not bound either.  The flight log
# (--save-flight) shows the codes the explorer received; screenshots show
# what they did.
explorer=${1:?usage: keypad.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

command -v xset >/dev/null 2>&1 || { echo "skipped: xset is not installed (tools/install-deps.sh installs it)"; exit 77; }

num_lock_state() { timeout 5 xset q | sed -n 's/.*Num Lock: *\([a-z]*\).*/\1/p'; }

set_num_lock() {
    [ "$(num_lock_state)" = "$1" ] || keys Num_Lock
    [ "$(num_lock_state)" = "$1" ] || fail "NumLock should be $1, xset says '$(num_lock_state)'"
}

# The physical keys 0 to 9 and the decimal point, by the names X gives them
# without NumLock, so that xdotool presses each key alone and leaves the
# lock as it is.
keypad=(KP_Insert KP_End KP_Down KP_Next KP_Left KP_Begin KP_Right KP_Home KP_Up KP_Prior KP_Delete)
# Their codes as the flight log writes them (the arrows by name).
codes_off="45 35 Down 34 Left 12 Right 36 Up 33 46"
codes_on="96 97 98 99 100 101 102 103 104 105 110"

start_xvfb 320x240
set_num_lock off
start_explorer --save-flight "$work/flight.txt"
wait_for_first_frame
go_home_manual
shot home

echo "case: NumLock off, 4 8 6 2 pan as the arrows"
# arrow | the keypad key with that arrow | the way back
for entry in "Left KP_Left Right" "Up KP_Up Down" "Right KP_Right Left" "Down KP_Down Up"; do
    read -r arrow key back <<<"$entry"
    keys "$arrow"
    settle
    shot "arrow_$arrow"
    keys "$back"
    settle
    shot "back_$arrow"
    expect_same home "back_$arrow" "$back should undo $arrow"
    keys "$key"
    settle
    shot "$key"
    expect_same "arrow_$arrow" "$key" "$key with NumLock off should pan as $arrow"
    keys "$back"
    settle
done
shot pans_undone
expect_same home pans_undone "the keypad pans should have come back home"

echo "case: NumLock off, the other keypad keys do nothing"
keys KP_Home KP_Prior KP_End KP_Next KP_Insert KP_Delete KP_Begin
settle
shot others_off
expect_same home others_off "7 9 1 3 0, the decimal point and 5 should change nothing with NumLock off"

echo "case: NumLock on, no keypad key does anything"
set_num_lock on
keys "${keypad[@]}"
settle
shot all_on
expect_same home all_on "the numpad codes should change nothing"

echo "case: the codes received in each state"
keys b
set_num_lock off
keys "${keypad[@]}" b
set_num_lock on
keys "${keypad[@]}" b
set_num_lock off
keys q
expect_exit 0
# The key codes from the first B on, Num_Lock being 144.
got=$(awk '$2 == "key" { print $3 }' "$work/flight.txt" | sed -n '/^B$/,$p' | tr '\n' ' ')
want="B 144 $codes_off B 144 $codes_on B 144 Q "
[ "$got" = "$want" ] || fail "the explorer received the keys $got, expected $want"
note "NumLock off: $codes_off; on: $codes_on"
echo "ok"
