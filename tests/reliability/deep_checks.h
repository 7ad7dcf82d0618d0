// What must hold in deep mode after every message, beside host_checks.h:
// at most two reference orbits alive and the one in use computed; each raw
// count of the last frame within 1 .. its pass limit, the least of them the
// frame's least count, and the folded count in the buffer the one the
// folding rule gives, and so for the detail picture's samples; and the
// coordinates text (D) in its layout, every number the deep view's own,
// rounded to the decimals the text shows.
// Shared by the fuzz target and the soak; each returns the first broken
// rule, or "".
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <mpfr.h>

#include "imaging/deep/deep_frame.h"
#include "imaging/deep/deep_view.h"
#include "imaging/detail_picture.h"
#include "imaging/view_state.h"

namespace reliability {

inline std::string deep_state_fault() {
    const DeepView* d = deep_view();
    if (!d) return "deep mode on and no deep view";
    char why[200];
    if (deep_orbits_alive() > 2) {
        std::snprintf(why, sizeof why, "%d reference orbits alive", deep_orbits_alive());
        return why;
    }
    if (!d->orbit || !d->orbit->ok) return "no computed reference orbit in use";
    if ((d->next_orbit != nullptr) != (d->steps_until_switch > 0)) return "an orbit waits with no switch due, or none";
    if (d->steps_until_switch < 0 || d->steps_until_switch > orbit_switch_frames) {
        std::snprintf(why, sizeof why, "steps_until_switch %d", int(d->steps_until_switch));
        return why;
    }
    if (!(d->current.width.mantissa > 0) || !(d->current.height.mantissa > 0))
        return "the current view has no width or height";
    return "";
}

// The last Mandelbrot frame's raw counts against its folded ones: checked
// after each frame sequence while Julia mode is off (the Julia image then
// fills the shown buffer, and the Mandelbrot counts wait).
inline std::string deep_count_fault() {
    const DeepView& d = *deep_view();
    int width = 0, height = 0;
    const int32_t* raw = deep_frame_raw_counts(false, width, height);
    if (!raw) return "no deep frame after a frame sequence";
    if (width != 320 || height != 240) return "deep frame of another size";
    char why[200];
    int32_t least = INT32_MAX;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int32_t k = raw[j * width + i];
            least = k < least ? k : least;
            if (k < 1 || k > d.pass_limit) {
                std::snprintf(why, sizeof why, "raw count %d at column %d, plane row %d (pass limit %d)", int(k), i,
                              j, int(d.pass_limit));
                return why;
            }
            const int folded = k >= d.pass_limit ? 256 : 1 + int((int64_t(k) - d.least_count) % 255);
            const int held = view.frame_counts[(height - 1 - j) * width + i];
            if (held != folded) {
                std::snprintf(why, sizeof why, "raw count %d folds to %d, the buffer holds %d (column %d, plane row %d)",
                              int(k), folded, held, i, j);
                return why;
            }
        }
    }
    if (least != d.least_count) {
        std::snprintf(why, sizeof why, "least raw count %d, the frame says %d", int(least), int(d.least_count));
        return why;
    }
    return "";
}

