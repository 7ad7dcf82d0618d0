// The deep pixel loop, written once over the number type of the differences
// (double or floatexp).  See perturbation.h for the rules.
//
// [SECTION] number types: the few operations the loop needs, per number type
// [SECTION] the loop: the pixel's state, hand-overs, run_loop
// [SECTION] wide passes: the second count in Wide and WideExp
// [SECTION] counts: counts with their estimates, the hand-over between floatexp and double
// [SECTION] entries: the perturbed_count functions that perturbation.h declares
#include "imaging/deep/perturbation.h"

#include "imaging/deep/bla_table.h"
#include "imaging/deep/direct_count.h"
#include "imaging/deep/wide.h"

#include <algorithm>
#include <cmath>

namespace {

// --- [SECTION] number types ----------------------------------------------------

// The few operations the loop needs, per number type.
inline double from_double(double d, double) { return d; }
inline floatexp from_double(double d, floatexp) { return to_floatexp(d); }
inline double twice(double x) { return 2.0 * x; }
inline floatexp twice(floatexp x) { return times_power_of_two(x, 1); }
inline double largest_part(double a, double b) { return std::max(std::fabs(a), std::fabs(b)); }
inline floatexp largest_part(floatexp a, floatexp b) { return magnitude_less(a, b) ? abs(b) : abs(a); }
inline bool smaller(double a, double b) { return a < b; }
inline bool smaller(floatexp a, floatexp b) { return magnitude_less(a, b); }
inline floatexp widen(double d) { return to_floatexp(d); }
inline floatexp widen(floatexp x) { return x; }
inline double quotient(double a, double b) { return a / b; }
inline floatexp quotient(floatexp a, floatexp b) {
    return floatexp_of(a.mantissa / b.mantissa, a.exponent - b.exponent);
}

inline double orbit_re(const ReferenceOrbit& o, int64_t m, double) { return o.re[m]; }
inline double orbit_im(const ReferenceOrbit& o, int64_t m, double) { return o.im[m]; }
inline floatexp orbit_re(const ReferenceOrbit& o, int64_t m, floatexp) { return o.re_exp[m]; }
inline floatexp orbit_im(const ReferenceOrbit& o, int64_t m, floatexp) { return o.im_exp[m]; }
inline double size_of(double re, double im) { return std::fabs(re) + std::fabs(im); }
inline floatexp size_of(floatexp re, floatexp im) { return abs(re) + abs(im); }

// --- [SECTION] the loop --------------------------------------------------------

// Where a pixel is: the difference dz from Z_m before iterate k is tested,
// and error: the loop's estimate of its own rounding error in the iterate,
// squared, in units of 2^-53 (see perturbation.h), in the same type.  When
// the loop has its count from the alternative test's escaped tail, tail_from
// is the iterate that left the disc (else 0).
template <class T>
struct PixelState {
    T dz_re, dz_im;
    int64_t m;
    int k;
    T error;
    int tail_from;
};

// Which way the loop hands its state over to the other number type.
enum class Handover {
    never,
    when_large,  // floatexp: once max(|Re dz|, |Im dz|) >= 2^-400, to double
    when_small,  // double: once max(|Re dz|, |Im dz|) < 2^-600, to floatexp
};

inline bool hand_over(floatexp re, floatexp im, Handover h) {
    return h == Handover::when_large &&
           ((re.mantissa != 0.0 && re.exponent > -400) || (im.mantissa != 0.0 && im.exponent > -400));
}
inline bool hand_over(double re, double im, Handover h) {
    return h == Handover::when_small && std::max(std::fabs(re), std::fabs(im)) < 0x1p-600;
}

constexpr int handed_over = -1;

// The loop from `at` in T: the count, or handed_over with `at` where the
// differences are to go on in the other type.  dc_exp is dc as floatexp,
// for the alternative test's escaped tail.
template <class T, bool with_steps, Handover handover>
int run_loop(const ReferenceOrbit& orbit, T dc_re, T dc_im, floatexp dc_re_exp, floatexp dc_im_exp,
             int full_escape_test, PixelState<T>& at) {
    const int limit = orbit.pass_limit;
    const int64_t last = orbit.length - 1;
    const T two = from_double(2.0, T{});
    const T four = from_double(4.0, T{});
    const T dc_size = size_of(dc_re, dc_im);
    T dz_re = at.dz_re, dz_im = at.dz_im;
    int64_t m = at.m;
    T error = at.error;
    for (int k = at.k;; ++k) {
        if (handover != Handover::never && hand_over(dz_re, dz_im, handover)) {
            at = {dz_re, dz_im, m, k, error, 0};
            return handed_over;
        }
        T z_re = orbit_re(orbit, m, T{}) + dz_re;
        T z_im = orbit_im(orbit, m, T{}) + dz_im;
        const T z_norm = z_re * z_re + z_im * z_im;
        if (full_escape_test) {
            if (!(z_norm < four)) return at.error = error, k + 1;
            if (k + 1 >= limit) return at.error = error, limit;
        } else {
            if (!(z_re < two)) return at.error = error, k;
            if (k >= limit) return at.error = error, limit;
            if (!(z_norm < four))
                return at.error = error, at.tail_from = k, escaped_alternative_count({widen(z_re), widen(z_im)},
                                                 {to_floatexp(orbit.centre_re) + dc_re_exp,
                                                  to_floatexp(orbit.centre_im) + dc_im_exp},
                                                 k, limit);
        }
        const T dz_part = largest_part(dz_re, dz_im);
        // The error so far and this pass's roundings grow by |2 z|.
        error = (error + dz_part * dz_part) * (four * z_norm);
        if (m == last || smaller(largest_part(z_re, z_im), dz_part)) {
            // z = Z_m + dz rounds once, with |Z_m| <= 2 |dz| here.
            error = error + four * (dz_part * dz_part);
            dz_re = z_re;
            dz_im = z_im;
            m = 0;
        }
        if (with_steps && (m & 1) == 0) {
            const int level = usable_step_level(orbit, m, k, size_of(dz_re, dz_im), dc_size);
            if (level > 0) {
                const auto& s = table_step(orbit, orbit.step_offset[level] + (m >> level), T{});
                const T next_re = (s.a_re * dz_re - s.a_im * dz_im) + (s.b_re * dc_re - s.b_im * dc_im);
                const T next_im = (s.a_re * dz_im + s.a_im * dz_re) + (s.b_re * dc_im + s.b_im * dc_re);
                dz_re = next_re;
                dz_im = next_im;
                {
                    // Over the step the error grows by |A| (its first pass
                    // is counted above as a pass); the step adds its
                    // tolerance, 2^-48 = 32 units, on each of its passes.
                    const T a = quotient(s.a_re * s.a_re + s.a_im * s.a_im, four * z_norm);
                    const T d = from_double(double(int64_t(32) << level), T{}) * largest_part(dz_re, dz_im);
                    error = error * a + d * d;
                }
                m += int64_t(1) << level;
                k += (1 << level) - 1;
                continue;
            }
        }
        const T Z_re = orbit_re(orbit, m, T{});
        const T Z_im = orbit_im(orbit, m, T{});
        const T a_re = twice(Z_re) + dz_re;
        const T a_im = twice(Z_im) + dz_im;
        const T next_re = (a_re * dz_re - a_im * dz_im) + dc_re;
        const T next_im = (a_re * dz_im + a_im * dz_re) + dc_im;
        dz_re = next_re;
        dz_im = next_im;
        ++m;
    }
}

// --- [SECTION] wide passes -----------------------------------------------------

// The passes of the second count in Wide from `at` (dz before iterate k is
// tested, from Z_m): the orbit's points as re + re_low, the differences and
// dc in Wide; tests and rebases on the leading parts.  The count, or (when
// handing over) handed_over with `at` from the first iterate at which
// max(|Re dz|, |Im dz|) < 2^-600, where a floatexp view's differences go on
// with exponents of their own.
// error: the second count's estimate of its own rounding error, as the
// first stage's (perturbation.h) but in units of 2^-104, the wide numbers'
// rounding; tail_from as PixelState's.
struct WidePixel {
    Wide dz_re, dz_im;
    int64_t m;
    int k;
    double error;
    int tail_from;
};

template <bool hands_over>
int wide_passes(const ReferenceOrbit& orbit, Wide dc_re, Wide dc_im, floatexp dc_re_exp, floatexp dc_im_exp,
                int full_escape_test, WidePixel& at) {
    const int limit = orbit.pass_limit;
    const int64_t last = orbit.length - 1;
    Wide dz_re = at.dz_re, dz_im = at.dz_im;
    int64_t m = at.m;
    double error = at.error;
    for (int k = at.k;; ++k) {
        if (hands_over && std::max(std::fabs(dz_re.hi), std::fabs(dz_im.hi)) < 0x1p-600) {
            at = {dz_re, dz_im, m, k, error, 0};
            return handed_over;
        }
        // The tests on z rounded to double; z in full only for a rebase.
        const double z_re = orbit.re[m] + dz_re.hi, z_im = orbit.im[m] + dz_im.hi;
        const double z_norm = z_re * z_re + z_im * z_im;
        if (full_escape_test) {
            if (!(z_norm < 4.0)) return at.error = error, k + 1;
            if (k + 1 >= limit) return at.error = error, limit;
        } else {
            if (!(z_re < 2.0)) return at.error = error, k;
            if (k >= limit) return at.error = error, limit;
            if (!(z_norm < 4.0))
                return at.error = error, at.tail_from = k,
                       escaped_alternative_count({to_floatexp(z_re), to_floatexp(z_im)},
                                                 {to_floatexp(orbit.centre_re) + dc_re_exp,
                                                  to_floatexp(orbit.centre_im) + dc_im_exp},
                                                 k, limit);
        }
        const double d = largest_part(dz_re.hi, dz_im.hi);
        error = (error + d * d) * (4.0 * z_norm);
        if (m == last || largest_part(z_re, z_im) < d) {
            error = error + 4.0 * (d * d);
            dz_re = Wide{orbit.re[m], orbit.re_low[m]} + dz_re;
            dz_im = Wide{orbit.im[m], orbit.im_low[m]} + dz_im;
            m = 0;
        }
        const Wide a_re = Wide{2.0 * orbit.re[m], 2.0 * orbit.re_low[m]} + dz_re;
        const Wide a_im = Wide{2.0 * orbit.im[m], 2.0 * orbit.im_low[m]} + dz_im;
        const Wide next_re = (a_re * dz_re + -(a_im * dz_im)) + dc_re;
        const Wide next_im = (a_re * dz_im + a_im * dz_re) + dc_im;
        dz_re = next_re;
        dz_im = next_im;
        ++m;
    }
}

// The last index j that the orbit's start table lets a pixel of |dc|_1 =
// dc_size reach (no further than a pass the loop tests), or 0 for none past
// the first two passes: in double, and in floatexp for the floatexp views.
int64_t wide_start_index(const ReferenceOrbit& orbit, double dc_size) {
    int64_t below = 0, above = std::min<int64_t>(orbit.length - 1, int64_t(orbit.pass_limit) - 1) + 1;
    while (above - below > 1) {
        const int64_t mid = below + (above - below) / 2;
        if (orbit.wide_start[mid].reach >= dc_size)
            below = mid;
        else
            above = mid;
    }
    return below >= 2 ? below : 0;
}
int64_t wide_start_index_exp(const ReferenceOrbit& orbit, floatexp dc_size) {
    int64_t below = 0, above = std::min<int64_t>(orbit.length - 1, int64_t(orbit.pass_limit) - 1) + 1;
    while (above - below > 1) {
        const int64_t mid = below + (above - below) / 2;
        if (!magnitude_less(orbit.wide_start[mid].reach_exp, dc_size))
            below = mid;
        else
            above = mid;
    }
    return below >= 2 ? below : 0;
}

// The estimate at the start table's jump to j, per d^2 (d of dz_j): each
// of the j passes it stands for drops a square below 2^-110 of its term
// (2^-6 units), and B_j carries some j roundings of its own.
inline double jump_error(int64_t j) { return 2.0 * double(j); }

// A second count with its estimate: under the alternative test the escaped
// tail goes on in double from z rounded to double (2^-53 of |z| < 8: 2^108
// units, squared), its relative error doubling each pass (4^t, t at most 600).
EstimatedCount wide_estimate(int count, floatexp error, int tail_from, int full_escape_test) {
    if (!full_escape_test && tail_from > 0 && count > tail_from)
        error = (error + to_floatexp(0x1p108)) * floatexp_of(1.0, 2 * std::min(count - tail_from, 600));
    const bool within = !std::isnan(error.mantissa) && !(to_floatexp(risky_wide_error_estimate) < error);
    return {count, !within, to_double(error)};
}

// Where the second count in double views starts: from the last index j
// the orbit's start table lets dc reach (no further than a pass the loop
// tests), dz_j = B_j dc at once.
WidePixel wide_start(const ReferenceOrbit& orbit, double dc_re_d, double dc_im_d) {
    const Wide dc_re{dc_re_d, 0.0}, dc_im{dc_im_d, 0.0};
    WidePixel at{{0.0, 0.0}, {0.0, 0.0}, 0, 0, 0.0, 0};
    const double dc_size = std::fabs(dc_re_d) + std::fabs(dc_im_d);
    const int64_t j = wide_start_index(orbit, dc_size);
    if (j > 0) {
        const WideStart& b = orbit.wide_start[j];
        const Wide b_re{scaled(b.b_re, b.b_exponent), scaled(b.b_re_low, b.b_exponent)};
        const Wide b_im{scaled(b.b_im, b.b_exponent), scaled(b.b_im_low, b.b_exponent)};
        at = {b_re * dc_re + -(b_im * dc_im), b_re * dc_im + b_im * dc_re, j, int(j), 0.0, 0};
        const double d = largest_part(at.dz_re.hi, at.dz_im.hi);
        at.error = jump_error(j) * (d * d);
    }
    return at;
}

// The second count in double views, pass by pass in Wide.
EstimatedCount wide_count(const ReferenceOrbit& orbit, double dc_re_d, double dc_im_d, int full_escape_test) {
    const Wide dc_re{dc_re_d, 0.0}, dc_im{dc_im_d, 0.0};
    WidePixel at = wide_start(orbit, dc_re_d, dc_im_d);
    const int count =
        wide_passes<false>(orbit, dc_re, dc_im, to_floatexp(dc_re_d), to_floatexp(dc_im_d), full_escape_test, at);
    return wide_estimate(count, to_floatexp(at.error), at.tail_from, full_escape_test);
}

// The same passes in WideExp while max(|Re dz|, |Im dz|) < 2^-400: the count,
// or handed_over with `at` (in Wide) from the first iterate at which it is not;
// the estimate in floatexp meanwhile (error), handed over in double.
int wide_exp_passes(const ReferenceOrbit& orbit, WideExp dc_re, WideExp dc_im, floatexp dc_re_exp,
                    floatexp dc_im_exp, int full_escape_test, WideExp& dz_re, WideExp& dz_im, floatexp& error,
                    WidePixel& at) {
    const int limit = orbit.pass_limit;
    const int64_t last = orbit.length - 1;
    const floatexp two = to_floatexp(2.0), four = to_floatexp(4.0);
    int64_t m = at.m;
    for (int k = at.k;; ++k) {
        if ((dz_re.mantissa.hi != 0.0 && dz_re.exponent > -400) || (dz_im.mantissa.hi != 0.0 && dz_im.exponent > -400)) {
            at = {to_wide(dz_re), to_wide(dz_im), m, k, to_double(error), 0};
            return handed_over;
        }
        const floatexp z_re = to_floatexp(orbit.re[m]) + leading_part(dz_re);
        const floatexp z_im = to_floatexp(orbit.im[m]) + leading_part(dz_im);
        const floatexp z_norm = z_re * z_re + z_im * z_im;
        if (full_escape_test) {
            if (!(z_norm < four)) return k + 1;
            if (k + 1 >= limit) return limit;
        } else {
            if (!(z_re < two)) return k;
            if (k >= limit) return limit;
            if (!(z_norm < four))
                return at.tail_from = k, escaped_alternative_count({z_re, z_im},
                                                                   {to_floatexp(orbit.centre_re) + dc_re_exp,
                                                                    to_floatexp(orbit.centre_im) + dc_im_exp},
                                                                   k, limit);
        }
        const floatexp d = largest_part(leading_part(dz_re), leading_part(dz_im));
        error = (error + d * d) * (four * z_norm);
        if (m == last || magnitude_less(largest_part(z_re, z_im), d)) {
            error = error + four * (d * d);
            dz_re = wide_exp_of(Wide{orbit.re[m], orbit.re_low[m]}, 0) + dz_re;
            dz_im = wide_exp_of(Wide{orbit.im[m], orbit.im_low[m]}, 0) + dz_im;
            m = 0;
        }
        const WideExp a_re = wide_exp_of(Wide{2.0 * orbit.re[m], 2.0 * orbit.re_low[m]}, 0) + dz_re;
        const WideExp a_im = wide_exp_of(Wide{2.0 * orbit.im[m], 2.0 * orbit.im_low[m]}, 0) + dz_im;
        const WideExp next_re = (a_re * dz_re + -(a_im * dz_im)) + dc_re;
        const WideExp next_im = (a_re * dz_im + a_im * dz_re) + dc_im;
        dz_re = next_re;
        dz_im = next_im;
        ++m;
    }
}

// The second count in floatexp views: pass by pass, in WideExp while the
// differences are below 2^-400 and in Wide (dc rounded to double) from there
// until they fall below 2^-600 again, as the first stage hands over.
EstimatedCount wide_exp_count(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    const WideExp dc_re_w = to_wide_exp(dc_re), dc_im_w = to_wide_exp(dc_im);
    const Wide dc_re_d{to_double(dc_re), 0.0}, dc_im_d{to_double(dc_im), 0.0};
    WideExp dz_re{{0.0, 0.0}, 0}, dz_im{{0.0, 0.0}, 0};
    floatexp error{0.0, 0};
    WidePixel at{{0.0, 0.0}, {0.0, 0.0}, 0, 0, 0.0, 0};
    // The start table's reach and B_j in floatexp, dc_size not rounded to double.
    const floatexp dc_size = abs(dc_re) + abs(dc_im);
    const int64_t j = wide_start_index_exp(orbit, dc_size);
    if (j > 0) {
        const WideStart& b = orbit.wide_start[j];
        const WideExp b_re = wide_exp_of(Wide{b.b_re, b.b_re_low}, b.b_exponent);
        const WideExp b_im = wide_exp_of(Wide{b.b_im, b.b_im_low}, b.b_exponent);
        dz_re = b_re * dc_re_w + -(b_im * dc_im_w);
        dz_im = b_re * dc_im_w + b_im * dc_re_w;
        at.m = j;
        at.k = int(j);
        const floatexp d = largest_part(leading_part(dz_re), leading_part(dz_im));
        error = to_floatexp(jump_error(j)) * (d * d);
    }
    for (;;) {
        int count =
            wide_exp_passes(orbit, dc_re_w, dc_im_w, dc_re, dc_im, full_escape_test, dz_re, dz_im, error, at);
        if (count != handed_over) return wide_estimate(count, error, at.tail_from, full_escape_test);
        count = wide_passes<true>(orbit, dc_re_d, dc_im_d, dc_re, dc_im, full_escape_test, at);
        if (count != handed_over) return wide_estimate(count, to_floatexp(at.error), at.tail_from, full_escape_test);
        dz_re = wide_exp_of(at.dz_re, 0);
        dz_im = wide_exp_of(at.dz_im, 0);
        error = to_floatexp(at.error);
    }
}

// --- [SECTION] counts ----------------------------------------------------------

template <class T, bool with_steps>
int count_in(const ReferenceOrbit& orbit, T dc_re, T dc_im, int full_escape_test) {
    const T zero = from_double(0.0, T{});
    PixelState<T> at{zero, zero, 0, 0, zero, 0};
    return run_loop<T, with_steps, Handover::never>(orbit, dc_re, dc_im, widen(dc_re), widen(dc_im),
                                                    full_escape_test, at);
}

// A first stage's count with its estimate: out of the disc the relative
// error doubles each pass of the escaped tail, which the alternative test's
// count goes on through (the factor 4^t, t at most 600).
EstimatedCount with_estimate(int count, double error, int tail_from, int full_escape_test) {
    if (!full_escape_test && tail_from > 0 && count > tail_from)
        error = error * std::ldexp(1.0, 2 * std::min(count - tail_from, 600));
    return {count, !(error <= risky_error_estimate), error};
}
EstimatedCount with_estimate(int count, floatexp error, int tail_from, int full_escape_test) {
    if (!full_escape_test && tail_from > 0 && count > tail_from)
        error = error * floatexp_of(1.0, 2 * std::min(count - tail_from, 600));
    const bool within = !std::isnan(error.mantissa) && !(to_floatexp(risky_error_estimate) < error);
    return {count, !within, to_double(error)};
}

// The same, with the loop's error estimate.
template <bool with_steps>
EstimatedCount estimated_count(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test) {
    PixelState<double> at{0.0, 0.0, 0, 0, 0.0, 0};
    const int count = run_loop<double, with_steps, Handover::never>(orbit, dc_re, dc_im, widen(dc_re), widen(dc_im),
                                                                    full_escape_test, at);
    return with_estimate(count, at.error, at.tail_from, full_escape_test);
}

// Differences in floatexp while they are below 2^-400, in double from there
// (dc and Z rounded to double) until they fall below 2^-600 again; the
// estimate handed over with them, in the type of each part.
EstimatedCount count_handing_over(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    const double dc_re_d = to_double(dc_re), dc_im_d = to_double(dc_im);
    PixelState<floatexp> wide{{0.0, 0}, {0.0, 0}, 0, 0, {0.0, 0}, 0};
    for (;;) {
        int count = run_loop<floatexp, true, Handover::when_large>(orbit, dc_re, dc_im, dc_re, dc_im,
                                                                   full_escape_test, wide);
        if (count != handed_over) return with_estimate(count, wide.error, wide.tail_from, full_escape_test);
        PixelState<double> narrow{to_double(wide.dz_re), to_double(wide.dz_im), wide.m, wide.k, to_double(wide.error), 0};
        count = run_loop<double, true, Handover::when_small>(orbit, dc_re_d, dc_im_d, dc_re, dc_im,
                                                             full_escape_test, narrow);
        if (count != handed_over) return with_estimate(count, narrow.error, narrow.tail_from, full_escape_test);
        wide = {to_floatexp(narrow.dz_re), to_floatexp(narrow.dz_im), narrow.m, narrow.k, to_floatexp(narrow.error), 0};
    }
}

}  // namespace

