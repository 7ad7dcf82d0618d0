# Sourced by the window scripts (sh and bash alike).
#
# no_box_reason FILE: why the explorer showed no message box, from its
# standard error in FILE, and what to install; empty when FILE tells no
# reason.  When SDL cannot show a box the explorer prints the box's text on
# standard error instead, after one line with SDL's error.
no_box_reason() {
  reason=$(grep -m 1 '^quillmere: cannot show a message box' "$1" 2>/dev/null) || return 0
  echo ": the explorer said \"$reason\"; install the X core fonts: apt-get install xfonts-base" \
    "(tools/install-deps.sh does)"
}
