// The progress line's text (progress.h).
#include "programs/recorder/progress.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the progress line by appending each known part to a string in a fixed order and cutting
// the result last. progress_text does the assembling, with short_width for the width and
// duration_text for the time left; none of them keeps state between calls.
std::string short_width(const std::string& text) {
    // The mantissa as a double, the exponent apart: a deep width lies far
    // below the smallest double.
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    char* end = nullptr;
    const double m = std::strtod(mantissa.c_str(), &end);
    // An empty mantissa, as in "e5", needs its own test because strtod then stops on the
    // terminator as if all had been read; "inf" and "nan" parse too, so isfinite turns them back.
    if (mantissa.empty() || *end != '\0' || !std::isfinite(m)) return text;
    long long exponent = 0;
    if (e != std::string::npos) {
        const std::string digits = text.substr(e + 1);
        exponent = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0') return text;
    }
    if (m == 0) return "0.0e+00";
    // "%.1e" rounds the mantissa, 9.96 to "1.0e+01": its own exponent joins.
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, "%.1e", m);
    const char* own = std::strchr(rounded, 'e');
    // "9.96e-102" rounds to "1.0e+01", so -102 + 1 gives "1.0e-101".
    exponent += std::strtoll(own + 1, nullptr, 10);
    char out[64];
    std::snprintf(out, sizeof out, "%.*se%c%02lld", int(own - rounded), rounded, exponent < 0 ? '-' : '+',
                  std::llabs(exponent));
    return out;
}

std::string duration_text(double seconds) {
    char text[48];
    // Rounded before the unit is chosen: 119.6 becomes 120 and reads "2 min", not "120 s".
    const double s = std::round(seconds);
    if (s < 120) {
        std::snprintf(text, sizeof text, "%.0f s", s);
    } else if (s < 7200) {
        std::snprintf(text, sizeof text, "%.0f min", std::round(s / 60));
    } else {
        // Whole minutes first, then the split: 10795 s is 180 min, hence "3 h 00 min" and never "2
        // h 60 min".
        const double minutes = std::round(s / 60);
        std::snprintf(text, sizeof text, "%.0f h %02.0f min", std::floor(minutes / 60), std::fmod(minutes, 60));
    }
    return text;
}

std::string progress_text(const ProgressFigures& f, int columns) {
    char part[96];
    if (f.length_known)
        std::snprintf(part, sizeof part, "quillmere-record: tick %" PRIu64 " of %" PRIu64 ", %" PRIu64 " frames",
                      f.tick, f.ticks, f.frames);
    else
        std::snprintf(part, sizeof part, "quillmere-record: tick %" PRIu64 ", %" PRIu64 " frames", f.tick, f.frames);
    std::string line = part;
    if (f.frames_per_second >= 0) {
        std::snprintf(part, sizeof part, " at %.*f/s", f.frames_per_second < 100 ? 1 : 0, f.frames_per_second);
        line += part;
    }
    if (f.pictures) line += ", " + std::to_string(f.written) + " pictures";
    if (!f.width.empty()) line += ", width " + short_width(f.width);
    if (f.seconds_left >= 0) line += ", " + duration_text(f.seconds_left) + " left";
    // Cutting from the end loses the time left first and the tick last.
    if (columns > 0 && line.size() > size_t(columns - 1)) line.resize(size_t(columns - 1));
    return line;
}
