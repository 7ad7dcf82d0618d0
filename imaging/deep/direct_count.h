// Counts computed directly in MPFR: z <- z^2 + c at the point itself, with no
// perturbation.  The reference the deep pixel loop is checked against, and
// the tool that finds the deep test views; far too slow for frames.
#pragma once

#include <mpfr.h>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"

// The count of c = (c_re, c_im), with the meaning of perturbed_count
// (imaging/deep/perturbation.h), iterating with `precision` bits.  Under the
// alternative test the iteration goes on past the disc until the real part
// reaches 2; a modulus beyond MPFR's exponent range turns into an infinity
// and then a NaN, which ends the loop as in the explorer's own.
int direct_count(const mpfr_t c_re, const mpfr_t c_im, int pass_limit, int full_escape_test,
                 mpfr_prec_t precision);

// Bits beyond the orbit's iterates with which direct_count_near counts.
constexpr mpfr_prec_t direct_count_extra_bits = 64;

// The count of the point C + (dc_re, dc_im), C the orbit's exact centre and
// the point formed exactly, under the orbit's pass limit, iterating with
// the orbit's bits and direct_count_extra_bits more: the deep pixel loop's
// last tier (imaging/deep/perturbation.h).  Allocates its numbers (MPFR's
// own allocation, which aborts when memory runs out); an empty orbit counts 0.
int direct_count_near(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test);