// The last deep detail picture (K = 2 to 16 samples a pixel step), checked
// after a frame sequence that made one of the Mandelbrot frame: each raw
// count within 1 .. the pass limit (a sample past the frame's last pixel
// may count below the frame's least), its folded count in the detail buffer the
// one the folding rule gives, 1 + (count - least) mod 255 with the remainder
// in 0 .. 254 (256 at the limit), and for K a power of two the samples at the
// frame's pixels, (iK, jK), the frame's own counts.  A window (--size) is
// the whole picture's samples from column `left` and plane row
// detail_first_plane_row() on, and is checked as that part of it.
inline std::string deep_detail_fault() {
    int width = 0, height = 0, frame_width = 0, frame_height = 0;
    const int32_t* frame = deep_frame_raw_counts(false, frame_width, frame_height);
    const int32_t* raw = deep_frame_raw_counts(true, width, height);
    if (!raw || detail.julia || raw == frame) return "";
    const DeepView& d = *deep_view();
    const int k = detail.scale;
    const int left = detail.left, bottom = detail_first_plane_row();
    char why[200];
    if (k < 2 || detail.width != width || detail.height != height || left < 0 || bottom < 0 ||
        left + width > 320 * k || bottom + height > 240 * k || (left == 0 && width != 320 * k) ||
        (detail.top == 0 && height != 240 * k)) {
        std::snprintf(why, sizeof why, "detail picture of %d x %d at scale %d, from column %d and plane row %d",
                      width, height, k, left, bottom);
        return why;
    }
    const bool aligned = (k & (k - 1)) == 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int32_t c = raw[int64_t(j) * width + i];
            if (c < 1 || c > d.pass_limit) {
                std::snprintf(why, sizeof why, "detail raw count %d at sample %d, plane row %d (pass limit %d)",
                              int(c), i, j, int(d.pass_limit));
                return why;
            }
            int64_t cycle = (int64_t(c) - d.least_count) % 255;
            if (cycle < 0) cycle += 255;
            const int folded = c >= d.pass_limit ? 256 : 1 + int(cycle);
            const int held = detail.counts[int64_t(height - 1 - j) * width + i];
            if (held != folded) {
                std::snprintf(why, sizeof why,
                              "detail raw count %d folds to %d (least %d), the buffer holds %d (sample %d, plane "
                              "row %d)",
                              int(c), folded, int(d.least_count), held, i, j);
                return why;
            }
            const int whole_i = left + i, whole_j = bottom + j;
            if (aligned && whole_i % k == 0 && whole_j % k == 0 &&
                c != frame[(whole_j / k) * frame_width + whole_i / k]) {
                std::snprintf(why, sizeof why, "detail sample %d, plane row %d counts %d, the frame's pixel %d",
                              whole_i, whole_j, int(c), int(frame[(whole_j / k) * frame_width + whole_i / k]));
                return why;
            }
        }
    }
    return "";
}

