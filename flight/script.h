// A flight's script (the recorder's --script, the explorer's --save-flight,
// the page's link): inputs to deliver between timer ticks, one a line.
//
//   TICK key CODE     a decimal virtual-key code 0-255, or Esc, Space, Left,
//                     Up, Right, Down, Plus (187), Minus (189), Add (107),
//                     Subtract (109), or one letter A-Z (any case)
//   TICK click X Y    left button at picture column X (0-319), row Y (0-239);
//                     a tap too
//   TICK rclick       right button
//   TICK wheel up     one notch of the wheel, up (zoom in) or down (out)
//   TICK drag DX DY   a middle-button or two-finger drag: the pointer moved
//                     DX columns right and DY rows down (each -32767-32767,
//                     negative left or up)
//   TICK spread       one step of two fingers spreading (zoom in) ...
//   TICK pinch        ... or closing (zoom out)
//
//   ticks N           the flight's length: as --ticks N, which overrides it
//   view X_MIN,X_MAX,Y_MIN,Y_MAX
//                     the view the flight starts at, the autopilot off: as
//                     --view, which overrides it
//   to RE,IM,WIDTH[,PASSES]
//                     the flight flies from home to this place (a location,
//                     flight/location.h) and ends there: as --to, which
//                     overrides it; "to home" flies out from the start
//                     location to home
//   at RE,IM,WIDTH[,PASSES] [KEY VALUE ...]
//                     the location the flight starts at, the autopilot off
//                     (flight/location.h; the pairs are the location file's
//                     other keys): as --at, which overrides it
//   deep LIMIT        the flight is flown in deep mode with --deep-limit
//                     LIMIT (a decimal number of at most 64 characters), as
//                     --deep --deep-limit LIMIT, which override it
//
// Blank lines and everything after a '#' are skipped; a control byte other
// than a tab (a NUL, say) is a fault.  TICK counts from 1 and never
// decreases; an input with TICK T is delivered just before tick T.  A
// script holds at most max_script_bytes: a longer one is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flight/location.h"
#include "imaging/view_state.h"

// The longest flight, in timer ticks: the recorder's --ticks, a script's
// TICK and "ticks" line, the page's link.
constexpr uint64_t max_flight_ticks = uint64_t(1) << 40;

// The most bytes a script (a saved flight, a link's script) may hold: 16 MiB.
// A flight saved by hand makes some 20 bytes an input, so this is about
// 800,000 inputs, days of flying; anything longer is not a flight (/dev/zero,
// a file named by mistake) and is refused before it fills the memory.
constexpr size_t max_script_bytes = size_t(16) << 20;
constexpr const char* max_script_text = "16 MiB (16777216 bytes)";

struct ScriptInput {
    uint64_t tick;
    uint32_t message;  // WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MOUSEWHEEL, WM_DRAG or WM_PINCH
    uintptr_t wparam;  // the key code; the wheel's or pinch's step, the drag's columns
    intptr_t lparam;   // the click position, as make_point_lparam; the drag's rows
    uint64_t line;     // its line in the file
};

struct Script {
    std::vector<ScriptInput> inputs;
    bool ticks_given = false;  // a "ticks N" line
    uint64_t ticks = 0;
    bool view_given = false;  // a "view X_MIN,X_MAX,Y_MIN,Y_MAX" line
    ViewRect view{};
    bool to_given = false;  // a "to RE,IM,WIDTH[,PASSES]" or "to home" line
    bool to_home = false;
    Location to;
    uint64_t to_line = 0;
    bool at_given = false;  // an "at RE,IM,WIDTH ..." line
    Location at;
    uint64_t at_line = 0;
    bool deep_given = false;  // a "deep LIMIT" line
    std::string deep_limit;   // its LIMIT, a decimal number as written
    uint64_t deep_line = 0;   // the line it stands on
};

// Parses a whole script.  On a fault returns false and sets `error` to
// "NAME:LINE: what is wrong", naming the first faulty line.
bool parse_script(const std::string& text, const std::string& name, Script& script, std::string& error);

// Reads and parses the file at `path`, reading at most max_script_bytes + 1
// bytes of it (a pipe or a device too); an unreadable file, or one longer
// than max_script_bytes, is a fault too.
bool read_script(const std::string& path, Script& script, std::string& error);

// User text as an error line shows it: bytes outside printable ASCII (a
// control byte, a line feed, 0x9b, any byte from 0x80) as \xHH, so that no
// file name, option or script line can move the cursor, recolour the
// terminal or break the line.  Called by the programs on every line they
// print to standard error.
std::string printable_text(const std::string& bytes);

// Sign, digits with at most one point (at least one digit), and an exponent:
// the decimal numbers that a view and a deep limit are written in.  Nothing
// else: no spaces, no hexadecimal, no words.
bool is_decimal(const std::string& text);

// A decimal number (is_decimal) as its digits say: zero, its sign, the
// power of ten of its leading digit, and its significant digits, never
// rounded to a binary number (1.0000000000000001 is not 1).  The one
// scanner of the locations' limits and the deep limit's range.
struct DecimalShape {
    bool zero = true;
    bool negative = false;
    int64_t lead = 0;    // the value lies in [10^lead, 10^(lead + 1)) in magnitude
    std::string digits;  // significant, no leading or trailing zeros
};
DecimalShape decimal_shape(const std::string& text);

// The longest deep limit read: a script's "deep" line and the programs'
// --deep-limit.
constexpr size_t deep_limit_max_length = 64;

// A whole decimal number without sign or spaces, at most `limit`: the one
// number reader of scripts, the programs' options and the page's links.
bool parse_whole_number(const char* text, uint64_t limit, uint64_t& value);

// A start view as --view, the page's view= and a script's "view" line give
// it: X_MIN,X_MAX,Y_MIN,Y_MAX, four decimal numbers with commas between, each
// rounded to the nearest 32-bit float, finite, with x_min below x_max and
// y_min below y_max.  The one view reader of the programs and the page; on
// a fault returns false with `why` saying what is wrong.
bool parse_view(const std::string& text, ViewRect& rect, std::string& why);

// A view as parse_view reads it, each edge with %.9g, which reads back to
// the same float: the flight log's "view" line and the page's view link.
std::string view_text(const ViewRect& rect);

// A key as a script line names it: Esc, Space, Left, Up, Right, Down, a
// letter A-Z, else its code.  Called by the flight log.
std::string script_key_text(uintptr_t code);
