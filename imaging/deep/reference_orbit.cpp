// The reference orbit in MPFR.  See reference_orbit.h.
#include "imaging/deep/reference_orbit.h"

#include "imaging/deep/bla_table.h"
#include "imaging/deep/wide.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

mpfr_prec_t orbit_precision(floatexp step) {
    const int64_t bits = 65 - step.exponent;
    return mpfr_prec_t(std::max<int64_t>(64, std::min<int64_t>(bits, MPFR_PREC_MAX)));
}

ReferenceOrbit::~ReferenceOrbit() { std::free(block); }

void release_reference_orbit(ReferenceOrbit& orbit) {
    std::free(orbit.block);
    orbit.block = nullptr;
    orbit.re = orbit.im = nullptr;
    orbit.re_low = orbit.im_low = nullptr;
    orbit.re_exp = orbit.im_exp = nullptr;
    orbit.length = 0;
    orbit.pass_limit = 0;
    orbit.precision = 0;
    orbit.exact_centre_re[0] = orbit.exact_centre_im[0] = __mpfr_struct{};
    orbit.steps = nullptr;
    orbit.steps_exp = nullptr;
    orbit.wide_start = nullptr;
    orbit.step_levels = 0;
}

namespace {

// One point: four doubles (the parts rounded to double and what they leave
// over) and two floatexps.
constexpr size_t point_bytes = 4 * sizeof(double) + 2 * sizeof(floatexp);

constexpr double wide_start_tolerance = 0x1p-110;

void build_wide_start(const ReferenceOrbit& orbit, WideStart* start) {
    Wide b_re{0.0, 0.0}, b_im{0.0, 0.0};  // B_j / 2^e
    int64_t e = 0;
    double reach = std::numeric_limits<double>::infinity();
    floatexp reach_exp = to_floatexp(reach);
    for (int64_t j = 0; j < orbit.length; ++j) {
        start[j] = {b_re.hi, b_re.lo, b_im.hi, b_im.lo, e, reach, reach_exp};
        // Pass j: the largest |dc|_1 it allows, |B_j|_1 |dc|_1 bounding |dz_j|.
        const double z = std::sqrt(orbit.re[j] * orbit.re[j] + orbit.im[j] * orbit.im[j]);
        const double b = std::fabs(b_re.hi) + std::fabs(b_im.hi);
        const double room = std::min(wide_start_tolerance * (2.0 * z), (2.0 - z) * 0.5);
        if (b > 0.0) {
            reach = std::min(reach, room > 0.0 ? room / scaled(b, e) : 0.0);
            const floatexp here = room > 0.0 ? floatexp_of(room / b, -e) : to_floatexp(0.0);
            if (magnitude_less(here, reach_exp)) reach_exp = here;
        }
        const Wide two_z_re{2.0 * orbit.re[j], 2.0 * orbit.re_low[j]}, two_z_im{2.0 * orbit.im[j], 2.0 * orbit.im_low[j]};
        const Wide next_re = (two_z_re * b_re + -(two_z_im * b_im)) + Wide{scaled(1.0, -e), 0.0};
        const Wide next_im = two_z_re * b_im + two_z_im * b_re;
        b_re = next_re;
        b_im = next_im;
        // Scaled down by a power of two (exactly) once past 2^900.
        const double largest = std::max(std::fabs(b_re.hi), std::fabs(b_im.hi));
        if (largest > 0x1p900 && std::isfinite(largest)) {
            const int64_t k = floatexp_of(largest, 0).exponent;
            const double f = power_of_two(-k);
            b_re = {b_re.hi * f, b_re.lo * f};
            b_im = {b_im.hi * f, b_im.lo * f};
            e += k;
        }
    }
}

}  // namespace

