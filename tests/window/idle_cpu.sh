#!/bin/bash
# The explorer's own CPU time while its picture stands still: the real window
# under Xvfb (640 x 480), the autopilot stopped at the home view, and the
# process's user and system time read from /proc over a few seconds.  Prints
# the share of one core, the thread count and, for comparison, the share
# while the autopilot flies; fails when the still share passes the bound.
#
#   bash tests/window/idle_cpu.sh build/release/quillmere
#
#   QUILLMERE_IDLE_SECONDS   length of each measurement (default 10)
#   QUILLMERE_IDLE_BOUND     the largest still share allowed, in % of one
#                            core (default 15: a shared machine can add to it)
#   QUILLMERE_IDLE_THREADS=1 also the still share of each kind of thread
#                            (the main thread, the others by name)
explorer=${1:?usage: idle_cpu.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

seconds=${QUILLMERE_IDLE_SECONDS:-10}
bound=${QUILLMERE_IDLE_BOUND:-15}
ticks_per_second=$(getconf CLK_TCK)

# utime + stime of the explorer, in clock ticks (fields 14 and 15 of its
# stat line, counted after the command name, which may hold spaces).
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$app_pid/stat" 2>/dev/null) || fail "the explorer is gone"
    echo "${stat##*) }" | awk '{ print $12 + $13 }'
}

threads() { awk '/^Threads:/ { print $2 }' "/proc/$app_pid/status"; }

# "TID NAME TICKS" for every thread of the explorer; NAME is "main" for the
# main thread, digits are dropped from the others' names.
thread_ticks() {
    local task stat
    for task in /proc/"$app_pid"/task/*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        echo "${task##*/} $(tr -d '0-9 ' <"$task/comm") $(echo "${stat##*) }" | awk '{ print $12 + $13 }')"
    done | awk -v pid="$app_pid" '{ if ($1 == pid) $2 = "main"; print }' | sort
}

# The share of one core, in %, that the explorer took over `seconds`; with
# QUILLMERE_IDLE_THREADS=1 the share of each kind of thread goes to
# $work/threads.txt.
cpu_share() {
    local before after
    before=$(cpu_ticks)
    thread_ticks >"$work/threads-before.txt"
    sleep "$seconds"
    after=$(cpu_ticks)
    thread_ticks >"$work/threads-after.txt"
    join "$work/threads-before.txt" "$work/threads-after.txt" |
        awk -v hz="$ticks_per_second" -v s="$seconds" '
            { share[$2] += $5 - $3; count[$2]++ }
            END { for (k in share) printf "    %-16s %2d threads %5.1f %%\n", k, count[k], 100 * share[k] / hz / s }' |
        sort >"$work/threads.txt"
    awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
        'BEGIN { printf "%.1f", 100 * t / hz / s }'
}

start_xvfb 640x480
start_explorer
wait_for_first_frame

flying=$(cpu_share)
go_home_manual
settle 8
still=$(cpu_share)
standing_still || fail "the picture moved during the measurement: $(png still_b)"
count=$(threads)

echo "still at the home view: $still % of one core over $seconds s, $count threads" \
     "(autopilot flying: $flying %), on $(nproc) cores"
[ "${QUILLMERE_IDLE_THREADS:-}" = 1 ] && cat "$work/threads.txt"
awk -v s="$still" -v b="$bound" 'BEGIN { exit !(s < b) }' ||
    fail "the explorer took $still % of one core with its picture standing still (bound $bound %)"
timeout 10 xdotool key q || fail "xdotool key q failed"
expect_exit 0
