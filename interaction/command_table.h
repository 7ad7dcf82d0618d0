// The command table: every key and mouse button of the explorer, mapped to
// one operation, and whether the frame sequence follows.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum class CommandResult {
    done,       // nothing follows
    run_frame,  // the frame sequence follows at once
    shut_down,  // Q: the shut-down sequence follows, no frame
};

// A key-down message's virtual-key code.  Codes 27 to 90 are looked up in the
// table; every other code, and unbound codes inside it, do nothing.
// Called by the window procedure for WM_KEYDOWN.
CommandResult handle_key(WindowHandle window, uintptr_t code);

// Left button: click_recentre on the pointer's picture pixel; the frame follows.
CommandResult handle_left_button(intptr_t lparam);

// Right button: only records the autopilot request; no frame.
CommandResult handle_right_button();

// One line per key and button, as `quillmere --help` prints them.
const char* command_help_text();
