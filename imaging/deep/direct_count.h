// Counts computed directly in MPFR: z <- z^2 + c at the point itself, with no
// perturbation.  The reference the deep pixel loop is checked against, and
// the tool that finds the deep test views; far too slow for frames.
#pragma once

#include <mpfr.h>

// The count of c = (c_re, c_im), with the meaning of perturbed_count
// (imaging/deep/perturbation.h), iterating with `precision` bits.  Under the
// alternative test the iteration goes on past the disc until the real part
// reaches 2; a modulus beyond MPFR's exponent range turns into an infinity
// and then a NaN, which ends the loop as in the explorer's own.
int direct_count(const mpfr_t c_re, const mpfr_t c_im, int pass_limit, int full_escape_test,
                 mpfr_prec_t precision);
