// The reference orbit of a deep view: the iterates Z_0 = 0, Z_{n+1} = Z_n^2 + C
// of the view's centre C, computed in MPFR and kept rounded to double and to
// floatexp for the pixel loop (imaging/deep/perturbation.h), which follows
// each pixel as a small difference from it.
//
// Precision: the iterates are computed with orbit_precision(pixel step) bits,
// 64 guard bits more than the step needs (see below), and orbit_extra_bits
// more still: the pixels the loop counts again in wider differences are
// those whose counts hang on errors some 2^-60 of a pixel step and finer,
// and an orbit's own rounding reaches them as an error of its last place in
// the pixel's point.  The centre itself is taken exactly, at whatever
// precision it has.
//
// Memory: one allocation per orbit, made by compute_reference_orbit (first
// for pass_limit + 1 points, then cut to the points there are and grown by
// the orbit's table of linear steps, imaging/deep/bla_table.h) and given back
// by the destructor or by the next compute_reference_orbit on the same
// object.  No frame should make one: an orbit is made once per target and
// read by every frame that shows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mpfr.h>

#include "imaging/deep/floatexp.h"

// Bits for the iterates of a view whose pixel step is `step`: with
// step = m * 2^e and 0.5 <= m < 1, max(64, 65 - e), which is at least
// -log2(step) + 64.
mpfr_prec_t orbit_precision(floatexp step);

// Bits compute_reference_orbit adds to the precision it is given.
constexpr mpfr_prec_t orbit_extra_bits = 64;

// One linear step of the orbit's table: 2^level passes of the pixel loop
// from reference index m (a multiple of 2^level) taken at once,
//   dz_{m + 2^level} = A dz_m + B dc,
// where the pass-by-pass loop and this agree to the table's tolerance; used
// only when |dz_m|_1 + beta |dc|_1 < radius (|x|_1 = |Re x| + |Im x|).  See
// imaging/deep/bla_table.h for how the table is made and the rule.
template <class T>
struct LinearStepOf {
    T a_re, a_im;
    T b_re, b_im;
    T radius;
    T beta;
};
using LinearStep = LinearStepOf<double>;
using LinearStepExp = LinearStepOf<floatexp>;

// The start of a pixel the loop counts in wider differences, per index j:
// while a pixel's difference from the orbit is so small that the square
// each pass drops weighs below 2^-110 of the term it keeps, dz_j = B_j dc
// to the wider numbers' precision, with B_0 = 0, B_{j+1} = 2 Z_j B_j + 1
// (computed in imaging/deep/wide.h's sums of two doubles).  reach is the
// largest |dc|_1 for which each pass i < j is such a pass with |B_i| |dc|
// also below (2 - |Z_i|) / 2 (the iterate inside the disc, no rebase due):
// infinite at j = 0 and 1, never growing with j.  B_j is kept as
// (b_re + b_re_low, b_im + b_im_low) * 2^b_exponent, the exponent 0 while
// |B_j| < 2^900 (below that the parts are B_j's as computed in double) and
// the parts scaled down by a power of two, exactly, each time they pass it;
// reach in double (room / |B_j|_1 rounded once, 0 where that leaves the
// doubles) and in floatexp, for the views whose dc is below the doubles.
struct WideStart {
    double b_re, b_re_low, b_im, b_im_low;
    int64_t b_exponent;
    double reach;
    floatexp reach_exp;
};

// Levels 1 .. 31 at most (a pass limit below 2^31).
constexpr int max_linear_step_levels = 31;

struct ReferenceOrbit {
    ReferenceOrbit() = default;
    ReferenceOrbit(const ReferenceOrbit&) = delete;
    ReferenceOrbit& operator=(const ReferenceOrbit&) = delete;
    ~ReferenceOrbit();

    // Z_n for n < length: Z_0 .. Z_{length-1}.  The last stored point is the
    // first whose |Z|^2 is not below 4, or Z_{pass_limit} when none escapes
    // before it.
    const double* re = nullptr;
    const double* im = nullptr;
    // Z_n - re[n] and Z_n - im[n] rounded to double: with re and im, each
    // point as a sum of two doubles (about 106 bits), for the pixels the
    // loop recounts in wider differences (imaging/deep/perturbation.h).
    const double* re_low = nullptr;
    const double* im_low = nullptr;
    const floatexp* re_exp = nullptr;
    const floatexp* im_exp = nullptr;
    int64_t length = 0;
    int pass_limit = 0;
    double centre_re = 0.0;  // C rounded to double
    double centre_im = 0.0;
    mpfr_prec_t precision = 0;  // bits of the iterates: the precision asked for + orbit_extra_bits
    // C exactly (at the larger of its own precision and the iterates'), its
    // digits in the orbit's block: for the pixels the loop counts directly
    // (imaging/deep/perturbation.h).  Valid while length > 0.
    mpfr_t exact_centre_re{};
    mpfr_t exact_centre_im{};

    // The linear steps, levels 1 .. step_levels (0: none): the step of level
    // L from index m (a multiple of 2^L with m + 2^L <= length - 1) is entry
    // step_offset[L] + m / 2^L, in double (for differences in double; a step
    // whose numbers leave the doubles has radius 0 there) and in floatexp.
    const WideStart* wide_start = nullptr;  // length entries

    const LinearStep* steps = nullptr;
    const LinearStepExp* steps_exp = nullptr;
    int step_levels = 0;
    int64_t step_offset[max_linear_step_levels + 1] = {};

    void* block = nullptr;  // the one allocation behind the arrays
};

// Computes the orbit of (centre_re, centre_im) with `precision` +
// orbit_extra_bits bits for at
// most pass_limit passes (1 <= pass_limit < 2^31 - 1), and its table of
// linear steps.  Returns false, leaving the orbit empty (length 0), when the
// memory cannot be had or pass_limit is out of range; never throws.
bool compute_reference_orbit(ReferenceOrbit& orbit, const mpfr_t centre_re, const mpfr_t centre_im,
                             mpfr_prec_t precision, int pass_limit);

// The same with the centre written as text: decimal, or a C99 hex float as
// mpfr's %Ra writes it, read with centre_bits bits (exactly, for a hex
// float of no more bits).  False, leaving the orbit empty, also when the
// text is not a number.
bool compute_reference_orbit(ReferenceOrbit& orbit, const char* centre_re, const char* centre_im, long centre_bits,
                             mpfr_prec_t precision, int pass_limit);

// Gives the orbit's memory back and leaves it empty.
void release_reference_orbit(ReferenceOrbit& orbit);
