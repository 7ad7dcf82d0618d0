// The direct MPFR count.  See direct_count.h.
#include "imaging/deep/direct_count.h"

#include <algorithm>
#include <cstdint>

int direct_count(const mpfr_t c_re, const mpfr_t c_im, int pass_limit, int full_escape_test,
                 mpfr_prec_t precision) {
    mpfr_t x, y, xx, yy, t;
    mpfr_inits2(precision, x, y, xx, yy, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    int count = pass_limit;
    // Iterate k is tested before z_{k+1} is made; k + 1 passes have then run.
    for (int k = 0;; ++k) {
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        if (full_escape_test) {
            mpfr_add(t, xx, yy, MPFR_RNDN);
            if (mpfr_nan_p(t) || mpfr_cmp_ui(t, 4) >= 0) {
                count = k + 1;
                break;
            }
            if (k + 1 >= pass_limit) break;
        } else {
            if (mpfr_nan_p(x) || mpfr_cmp_ui(x, 2) >= 0) {
                count = k;
                break;
            }
            if (k >= pass_limit) break;
        }
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, c_im, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, c_re, MPFR_RNDN);
    }
    mpfr_clears(x, y, xx, yy, t, static_cast<mpfr_ptr>(nullptr));
    return count;
}

namespace {

// x + dc exactly: the bits from the larger leading one down to the smaller
// last place.
void exact_sum(mpfr_t sum, const mpfr_t x, floatexp dc) {
    if (dc.mantissa == 0.0) {
        mpfr_init2(sum, mpfr_get_prec(x));
        mpfr_set(sum, x, MPFR_RNDN);
        return;
    }
    // dc = mantissa * 2^exponent, 0.5 <= |mantissa| < 1: bits 2^(exponent - 1)
    // down to 2^(exponent - 53).
    int64_t top = dc.exponent, bottom = dc.exponent - 53;
    if (mpfr_regular_p(x)) {
        top = std::max<int64_t>(top, mpfr_get_exp(x));
        bottom = std::min<int64_t>(bottom, int64_t(mpfr_get_exp(x)) - int64_t(mpfr_get_prec(x)));
    }
    mpfr_init2(sum, mpfr_prec_t(top - bottom + 2));
    mpfr_set_d(sum, dc.mantissa, MPFR_RNDN);
    mpfr_mul_2si(sum, sum, long(dc.exponent), MPFR_RNDN);
    mpfr_add(sum, sum, x, MPFR_RNDN);
}

}  // namespace

int direct_count_near(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    if (orbit.length == 0) return 0;
    mpfr_t c_re, c_im;
    exact_sum(c_re, orbit.exact_centre_re, dc_re);
    exact_sum(c_im, orbit.exact_centre_im, dc_im);
    const int count =
        direct_count(c_re, c_im, orbit.pass_limit, full_escape_test, orbit.precision + direct_count_extra_bits);
    mpfr_clears(c_re, c_im, static_cast<mpfr_ptr>(nullptr));
    return count;
}
