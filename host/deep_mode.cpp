// Deep mode for the programs: the record made, the deep type installed.
#include "host/deep_mode.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "flight/script.h"
#include "imaging/deep/deep_frame.h"
#include "imaging/deep/deep_view.h"
#include "imaging/view_state.h"
#include "interaction/deep_numbers.h"
#include "interaction/number_type.h"

namespace {

// Where a decimal lies against the deep limit's range, decided on its digits
// (rounding it to a binary number first would take 1.0000000000000001 for
// 1): below 1e-1000000, inside, or above 1.  The text is a decimal number
// as is_decimal reads it.
enum class Place { below, inside, above };

Place place_of_decimal(const std::string& text) {
    const DecimalShape s = decimal_shape(text);
    if (s.zero || s.negative || s.lead < -1000000) return Place::below;
    if (s.lead < 0 || (s.lead == 0 && s.digits == "1")) return Place::inside;
    return Place::above;
}

// The start at a location: its rectangle, pass limit and reference orbit.
struct DeepStart {
    DeepRect rect;
    std::string orbit_re, orbit_im;
    mpfr_prec_t orbit_bits = 0;
    int pass_limit = 0;
};
DeepStart* deep_start = nullptr;

}  // namespace

void settle_at_deep_start() {
    if (!deep_start || !deep_view()) {
        number_type().settle_after_reset();
        return;
    }
    const DeepStart& s = *deep_start;
    if (!deep_start_at(s.rect, s.orbit_re, s.orbit_im, s.orbit_bits, s.pass_limit))
        std::fprintf(stderr, "quillmere: no memory for the reference orbit of the location; the old one stays\n");
}

bool start_deep_at(const Location& location, std::string& why) {
    DeepStart s;
    if (!deep_rect_of_decimals(location.re, location.im, location.width, location.height,
                               mpfr_prec_t(location.bits), s.rect)) {
        why = "the location " + location_text(location) + " is not a view";
        return false;
    }
    s.orbit_re = location.orbit_re;
    s.orbit_im = location.orbit_im;
    s.orbit_bits = mpfr_prec_t(location.orbit_bits);
    s.pass_limit = int(location_pass_limit(location));
    delete deep_start;
    deep_start = new DeepStart(s);
    return true;
}

Location deep_location_now() {
    const DeepView& d = *deep_view();
    Location l;
    const mpfr_prec_t bits = std::max({deep_precision(d.current), mpfr_get_prec(d.current.centre_re.v),
                                       mpfr_get_prec(d.current.centre_im.v)});
    l.re = round_trip_decimal(d.current.centre_re, bits);
    l.im = round_trip_decimal(d.current.centre_im, bits);
    l.width = floatexp_text(d.current.width, 17);
    l.height = floatexp_text(d.current.height, 17);
    l.bits = uint32_t(bits);
    l.pass_limit = uint32_t(d.orbit ? d.orbit->orbit.pass_limit : deep_pass_limit_for(0));
    if (d.orbit) {
        l.orbit_re = round_trip_decimal(d.orbit->centre_re, d.orbit->precision);
        l.orbit_im = round_trip_decimal(d.orbit->centre_im, d.orbit->precision);
        l.orbit_bits = uint32_t(d.orbit->precision);
    }
    return l;
}

Location location_now() { return deep_view() ? deep_location_now() : location_of_float_view(view.current_view); }

bool save_location_now(const std::string& path, std::string& line, std::string& error) {
    const Location here = location_now();
    Location check;
    if (!parse_location_file_text(location_file_text(here), path, check, error)) {
        error = "the view is not saved as a location: " + error.substr(error.find(": ") + 2);
        return false;
    }
    if (!write_location_file(path, here, error)) return false;
    line = "saved location: " + location_text(here);
    return true;
}

std::string default_deep_limit_for(const Location& location) {
    floatexp width{0.0, 0}, limit{0.0, 0};
    if (parse_deep_number(location.width, width) && parse_deep_number(default_deep_limit, limit) &&
        magnitude_less(width, limit))
        return location_width_least_text;
    return default_deep_limit;
}

bool check_deep_limit(const std::string& text, std::string& why) {
    floatexp limit{0.0, 0};
    if (text.size() > deep_limit_max_length) {
        why = "a width of at most " + std::to_string(deep_limit_max_length) + " characters, not one of " +
              std::to_string(text.size());
        return false;
    }
    if (!is_decimal(text)) {
        why = "a width such as 1e-300, not '" + text + "'";
        return false;
    }
    // Inside the range, the number's rounding to a floatexp is safe.
    if (place_of_decimal(text) != Place::inside || !parse_deep_number(text, limit)) {
        why = "a width from 1e-1000000 to 1, not '" + text + "'";
        return false;
    }
    return true;
}

bool enter_deep_mode(const std::string& limit_text, std::string& why) {
    floatexp limit{0.0, 0};
    if (!check_deep_limit(limit_text, why)) return false;
    parse_deep_number(limit_text, limit);
    if (!make_deep_view(limit)) {
        drop_deep_view();
        why = "out of memory: cannot allocate the home view's reference orbit";
        return false;
    }
    use_number_type(&deep_numbers());
    return true;
}

void leave_deep_mode() {
    use_number_type(nullptr);
    drop_deep_view();
    delete deep_start;
    deep_start = nullptr;
}

std::string deep_trace_object() { return deep_trace_fields(); }

bool deep_raw_counts_top_down(bool detail_size, std::vector<int32_t>& out, int& width, int& height) {
    out.clear();
    const int32_t* counts = deep_frame_raw_counts(detail_size, width, height);
    if (!counts) return false;
    out.resize(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r) {
        const int32_t* row = counts + size_t(height - 1 - r) * size_t(width);
        std::copy(row, row + width, out.begin() + ptrdiff_t(size_t(r) * size_t(width)));
    }
    return true;
}

std::string deep_search_summary() {
    const DeepView* d = deep_view();
    std::string out;
    if (!d) return out;
    for (size_t band = 0; band < d->searches.size(); band += 10) {
        uint64_t searches = 0, failed = 0;
        for (size_t b = band; b < band + 10 && b < d->searches.size(); ++b) {
            searches += d->searches[b];
            failed += d->failed_searches[b];
        }
        if (searches == 0) continue;
        // Decade k holds the widths from 1e-k down to 1e-(k+1), decade 0
        // every width from home's down to 1e-1.
        char widths[64];
        if (band == 0)
            std::snprintf(widths, sizeof widths, "widths above 1e-10");
        else
            std::snprintf(widths, sizeof widths, "widths 1e-%zu down to 1e-%zu", band, band + 10);
        char line[160];
        std::snprintf(line, sizeof line, "deep searches at %s: %" PRIu64 ", %" PRIu64 " failed (%.1f%%)\n", widths,
                      searches, failed, 100.0 * double(failed) / double(searches));
        out += line;
    }
    return out;
}