// --- [SECTION] entries ---------------------------------------------------------

int escaped_alternative_count(complex_floatexp z, complex_floatexp c, int k, int pass_limit) {
    const floatexp two = to_floatexp(2.0);
    while (k < pass_limit) {
        const complex_floatexp s = square(z);
        z = {s.re + c.re, s.im + c.im};
        ++k;
        if (!(z.re < two)) return k;
    }
    return pass_limit;
}

EstimatedCount perturbed_count_estimated(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                         int full_escape_test) {
    return estimated_count<true>(orbit, dc_re, dc_im, full_escape_test);
}

EstimatedCount perturbed_count_estimated(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                         int full_escape_test) {
    return count_handing_over(orbit, dc_re, dc_im, full_escape_test);
}

int perturbed_count(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test) {
    const EstimatedCount first = perturbed_count_estimated(orbit, dc_re, dc_im, full_escape_test);
    return first.at_risk ? perturbed_count_wide(orbit, dc_re, dc_im, full_escape_test) : first.count;
}

int perturbed_count(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    const EstimatedCount first = count_handing_over(orbit, dc_re, dc_im, full_escape_test);
    return first.at_risk ? perturbed_count_wide(orbit, dc_re, dc_im, full_escape_test) : first.count;
}

EstimatedCount perturbed_count_wide_estimated(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                              int full_escape_test) {
    return wide_count(orbit, dc_re, dc_im, full_escape_test);
}

