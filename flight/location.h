// A location: a place in the plane to open, keep and share (--at, a
// script's "at" line, the page's at= link, --save-location).
//
//   RE,IM,WIDTH[,PASSES]
//
// RE and IM, the centre's real and imaginary parts, and WIDTH, the plane
// width of the 320-column picture (its height is 3/4 of it, so the pixels
// are square), are decimal numbers as is_decimal reads them (a sign, digits
// with at most one point, an exponent: "-0.75", "1.5e-250"), each of at most
// location_number_max_length characters, with commas between and no spaces.
// The centre lies from -10 to 10 in each part; WIDTH lies above 0, from
// location_width_least_text to location_width_most_text (home's width).
// Each is compared with its ends on its digits, never rounded first.
// PASSES, a whole number from 1 to location_pass_limit_most, is the deep
// view's pass limit at the start.
//
// A location is held as its texts, every digit as written: this room sees
// no MPFR.  The deep view reads them (imaging/deep/deep_view.h).
//
// An argument without a comma, or with a '/', names a file (./NAME one whose
// name has a comma), read as one of:
//   - a location file, as write_location_file writes it: lines "re RE",
//     "im IM", "width WIDTH" and optionally "passes PASSES", blank lines
//     and '#' comments.  What the explorer saves carries the rest of its
//     frame, so that it reopens byte for byte: "height HEIGHT" (the plane
//     height of the 240 rows, else 3/4 of WIDTH), "bits N" (the centre's
//     precision, at least what the width asks for) and the frame's reference
//     orbit, "orbit_re RE", "orbit_im IM" and "orbit_bits N" (all three or
//     none; bits from 64 to location_bits_most);
//   - a XaoS position file (its commands in parentheses, ';' comments): its
//     (view CX CY W H) gives the centre and the width W (a view whose H is
//     not 3/4 of W shows W across and 3/4 W from top to bottom, its own
//     centre in the middle); (maxiter N) gives the passes;
//   - a Kalles Fraktaler location (.kfr, lines "Key: value"): Re, Im and
//     Zoom give the centre and the width, the picture's height being
//     4 / Zoom (Zoom 1 spans -2i to 2i), so WIDTH = 16 / (3 Zoom); its
//     Iterations give the passes.
// What such a file says that a location cannot hold (another formula, a
// rotation, an animation) is refused; its colours and its other settings
// are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/view_state.h"

constexpr size_t location_number_max_length = 4000;
constexpr const char* location_width_least_text = "1e-1000000";  // the deep limit's least
constexpr const char* location_width_most_text = "10";            // the home view's width
constexpr uint32_t location_pass_limit_most = 1000000;
constexpr uint32_t location_bits_most = 16000;  // some 4,800 digits: the centre's 4,000 and the guard bits
// The most bytes a location file may hold (a .kfr carries its colours too).
constexpr size_t location_file_max_bytes = size_t(1) << 20;

struct Location {
    std::string re, im, width;  // decimals as written
    uint32_t pass_limit = 0;    // PASSES; 0: not given
    // Our own file's rest of a frame (empty or 0: not given).
    std::string height;
    uint32_t bits = 0;
    std::string orbit_re, orbit_im;
    uint32_t orbit_bits = 0;
    // A line for standard error about what was read and not taken (a
    // .kfr's Iterations above location_pass_limit_most); empty mostly.
    std::string remark;
};

// RE,IM,WIDTH[,PASSES], or else a file (above).  On a fault returns false
// with `error` one line naming what is wrong and the limit it breaks.
bool parse_location(const std::string& arg, Location& out, std::string& error);

// RE,IM,WIDTH[,PASSES] alone (a script's "at" line, the page's link).
bool parse_location_numbers(const std::string& text, Location& out, std::string& error);

// A script's "at" line after its word: RE,IM,WIDTH[,PASSES], then any of
// the location file's other keys as KEY VALUE pairs ("height 7.5e-251 bits
// 900 ..."), as location_words_text writes them.
bool parse_location_words(const std::vector<std::string>& words, Location& out, std::string& error);
std::string location_words_text(const Location& location);

// The text of a location file, XaoS position or .kfr location; `name`
// heads the error line ("NAME:LINE: ...").
bool parse_location_file_text(const std::string& text, const std::string& name, Location& out,
                              std::string& error);

// Reads at most location_file_max_bytes of the file at `path` and parses it.
bool read_location_file(const std::string& path, Location& out, std::string& error);

// RE,IM,WIDTH[,PASSES], every digit: parse_location_numbers reads it back.
std::string location_text(const Location& location);

// The location file's text: a comment line, then "re RE", "im IM",
// "width WIDTH" and each of the other keys that is given.
std::string location_file_text(const Location& location);

// Writes location_file_text to `path` whole: into a temporary file beside
// it, then renamed over it, so a reader never sees half a location.
bool write_location_file(const std::string& path, const Location& location, std::string& error);

// Whether the location opens in deep mode: when its pixel step, WIDTH / 320,
// is finer than the spacing of 32-bit floats at its largest edge, so that
// the float view's edges could not place it to within half a pixel (the
// float autopilot's precision test gives up near there).  Widths below
// 1e-300 are always deep, and so is a location saved from a deep frame
// (one that names its reference orbit), so that it reopens as that frame.
bool location_needs_deep(const Location& location);

// The location as a float view: each edge, RE -+ WIDTH / 2 and
// IM -+ HEIGHT / 2 (HEIGHT 3/4 of WIDTH unless given) in double, rounded to
// the nearest 32-bit float.
ViewRect location_float_view(const Location& location);

// A float view as a location that opens it again: the centre (x_max +
// x_min) / 2, the width and the height in double, each with %.17g (which
// reads back to the same double), so that location_float_view gives the
// same four edges.
Location location_of_float_view(ViewRect view);

// The deep view's pass limit at the start: PASSES when given, else 1024 +
// 64 for every decade of the width below 1 (1e-100: 7,424), at most
// location_pass_limit_most: the counts grow with depth.
uint32_t location_pass_limit(const Location& location);
