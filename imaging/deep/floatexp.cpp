// floatexp to and from MPFR.  See floatexp.h for the rules.
#include "imaging/deep/floatexp.h"

floatexp to_floatexp(const mpfr_t x) {
    if (mpfr_nan_p(x)) return {std::numeric_limits<double>::quiet_NaN(), 0};
    if (mpfr_inf_p(x)) return {mpfr_sgn(x) < 0 ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity(), 0};
    if (mpfr_zero_p(x)) return {mpfr_signbit(x) ? -0.0 : 0.0, 0};
    long e = 0;
    // The mantissa comes back rounded to 53 bits in [0.5, 1); floatexp_of
    // normalises it once more should the rounding have carried.
    const double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    return floatexp_of(m, int64_t(e) > floatexp_exponent_limit ? floatexp_exponent_limit + 1
                        : int64_t(e) < -floatexp_exponent_limit ? -floatexp_exponent_limit - 1 : int64_t(e));
}

void floatexp_to_mpfr(mpfr_t out, floatexp x) {
    mpfr_set_d(out, x.mantissa, MPFR_RNDN);
    if (x.mantissa != 0.0 && std::isfinite(x.mantissa)) mpfr_mul_2si(out, out, long(x.exponent), MPFR_RNDN);
}
