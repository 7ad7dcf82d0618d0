#!/bin/bash
# Without a display the explorer ends at once: one line on standard error
# that says why, nothing on standard output, and a non-zero exit code.
explorer=${1:?usage: no_display.sh PATH-TO-QUILLMERE}
. "$(dirname "$0")/lib.sh"

# name | how the environment lacks a display
# (SDL picks its video driver itself, as for a user, unless a case names one;
# with no display it falls back to a driver that shows nothing.)
cases=(
    "no DISPLAY|env -u DISPLAY -u SDL_VIDEODRIVER"
    "DISPLAY=:nonexistent|env -u SDL_VIDEODRIVER DISPLAY=:nonexistent"
    "DISPLAY of a server that is not running|env -u SDL_VIDEODRIVER DISPLAY=:4099"
    "no DISPLAY, SDL told to use X11|env -u DISPLAY SDL_VIDEODRIVER=x11"
)
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a environment <<<"${entry#*|}"
    echo "case: $name"
    start=$(date +%s%N)
    timeout 10 "${environment[@]}" "$explorer" >"$work/stdout.txt" 2>"$work/stderr.txt"
    rc=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$rc" != 124 ] || fail "$name: still running after 10 s"
    [ "$rc" != 0 ] || fail "$name: exit code 0"
    [ "$rc" -lt 128 ] || fail "$name: killed by signal $((rc - 128))"
    lines=$(wc -l <"$work/stderr.txt")
    [ "$lines" = 1 ] || fail "$name: $lines lines on standard error, expected one"
    grep -q '^quillmere: ' "$work/stderr.txt" || fail "$name: the error line does not start with 'quillmere: '"
    [ ! -s "$work/stdout.txt" ] || fail "$name: output on standard output: $(head -c 200 "$work/stdout.txt")"
    [ "$elapsed_ms" -lt 3000 ] || fail "$name: took $elapsed_ms ms to give up"
    note "exit code $rc after $elapsed_ms ms: $(cat "$work/stderr.txt")"
done
echo "ok"