EstimatedCount perturbed_count_wide_estimated(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                              int full_escape_test) {
    return wide_exp_count(orbit, dc_re, dc_im, full_escape_test);
}

int perturbed_count_wide(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test) {
    const EstimatedCount second = wide_count(orbit, dc_re, dc_im, full_escape_test);
    return second.at_risk ? direct_count_near(orbit, to_floatexp(dc_re), to_floatexp(dc_im), full_escape_test)
                          : second.count;
}

int perturbed_count_wide(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    const EstimatedCount second = wide_exp_count(orbit, dc_re, dc_im, full_escape_test);
    return second.at_risk ? direct_count_near(orbit, dc_re, dc_im, full_escape_test) : second.count;
}

int perturbed_count_pass_by_pass(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test) {
    return count_in<double, false>(orbit, dc_re, dc_im, full_escape_test);
}

int perturbed_count_pass_by_pass(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                 int full_escape_test) {
    return count_in<floatexp, false>(orbit, dc_re, dc_im, full_escape_test);
}

int perturbed_count_in_floatexp(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test,
                                DeepPixelState& at) {
    PixelState<floatexp> wide{at.dz_re, at.dz_im, at.m, at.k, at.error, 0};
    const int count =
        run_loop<floatexp, true, Handover::when_large>(orbit, dc_re, dc_im, dc_re, dc_im, full_escape_test, wide);
    at = {wide.dz_re, wide.dz_im, wide.m, wide.k, wide.error};
    if (count == handed_over) return count;
    const EstimatedCount first = with_estimate(count, wide.error, wide.tail_from, full_escape_test);
    return first.at_risk ? perturbed_count_wide(orbit, dc_re, dc_im, full_escape_test) : first.count;
}

WideCountStart perturbed_count_wide_start(const ReferenceOrbit& orbit, double dc_re, double dc_im) {
    const WidePixel at = wide_start(orbit, dc_re, dc_im);
    return {at.dz_re.hi, at.dz_re.lo, at.dz_im.hi, at.dz_im.lo, at.m, at.k, at.error};
}

EstimatedCount perturbed_count_wide_end(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                        int full_escape_test, int k, double z_re, double z_im, double error) {
    // As wide_passes ends at the iterate's tests.
    const int limit = orbit.pass_limit;
    const double z_norm = z_re * z_re + z_im * z_im;
    int count, tail_from = 0;
    if (full_escape_test) {
        count = !(z_norm < 4.0) ? k + 1 : limit;
    } else if (!(z_re < 2.0)) {
        count = k;
    } else if (k >= limit) {
        count = limit;
    } else {
        tail_from = k;
        count = escaped_alternative_count({to_floatexp(z_re), to_floatexp(z_im)},
                                          {to_floatexp(orbit.centre_re) + to_floatexp(dc_re),
                                           to_floatexp(orbit.centre_im) + to_floatexp(dc_im)},
                                          k, limit);
    }
    return wide_estimate(count, to_floatexp(error), tail_from, full_escape_test);
}
