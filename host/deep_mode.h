// Deep mode for the programs (--deep, --deep-limit): the deep view made and
// the deep number type (interaction/deep_numbers.h) installed, once, before
// the window is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --deep-limit when it is not given.
constexpr const char* default_deep_limit = "1e-10000";

// A width from 1e-1000000 to 1, a decimal number (sign, digits, a point, an
// exponent: "1e-300") compared with the ends on its digits, so that
// 1.0000000000000001 lies past 1; false with `why` when it is not such a
// number, out of range or longer than deep_limit_max_length (flight/script.h).
bool check_deep_limit(const std::string& text, std::string& why);

// Makes the deep view at home with the autopilot's limit (a checked text)
// and installs the deep type; false with `why` when the home orbit's
// memory cannot be had.  Called by main before the window is made.
bool enter_deep_mode(const std::string& limit, std::string& why);

// Puts the float type back and gives the deep view back (tests).
void leave_deep_mode();

// The last frame's raw counts (before folding) in the picture's order, row 0
// at the top: out[r * width + i] is plane row height - 1 - r, as the float
// count buffers are laid out.  The detail picture's when detail_size and it
// was built.  False (out left empty) before the first frame.  For --counts.
bool deep_raw_counts_top_down(bool detail_size, std::vector<int32_t>& out, int& width, int& height);

// The trace's deep object, "deep":{...}, of the last frame.
std::string deep_trace_object();

// The searches and failed searches by the view's width, in bands of ten
// decades, one line per band that saw searches: "deep searches at widths
// above 1e-10: 40, 1 failed (2.5%)", "deep searches at widths 1e-10 down to
// 1e-20: ...".
std::string deep_search_summary();
