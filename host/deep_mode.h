// Deep mode for the programs (--deep, --deep-limit): the deep view made and
// the deep number type (interaction/deep_numbers.h) installed, once, before
// the window is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flight/location.h"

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

// Puts the float type back and gives the deep view back, and drops the
// start at a location (tests).
void leave_deep_mode();

// The start at `location` (a checked one), kept for settle_at_deep_start.
// Called by main after enter_deep_mode, beside
// start_up_at(location_float_view(location)), which turns the autopilot
// off, and start_up_settles_with(settle_at_deep_start) (host/frame_cycle.h).
// False with `why` when its texts are not numbers.
bool start_deep_at(const Location& location, std::string& why);

// A start-up's settle at that location: the deep view and its target at its
// rectangle (its centre's bits at least the location's bits), the orbit
// computed at once with location_pass_limit, for a saved frame on its own
// reference orbit, so that the first frame is that frame; the view state's
// float copy mirrors it.  Without a start (or a deep view): the number
// type's settle_after_reset.
void settle_at_deep_start();

// The deep view now as a location, every digit: the centre with the digits
// that read back to it at its bits, the spans with 17, the last frame's pass
// limit and reference orbit, so that it reopens as the same frame.
Location deep_location_now();

// The view now as a location: deep_location_now in deep mode, else the
// float view's (location_of_float_view).
Location location_now();

// --save-location: location_now written to `path` (write_location_file),
// and `line`, "saved location: RE,IM,WIDTH[,PASSES]", for standard output.  False
// with `error` when the view lies outside a location's limits (zoomed out
// past the home view's width, say) or the file cannot be written.
bool save_location_now(const std::string& path, std::string& line, std::string& error);

// --deep-limit when it is not given, for a start at `location`: the default,
// or 1e-1000000 when the location is narrower than the default (the
// autopilot would go home at once).
std::string default_deep_limit_for(const Location& location);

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
