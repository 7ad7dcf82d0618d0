// The recorder's progress line on a terminal: its text, made of the run's
// figures, so that what it says can be checked without a terminal.
#pragma once

#include <cstdint>
#include <string>

struct ProgressFigures {
    uint64_t tick = 0, ticks = 0;  // delivered so far, of the flight's length
    bool length_known = true;      // false: a flight to a place, which ends where it lands
    uint64_t frames = 0;           // presented so far
    bool pictures = false;         // --png or --video: then `written` is shown
    uint64_t written = 0;
    std::string width;             // the current view's width, as its number type writes it
    double frames_per_second = -1; // below 0: not known yet
    double seconds_left = -1;      // below 0: not known (or the run is over)
};

// "quillmere-record: tick 400 of 1000, 402 frames at 31.5/s, 398 pictures,
// width 2.2e-102, 12 s left": the parts not known left out, and the whole
// cut to `columns` - 1 characters when columns is above 0 (a line that
// wrapped could not be written over).
std::string progress_text(const ProgressFigures& f, int columns);

// A width as a number's text ("0.004000", "2.234567e-102", any exponent) in
// e-notation with two significant digits: "4.0e-03", "2.2e-102".  The text
// as it is when it is not a number.
std::string short_width(const std::string& text);

// "12 s", "3 min", "1 h 05 min": the time left, rounded.
std::string duration_text(double seconds);
