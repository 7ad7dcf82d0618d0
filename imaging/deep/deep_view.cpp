// The deep view: its numbers, its texts and its orbits.  See deep_view.h.
//
// [SECTION] helpers: the record, scratch numbers, exact sums, decimal texts
// [SECTION] numbers: DeepReal, the rectangle's steps, precision, arrival, glide, moves and points
// [SECTION] texts: exact and fixed decimals, floatexp texts, parse_deep_number
// [SECTION] orbits: the deep view record and its orbits: made, taken up, switched, home
#include "imaging/deep/deep_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --- [SECTION] helpers ---------------------------------------------------------

DeepView* record = nullptr;
bool orbits_fail = false;
int orbits_alive = 0;

// A scratch MPFR number that clears itself.
struct Scratch {
    mpfr_t v;
    explicit Scratch(mpfr_prec_t bits) { mpfr_init2(v, std::max<mpfr_prec_t>(bits, MPFR_PREC_MIN)); }
    ~Scratch() { mpfr_clear(v); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Bits that hold a - b exactly, for a and b of the given precisions.
mpfr_prec_t exact_difference_bits(const mpfr_t a, const mpfr_t b) {
    if (mpfr_zero_p(a) || mpfr_zero_p(b)) return std::max(mpfr_get_prec(a), mpfr_get_prec(b)) + 1;
    const int64_t top = std::max<int64_t>(mpfr_get_exp(a), mpfr_get_exp(b)) + 1;
    const int64_t bottom = std::min<int64_t>(mpfr_get_exp(a) - mpfr_get_prec(a), mpfr_get_exp(b) - mpfr_get_prec(b));
    return mpfr_prec_t(std::min<int64_t>(top - bottom + 1, MPFR_PREC_MAX));
}

const floatexp glide_factor = to_floatexp(0.05);  // a twentieth of the way
const floatexp half = to_floatexp(0.5);

// x + d, with `bits` bits (d exactly, then one rounding).
void add_floatexp(mpfr_t out, const mpfr_t x, floatexp d) {
    Scratch step(53);
    floatexp_to_mpfr(step.v, d);
    Scratch sum(exact_difference_bits(x, step.v));
    mpfr_add(sum.v, x, step.v, MPFR_RNDN);
    mpfr_set(out, sum.v, MPFR_RNDN);
}

bool edge_near(floatexp centre_gap, floatexp span_gap, floatexp tolerance) {
    const floatexp half_gap = span_gap * half;
    return magnitude_less(centre_gap + half_gap, tolerance) && magnitude_less(centre_gap - half_gap, tolerance);
}

// "-1.2345e-100" from MPFR's digits and exponent; trailing zeros dropped.
std::string e_notation(const char* digits, mpfr_exp_t exponent10) {
    std::string d = digits;
    std::string sign;
    if (!d.empty() && d[0] == '-') {
        sign = "-";
        d.erase(0, 1);
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    std::string text = sign + d.substr(0, 1);
    if (d.size() > 1) text += "." + d.substr(1);
    return text + "e" + std::to_string(int64_t(exponent10) - 1);
}

void compute_into(DeepOrbit* o, int pass_limit) {
    if (orbits_fail) {
        o->ok = false;
        return;
    }
    o->ok = compute_reference_orbit(o->orbit, o->centre_re.v, o->centre_im.v, o->precision, pass_limit);
}

}  // namespace

// --- [SECTION] numbers ---------------------------------------------------------

DeepReal::DeepReal() {
    mpfr_init2(v, 64);
    mpfr_set_zero(v, 1);
}
DeepReal::DeepReal(const DeepReal& other) {
    mpfr_init2(v, mpfr_get_prec(other.v));
    mpfr_set(v, other.v, MPFR_RNDN);
}
DeepReal& DeepReal::operator=(const DeepReal& other) {
    if (this != &other) {
        mpfr_set_prec(v, mpfr_get_prec(other.v));
        mpfr_set(v, other.v, MPFR_RNDN);
    }
    return *this;
}
DeepReal::~DeepReal() { mpfr_clear(v); }

floatexp deep_step(floatexp span, int pixels) {
    Scratch s(53), q(32);
    floatexp_to_mpfr(s.v, span);
    mpfr_div_ui(q.v, s.v, unsigned(pixels), MPFR_RNDN);
    return to_floatexp(q.v);
}

mpfr_prec_t deep_precision(const DeepRect& r) {
    const floatexp sx = deep_step(r.width, image_columns), sy = deep_step(r.height, image_rows);
    const floatexp finer = magnitude_less(sx, sy) ? sx : sy;
    return orbit_precision(abs(finer));
}

DeepRect deep_rect_of(ViewRect r) {
    DeepRect d;
    Scratch a(64), b(64);
    for (int axis = 0; axis < 2; ++axis) {
        mpfr_set_flt(a.v, axis == 0 ? r.x_max : r.y_max, MPFR_RNDN);
        mpfr_set_flt(b.v, axis == 0 ? r.x_min : r.y_min, MPFR_RNDN);
        mpfr_t& centre = axis == 0 ? d.centre_re.v : d.centre_im.v;
        mpfr_set_prec(centre, exact_difference_bits(a.v, b.v));
        mpfr_add(centre, a.v, b.v, MPFR_RNDN);
        mpfr_div_2ui(centre, centre, 1, MPFR_RNDN);
        Scratch span(exact_difference_bits(a.v, b.v));
        mpfr_sub(span.v, a.v, b.v, MPFR_RNDN);
        (axis == 0 ? d.width : d.height) = to_floatexp(span.v);
    }
    return d;
}

ViewRect float_rect_of(const DeepRect& r) {
    Scratch e(mpfr_get_prec(r.centre_re.v) + 64);
    auto edge = [&](const DeepReal& c, floatexp span, double sign) {
        add_floatexp(e.v, c.v, span * to_floatexp(0.5 * sign));
        return mpfr_get_flt(e.v, MPFR_RNDN);
    };
    ViewRect v;
    v.x_max = edge(r.centre_re, r.width, 1.0);
    v.x_min = edge(r.centre_re, r.width, -1.0);
    v.y_max = edge(r.centre_im, r.height, 1.0);
    v.y_min = edge(r.centre_im, r.height, -1.0);
    return v;
}

bool deep_arrived(const DeepRect& c, const DeepRect& t) {
    const floatexp tol_x = abs(deep_step(c.width, image_columns)) * to_floatexp(35.0);
    const floatexp tol_y = abs(deep_step(c.height, image_rows)) * to_floatexp(35.0);
    return edge_near(deep_difference(c.centre_re, t.centre_re), c.width - t.width, tol_x) &&
           edge_near(deep_difference(c.centre_im, t.centre_im), c.height - t.height, tol_y);
}

void deep_glide(DeepRect& c, const DeepRect& t) {
    c.width = c.width + (t.width - c.width) * glide_factor;
    c.height = c.height + (t.height - c.height) * glide_factor;
    const mpfr_prec_t bits = std::max(deep_precision(c), mpfr_get_prec(t.centre_re.v));
    for (int axis = 0; axis < 2; ++axis) {
        DeepReal& centre = axis == 0 ? c.centre_re : c.centre_im;
        const DeepReal& goal = axis == 0 ? t.centre_re : t.centre_im;
        Scratch gap(bits + 64);
        mpfr_sub(gap.v, goal.v, centre.v, MPFR_RNDN);
        mpfr_mul_d(gap.v, gap.v, 0.05, MPFR_RNDN);
        Scratch moved(bits);
        mpfr_add(moved.v, centre.v, gap.v, MPFR_RNDN);
        mpfr_set_prec(centre.v, bits);
        mpfr_set(centre.v, moved.v, MPFR_RNDN);
    }
}

void deep_move_centre(DeepRect& r, floatexp dx, floatexp dy) {
    const mpfr_prec_t bits = deep_precision(r);
    for (int axis = 0; axis < 2; ++axis) {
        DeepReal& centre = axis == 0 ? r.centre_re : r.centre_im;
        Scratch moved(bits);
        add_floatexp(moved.v, centre.v, axis == 0 ? dx : dy);
        mpfr_set_prec(centre.v, bits);
        mpfr_set(centre.v, moved.v, MPFR_RNDN);
    }
}

DeepRect deep_rect_around(const DeepReal& x, const DeepReal& y, floatexp width, floatexp height) {
    DeepRect r;
    r.width = width;
    r.height = height;
    const mpfr_prec_t bits = deep_precision(r);
    mpfr_set_prec(r.centre_re.v, bits);
    mpfr_set_prec(r.centre_im.v, bits);
    mpfr_set(r.centre_re.v, x.v, MPFR_RNDN);
    mpfr_set(r.centre_im.v, y.v, MPFR_RNDN);
    return r;
}

DeepReal deep_point(const DeepReal& origin, floatexp step, int64_t i) {
    DeepReal p;
    Scratch offset(53 + 64);
    floatexp_to_mpfr(offset.v, step);
    mpfr_mul_si(offset.v, offset.v, long(i), MPFR_RNDN);  // exact: 53 + 64 bits hold it
    mpfr_set_prec(p.v, exact_difference_bits(origin.v, offset.v));
    mpfr_add(p.v, origin.v, offset.v, MPFR_RNDN);
    return p;
}

floatexp deep_difference(const DeepReal& a, const DeepReal& b) {
    Scratch d(exact_difference_bits(a.v, b.v));
    mpfr_sub(d.v, a.v, b.v, MPFR_RNDN);
    return to_floatexp(d.v);
}

double deep_steps_between(const DeepReal& a, const DeepReal& b, floatexp step) {
    Scratch d(exact_difference_bits(a.v, b.v)), s(53);
    mpfr_sub(d.v, a.v, b.v, MPFR_RNDN);
    floatexp_to_mpfr(s.v, step);
    mpfr_div(d.v, d.v, s.v, MPFR_RNDN);
    return mpfr_get_d(d.v, MPFR_RNDZ);
}

// --- [SECTION] texts -----------------------------------------------------------

bool deep_is_zero(const DeepReal& x) { return mpfr_zero_p(x.v) != 0; }

std::string exact_decimal(const DeepReal& x) {
    if (mpfr_zero_p(x.v)) return "0";
    if (!mpfr_number_p(x.v)) return mpfr_nan_p(x.v) ? "nan" : (mpfr_sgn(x.v) > 0 ? "inf" : "-inf");
    // x = M * 2^(e - p) with M a whole number below 2^p: M * 5^(p - e) has at
    // most p log10(2) + (p - e) log10(5) + 2 digits, and so many digits are exact.
    const double p = double(mpfr_get_prec(x.v));
    const double e = double(mpfr_get_exp(x.v));
    const double digits = e >= p ? e * 0.30103 + 2 : p * 0.30103 + (p - e) * 0.69898 + 2;
    mpfr_exp_t exponent10 = 0;
    char* text = mpfr_get_str(nullptr, &exponent10, 10, size_t(std::ceil(digits)), x.v, MPFR_RNDN);
    if (!text) return "nan";
    const std::string out = e_notation(text, exponent10);
    mpfr_free_str(text);
    return out;
}

std::string exact_decimal(floatexp x) {
    DeepReal r;
    floatexp_to_mpfr(r.v, x);
    return exact_decimal(r);
}

std::string fixed_decimal(const DeepReal& x, int decimals) {
    char* text = nullptr;
    if (mpfr_asprintf(&text, "%.*Rf", decimals, x.v) < 0 || !text) return "nan";
    const std::string out = text;
    mpfr_free_str(text);
    return out;
}

std::string floatexp_text(floatexp x, int digits) {
    DeepReal r;
    floatexp_to_mpfr(r.v, x);
    char* text = nullptr;
    if (mpfr_asprintf(&text, "%.*Re", digits - 1, r.v) < 0 || !text) return "nan";
    const std::string out = text;
    mpfr_free_str(text);
    return out;
}

std::string round_trip_decimal(const DeepReal& x, mpfr_prec_t bits) {
    if (mpfr_zero_p(x.v)) return "0";
    if (!mpfr_number_p(x.v)) return mpfr_nan_p(x.v) ? "nan" : (mpfr_sgn(x.v) > 0 ? "inf" : "-inf");
    // The constant lies a little above log10(2): never a digit too few.
    const size_t digits = 1 + size_t(std::ceil(double(std::max(bits, mpfr_get_prec(x.v))) * 0.30102999566398120));
    mpfr_exp_t exponent10 = 0;
    char* text = mpfr_get_str(nullptr, &exponent10, 10, digits, x.v, MPFR_RNDN);
    if (!text) return "nan";
    std::string d = text;
    mpfr_free_str(text);
    if (exponent10 < -20 || exponent10 > 20) return e_notation(d.c_str(), exponent10);
    // Near 1 (as every centre in the plane's picture is) with a point and no
    // exponent: 0.d x 10^exponent10.
    const std::string sign = d[0] == '-' ? "-" : "";
    if (!sign.empty()) d.erase(0, 1);
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    if (exponent10 <= 0) return sign + "0." + std::string(size_t(-exponent10), '0') + d;
    if (d.size() <= size_t(exponent10)) return sign + d + std::string(size_t(exponent10) - d.size(), '0');
    return sign + d.substr(0, size_t(exponent10)) + "." + d.substr(size_t(exponent10));
}

bool parse_deep_number(const std::string& text, floatexp& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    Scratch n(64);
    char* end = nullptr;
    mpfr_strtofr(n.v, text.c_str(), &end, 10, MPFR_RNDN);
    if (!end || *end != '\0' || !mpfr_number_p(n.v)) return false;
    out = to_floatexp(n.v);
    return true;
}

bool deep_rect_of_decimals(const std::string& re, const std::string& im, const std::string& width,
                           const std::string& height, mpfr_prec_t bits, DeepRect& out) {
    // A whole text, rounded once to the number's own precision.
    const auto read = [](mpfr_t into, const std::string& text) {
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
        char* end = nullptr;
        mpfr_strtofr(into, text.c_str(), &end, 10, MPFR_RNDN);
        return end && *end == '\0' && mpfr_number_p(into);
    };
    Scratch w(53), h(53);
    if (!read(w.v, width) || mpfr_sgn(w.v) <= 0) return false;
    if (height.empty())
        mpfr_mul_d(h.v, w.v, 0.75, MPFR_RNDN);
    else if (!read(h.v, height) || mpfr_sgn(h.v) <= 0)
        return false;
    DeepRect r;
    r.width = to_floatexp(w.v);
    r.height = to_floatexp(h.v);
    const mpfr_prec_t precision = std::max(deep_precision(r), bits);
    mpfr_set_prec(r.centre_re.v, precision);
    mpfr_set_prec(r.centre_im.v, precision);
    if (!read(r.centre_re.v, re) || !read(r.centre_im.v, im)) return false;
    out = r;
    return true;
}

// --- [SECTION] orbits ----------------------------------------------------------

DeepView* deep_view() { return record; }

int deep_pass_limit_for(int32_t least) { return int(std::min<int64_t>(1024 + 2 * int64_t(least), 1 << 28)); }

namespace {

void give_back(DeepOrbit* o) {
    if (!o) return;
    --orbits_alive;
    delete o;
}

DeepOrbit* orbit_of_target(const DeepRect& target) {
    DeepOrbit* o = new DeepOrbit;
    ++orbits_alive;
    o->centre_re = target.centre_re;
    o->centre_im = target.centre_im;
    o->precision = std::max({deep_precision(target), mpfr_get_prec(target.centre_re.v), mpfr_get_prec(target.centre_im.v)});
    return o;
}

void wait_for_next_orbit(DeepView& d) {
    if (d.next_orbit_thread.joinable()) d.next_orbit_thread.join();
}

void drop_next_orbit(DeepView& d) {
    wait_for_next_orbit(d);
    give_back(d.next_orbit);
    d.next_orbit = nullptr;
    d.steps_until_switch = 0;
}

}  // namespace

bool make_deep_view(floatexp limit) {
    drop_deep_view();
    record = new DeepView;
    record->limit = limit;
    record->current = deep_rect_of(home_view);
    record->target = record->current;
    record->raw_counts.assign(size_t(image_columns) * image_rows, 0);
    return take_target_orbit_now(deep_pass_limit_for(0));
}

void drop_deep_view() {
    if (!record) return;
    drop_next_orbit(*record);
    give_back(record->orbit);
    delete record;
    record = nullptr;
}

void start_target_orbit(int pass_limit) {
    DeepView& d = *record;
    drop_next_orbit(d);
    d.next_orbit = orbit_of_target(d.target);
    DeepOrbit* o = d.next_orbit;
#if QUILLMERE_ORBIT_WITHOUT_THREAD
    // No thread to run it on: computed now, from the same target and pass
    // limit, and taken up as the thread's would be.
    compute_into(o, pass_limit);
#else
    d.next_orbit_thread = std::thread([o, pass_limit] { compute_into(o, pass_limit); });
#endif
    d.steps_until_switch = orbit_switch_frames;
}

bool take_target_orbit_now(int pass_limit) {
    DeepView& d = *record;
    drop_next_orbit(d);
    DeepOrbit* o = orbit_of_target(d.target);
    compute_into(o, pass_limit);
    if (!o->ok) {
        give_back(o);
        return false;
    }
    give_back(d.orbit);
    d.orbit = o;
    return true;
}

bool deep_start_at(const DeepRect& start, const std::string& orbit_re, const std::string& orbit_im,
                   mpfr_prec_t orbit_bits, int pass_limit) {
    DeepView& d = *record;
    d.current = start;
    d.target = start;
    d.moved_by_keys = 0;
    drop_next_orbit(d);
    DeepOrbit* o = orbit_of_target(d.target);
    if (!orbit_re.empty()) {
        o->precision = std::max<mpfr_prec_t>(orbit_bits, MPFR_PREC_MIN);
        mpfr_set_prec(o->centre_re.v, o->precision);
        mpfr_set_prec(o->centre_im.v, o->precision);
        char* end_re = nullptr;
        char* end_im = nullptr;
        mpfr_strtofr(o->centre_re.v, orbit_re.c_str(), &end_re, 10, MPFR_RNDN);
        mpfr_strtofr(o->centre_im.v, orbit_im.c_str(), &end_im, 10, MPFR_RNDN);
        if (*end_re != '\0' || *end_im != '\0') {
            give_back(o);
            mirror_deep_view();
            return false;
        }
    }
    compute_into(o, pass_limit);
    const bool ok = o->ok;
    if (ok) {
        give_back(d.orbit);
        d.orbit = o;
    } else {
        give_back(o);
    }
    mirror_deep_view();
    return ok;
}

bool orbit_serves(const DeepOrbit& o, const DeepRect& r) {
    if (o.precision + 32 < deep_precision(r)) return false;
    const floatexp four = to_floatexp(4.0);
    return magnitude_less(deep_difference(r.centre_re, o.centre_re), r.width * four) &&
           magnitude_less(deep_difference(r.centre_im, o.centre_im), r.height * four);
}

bool take_view_orbit_now() {
    DeepView& d = *record;
    DeepOrbit* o = orbit_of_target(d.current);
    compute_into(o, deep_pass_limit_for(d.least_count));
    if (!o->ok) {
        give_back(o);
        return false;
    }
    give_back(d.orbit);
    d.orbit = o;
    return true;
}

int step_toward_orbit_switch() {
    DeepView& d = *record;
    if (d.steps_until_switch <= 0 || --d.steps_until_switch > 0) return 0;
    wait_for_next_orbit(d);
    DeepOrbit* o = d.next_orbit;
    d.next_orbit = nullptr;
    if (!o->ok) {
        give_back(o);
        return -1;
    }
    give_back(d.orbit);  // its target is done: memory stays flat over a dive
    d.orbit = o;
    return 1;
}

static bool same_deep_rect(const DeepRect& a, const DeepRect& b) {
    return mpfr_equal_p(a.centre_re.v, b.centre_re.v) && mpfr_equal_p(a.centre_im.v, b.centre_im.v) &&
           a.width.mantissa == b.width.mantissa && a.width.exponent == b.width.exponent &&
           a.height.mantissa == b.height.mantissa && a.height.exponent == b.height.exponent;
}

void deep_target_home() {
    DeepView& d = *deep_view();
    view.target_stack_depth = 0;
    const DeepRect home = deep_rect_of(home_view);
    if (same_deep_rect(d.target, home)) return;
    d.target = home;
    start_target_orbit(deep_pass_limit_for(0));
}

void mirror_deep_view() {
    const DeepView& d = *deep_view();
    view.current_view = float_rect_of(d.current);
    view.target_view = float_rect_of(d.target);
    view.pixel_dx = to_double(deep_step(d.current.width, view.image_width));
    view.pixel_dy = to_double(deep_step(d.current.height, view.image_height));
}

int deep_orbits_alive() { return orbits_alive; }

void fail_deep_orbits_for_testing(bool fail) { orbits_fail = fail; }