bool compute_reference_orbit(ReferenceOrbit& orbit, const mpfr_t centre_re, const mpfr_t centre_im,
                             mpfr_prec_t precision, int pass_limit) {
    release_reference_orbit(orbit);
    if (pass_limit < 1 || pass_limit == INT32_MAX || precision < MPFR_PREC_MIN ||
        precision > MPFR_PREC_MAX - orbit_extra_bits)
        return false;
    precision += orbit_extra_bits;
    const uint64_t points = uint64_t(pass_limit) + 1;
    if (points > SIZE_MAX / point_bytes) return false;
    void* block = std::malloc(size_t(points) * point_bytes);
    if (block == nullptr) return false;

    // floatexps first: the block is aligned for them and for the doubles after.
    floatexp* re_exp = static_cast<floatexp*>(block);
    floatexp* im_exp = re_exp + points;
    double* re = reinterpret_cast<double*>(im_exp + points);
    double* im = re + points;
    double* re_low = im + points;
    double* im_low = re_low + points;

    // The centre exactly, the iterates with `precision` bits.
    mpfr_t cx, cy, x, y, xx, yy, xy, rest;
    mpfr_init2(cx, std::max(precision, mpfr_get_prec(centre_re)));
    mpfr_init2(cy, std::max(precision, mpfr_get_prec(centre_im)));
    mpfr_set(cx, centre_re, MPFR_RNDN);
    mpfr_set(cy, centre_im, MPFR_RNDN);
    for (mpfr_ptr v : {&x[0], &y[0], &xx[0], &yy[0], &xy[0], &rest[0]}) {
        mpfr_init2(v, precision);
        mpfr_set_zero(v, 1);
    }

    int64_t n = 0;
    for (;;) {
        re[n] = mpfr_get_d(x, MPFR_RNDN);
        im[n] = mpfr_get_d(y, MPFR_RNDN);
        mpfr_sub_d(rest, x, re[n], MPFR_RNDN);
        re_low[n] = mpfr_get_d(rest, MPFR_RNDN);
        mpfr_sub_d(rest, y, im[n], MPFR_RNDN);
        im_low[n] = mpfr_get_d(rest, MPFR_RNDN);
        re_exp[n] = to_floatexp(x);
        im_exp[n] = to_floatexp(y);
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_add(xy, xx, yy, MPFR_RNDN);
        if (mpfr_cmp_ui(xy, 4) >= 0 || mpfr_nan_p(xy) || n == pass_limit) break;
        mpfr_mul(xy, x, y, MPFR_RNDN);
        mpfr_mul_2ui(xy, xy, 1, MPFR_RNDN);
        mpfr_add(y, xy, cy, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, cx, MPFR_RNDN);
        ++n;
    }

    mpfr_clears(x, y, xx, yy, xy, rest, static_cast<mpfr_ptr>(nullptr));

    // The arrays closed up to the points there are, and the block cut to
    // them and grown by the table of linear steps (it may move).
    const int64_t length = n + 1;
    char* bytes = static_cast<char*>(block);
    const size_t fe = size_t(length) * sizeof(floatexp), d = size_t(length) * sizeof(double);
    std::memmove(bytes + fe, im_exp, fe);
    std::memmove(bytes + 2 * fe, re, d);
    std::memmove(bytes + 2 * fe + d, im, d);
    std::memmove(bytes + 2 * fe + 2 * d, re_low, d);
    std::memmove(bytes + 2 * fe + 3 * d, im_low, d);
    const int64_t steps = linear_step_count(length);
    // The exact centre's digits last (limbs, as aligned as the doubles).
    const size_t centre_re_bytes = mpfr_custom_get_size(mpfr_get_prec(cx));
    const size_t centre_im_bytes = mpfr_custom_get_size(mpfr_get_prec(cy));
    const size_t centre_at = size_t(length) * (point_bytes + sizeof(WideStart)) +
                             size_t(steps) * (sizeof(LinearStepExp) + sizeof(LinearStep));
    void* grown = std::realloc(block, centre_at + centre_re_bytes + centre_im_bytes);
    if (grown == nullptr) {
        std::free(block);
        mpfr_clears(cx, cy, static_cast<mpfr_ptr>(nullptr));
        return false;
    }
    block = grown;
    re_exp = static_cast<floatexp*>(block);
    im_exp = re_exp + length;
    re = reinterpret_cast<double*>(im_exp + length);
    im = re + length;
    re_low = im + length;
    im_low = re_low + length;
    LinearStepExp* steps_exp = reinterpret_cast<LinearStepExp*>(im_low + length);
    LinearStep* steps_double = reinterpret_cast<LinearStep*>(steps_exp + steps);
    WideStart* wide_start = reinterpret_cast<WideStart*>(steps_double + steps);

    orbit.block = block;
    orbit.re = re;
    orbit.im = im;
    orbit.re_low = re_low;
    orbit.im_low = im_low;
    orbit.re_exp = re_exp;
    orbit.im_exp = im_exp;
    orbit.wide_start = wide_start;
    orbit.length = length;
    orbit.pass_limit = pass_limit;
    orbit.centre_re = mpfr_get_d(cx, MPFR_RNDN);
    orbit.centre_im = mpfr_get_d(cy, MPFR_RNDN);
    orbit.precision = precision;
    void* centre_re_digits = static_cast<char*>(block) + centre_at;
    void* centre_im_digits = static_cast<char*>(block) + centre_at + centre_re_bytes;
    mpfr_custom_init(centre_re_digits, mpfr_get_prec(cx));
    mpfr_custom_init(centre_im_digits, mpfr_get_prec(cy));
    mpfr_custom_init_set(orbit.exact_centre_re, MPFR_ZERO_KIND, 0, mpfr_get_prec(cx), centre_re_digits);
    mpfr_custom_init_set(orbit.exact_centre_im, MPFR_ZERO_KIND, 0, mpfr_get_prec(cy), centre_im_digits);
    mpfr_set(orbit.exact_centre_re, cx, MPFR_RNDN);
    mpfr_set(orbit.exact_centre_im, cy, MPFR_RNDN);
    mpfr_clears(cx, cy, static_cast<mpfr_ptr>(nullptr));
    build_linear_steps(orbit, steps_double, steps_exp);
    build_wide_start(orbit, wide_start);
    return true;
}

bool compute_reference_orbit(ReferenceOrbit& orbit, const char* centre_re, const char* centre_im, long centre_bits,
                             mpfr_prec_t precision, int pass_limit) {
    release_reference_orbit(orbit);
    if (centre_bits < MPFR_PREC_MIN || centre_bits > MPFR_PREC_MAX) return false;
    mpfr_t x, y;
    mpfr_inits2(mpfr_prec_t(centre_bits), x, y, static_cast<mpfr_ptr>(nullptr));
    const bool read = mpfr_set_str(x, centre_re, 0, MPFR_RNDN) == 0 && mpfr_set_str(y, centre_im, 0, MPFR_RNDN) == 0;
    const bool ok = read && compute_reference_orbit(orbit, x, y, precision, pass_limit);
    mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
    return ok;
}
