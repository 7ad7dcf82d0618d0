// The direct MPFR count.  See direct_count.h.
#include "imaging/deep/direct_count.h"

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