namespace deep_text {

// One number of the text at `at`: [-]digits[.digits][e[-+]digits], or what
// MPFR writes for a value that is not one.  Returns its length, 0 if none.
inline size_t number_at(const std::string& text, size_t at) {
    size_t n = at;
    if (n < text.size() && text[n] == '-') ++n;
    for (const char* word : {"nan", "inf", "@NaN@", "@Inf@"}) {
        const std::string w = word;
        if (text.compare(n, w.size(), w) == 0) return n + w.size() - at;
    }
    const size_t digits = n;
    while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.')) ++n;
    if (n == digits) return 0;
    if (n < text.size() && text[n] == 'e') {
        size_t e = n + 1;
        if (e < text.size() && (text[e] == '-' || text[e] == '+')) ++e;
        const size_t exponent = e;
        while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
        if (e > exponent) n = e;
    }
    return n - at;
}

// The deep text split on its fixed words: the 14 numbers (then its
// location line, which repeats the view's centre and width), or false.
inline bool split(const std::string& text, std::vector<std::string>& numbers) {
    static const char* const words[] = {"x (",        " to ",   "); y (",   " to ",   ")\ncenter: (", ",",
                                        "); width: ", "\n\ntarget x: (", " to ", ") y: (", " to",   ")\ncenter: (",
                                        ",",          "); width: "};
    size_t at = 0;
    numbers.clear();
    for (const char* word : words) {
        const std::string w = word;
        if (text.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        const size_t n = number_at(text, at);
        if (n == 0) return false;
        numbers.push_back(text.substr(at, n));
        at += n;
    }
    // The deep report's last line: the view's centre and width again, as
    // --at takes them.
    const std::string location = "\n\nlocation: " + numbers[4] + "," + numbers[5] + "," + numbers[6];
    return text.compare(at, std::string::npos, location) == 0;
}

inline int decimals_of(const std::string& number) {
    const size_t point = number.find('.');
    return point == std::string::npos ? 0 : int(number.size() - point - 1);
}

}  // namespace deep_text

// |printed - exact| within half a unit of the printed last decimal
// (`decimals` after the point), in MPFR with every bit either needs.
inline bool rounds_to(const std::string& printed, const DeepReal& exact, int decimals) {
    const mpfr_prec_t bits = mpfr_get_prec(exact.v) + mpfr_prec_t(decimals) * 4 + 64 +
                             (mpfr_number_p(exact.v) && !mpfr_zero_p(exact.v) && mpfr_get_exp(exact.v) > 0
                                  ? mpfr_get_exp(exact.v)
                                  : 0);
    mpfr_t p, gap, half_unit;
    mpfr_inits2(bits, p, gap, half_unit, static_cast<mpfr_ptr>(nullptr));
    bool ok = mpfr_set_str(p, printed.c_str(), 10, MPFR_RNDN) == 0;
    mpfr_sub(gap, p, exact.v, MPFR_RNDN);
    mpfr_abs(gap, gap, MPFR_RNDN);
    // Half a unit of the last decimal, rounded up, and a unit of the
    // comparison's own last place for the rounding of the printed value.
    mpfr_ui_pow_ui(half_unit, 10, unsigned(decimals), MPFR_RNDN);
    mpfr_ui_div(half_unit, 1, half_unit, MPFR_RNDU);
    mpfr_div_2ui(half_unit, half_unit, 1, MPFR_RNDU);
    mpfr_nextabove(half_unit);
    ok = ok && mpfr_number_p(gap) && mpfr_lessequal_p(gap, half_unit);
    mpfr_clears(p, gap, half_unit, static_cast<mpfr_ptr>(nullptr));
    return ok;
}

// A width in e-notation with 7 significant digits: within half a unit of
// its sixth decimal of the width held (relative to it).
inline bool width_rounds_to(const std::string& printed, floatexp width) {
    mpfr_t p, w, gap;
    mpfr_inits2(80, p, w, gap, static_cast<mpfr_ptr>(nullptr));
    bool ok = mpfr_set_str(p, printed.c_str(), 10, MPFR_RNDN) == 0;
    floatexp_to_mpfr(w, width);
    if (mpfr_zero_p(w)) {
        ok = ok && mpfr_zero_p(p);
    } else {
        mpfr_sub(gap, p, w, MPFR_RNDN);
        mpfr_div(gap, gap, w, MPFR_RNDN);
        ok = ok && mpfr_number_p(gap) &&
             std::fabs(mpfr_get_d(gap, MPFR_RNDN)) <= 5.0001e-7;
    }
    mpfr_clears(p, w, gap, static_cast<mpfr_ptr>(nullptr));
    return ok;
}

// The deep coordinates text: five lines in the report's layout, every edge
// and centre of the current and target views with the same decimals, at
// least 6 and enough for a hundredth of the target's pixel step, each the
// exact value rounded to them; the widths to 7 digits.
inline std::string deep_coordinates_fault(const std::string& text) {
    const DeepView& d = *deep_view();
    std::vector<std::string> n;
    if (!deep_text::split(text, n)) return "deep coordinates text not in the report's layout: " + text.substr(0, 400);
    const int decimals = deep_text::decimals_of(n[0]);
    if (decimals < 6) return "deep coordinates text with fewer than 6 decimals: " + n[0];
    // 10^-decimals at most a hundredth of the target's pixel step.
    const floatexp step = deep_step(d.target.width, 320);
    const double step_decades = (double(step.exponent) + std::log2(std::fabs(step.mantissa))) * 0.30102999566398120;
    if (step.mantissa != 0.0 && -double(decimals) > step_decades - 2 + 1e-9)
        return "deep coordinates text's " + std::to_string(decimals) + " decimals do not resolve the target's step";
    struct Expected {
        int at;
        const DeepRect* rect;
        int axis;  // 0: x, 1: y
        int side;  // -1, +1: an edge; 0: the centre
    };
    const Expected expected[] = {
        {0, &d.current, 0, -1}, {1, &d.current, 0, 1}, {2, &d.current, 1, -1}, {3, &d.current, 1, 1},
        {4, &d.current, 0, 0},  {5, &d.current, 1, 0}, {7, &d.target, 0, -1},  {8, &d.target, 0, 1},
        {9, &d.target, 1, -1},  {10, &d.target, 1, 1}, {11, &d.target, 0, 0}, {12, &d.target, 1, 0},
    };
    for (const Expected& e : expected) {
        const std::string& printed = n[size_t(e.at)];
        if (deep_text::decimals_of(printed) != decimals)
            return "deep coordinates text's numbers differ in decimals: " + printed.substr(0, 80);
        const DeepReal& centre = e.axis == 0 ? e.rect->centre_re : e.rect->centre_im;
        const floatexp half_span = (e.axis == 0 ? e.rect->width : e.rect->height) * to_floatexp(0.5);
        const DeepReal exact = e.side == 0 ? centre : deep_point(centre, half_span, e.side);
        if (!rounds_to(printed, exact, decimals))
            return "deep coordinates text gives " + printed.substr(0, 80) + " for " + exact_decimal(exact).substr(0, 80);
    }
    if (!width_rounds_to(n[6], d.current.width) || !width_rounds_to(n[13], d.target.width))
        return "deep coordinates text's widths " + n[6] + ", " + n[13] + " are not the views' own";
    return "";
}

}  // namespace reliability
