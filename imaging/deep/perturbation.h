// The deep pixel loop: the Mandelbrot count of the point C + dc, where C is
// the centre of a reference orbit (imaging/deep/reference_orbit.h) and dc a
// small offset, found by iterating only the difference dz = z - Z_n.
//
// Counts mean what the explorer's escape counts mean, with the pass limit N
// of the orbit in place of 256 and the iteration z <- z^2 + c taken exactly:
// - full test (continue while |z|^2 < 4): 1 + the index k of the first
//   iterate with |z_k|^2 >= 4, or N; so 2..N for N >= 2;
// - alternative test (continue while Re z < 2): the index k >= 1 of the first
//   iterate whose real part is not below 2, or N; so 1..N.
//
// The loop, per pixel iterate k (z_0 = 0) with reference index m:
//   z = Z_m + dz; test z; then rebase when max(|Re z|, |Im z|) is below
//   max(|Re dz|, |Im dz|), or when Z_m is the orbit's last point:
//   dz <- z, m <- 0 (Z_0 = 0, so the pixel's own z becomes the difference);
//   then, when the orbit's table (imaging/deep/bla_table.h) has a step of
//   2^L passes from m whose condition |dz|_1 + beta |dc|_1 < radius holds
//   and that ends at a pass k + 2^L <= N - 1 within the orbit (m + 2^L <=
//   length - 1), the longest such: dz <- A dz + B dc, m <- m + 2^L,
//   k <- k + 2^L (the passes between are neither tested nor rebased: the
//   step's radius keeps their iterates inside the disc |z| < 2 and away from
//   a rebase); else one pass: dz <- (2 Z_m + dz) dz + dc, m <- m + 1,
//   k <- k + 1.
// Rebasing compares in the maximum norm, whose terms never underflow as the
// squares of a tiny dz would in double.  Under the alternative test an
// iterate that has left the disc (|z|^2 >= 4) with its real part below 2
// goes on as z <- z^2 + c in complex_floatexp, c = centre rounded to double
// + dc, whose exponent holds the modulus as it grows.
//
// The steps make the counts those of exact iteration but where a step's
// tolerance moves an iterate across the escape test: the tests hold them to
// the direct MPFR counts (tests/deep/deep_views.txt).  These scalar functions
// are the definition: faster forms of the loop must give the same counts bit
// for bit.  Called per pixel; they allocate nothing but in the last tier
// (below), whose MPFR numbers are allocated per pixel so counted.
#pragma once

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"

// Pixel steps of 2^-961 (about 5e-290) and up keep their differences in double;
// finer steps need floatexp.
constexpr int64_t finest_double_step_exponent = -960;
inline bool step_needs_floatexp(floatexp step) {
    return step.mantissa != 0.0 && step.exponent < finest_double_step_exponent;
}

// Pixels near the boundary can be so sensitive that the loop's rounding
// errors, a few units of the last place of a double, decide their counts:
// an error in dz at pass j reaches pass n multiplied by the derivative
// dz_n/dz_j, the product of 2 z over the passes between, and along the
// boundary that product outgrows 2^53 within some hundreds of passes.  The
// error is one of the pixel's point, of some 2^-53 of its dc (and of the
// orbit's last place): no reference, however near, takes it away, only wider
// numbers do.  So in double the loop keeps an estimate of the error in its
// iterate, squared, in units of 2^-53, from 0, with d = max(|Re dz|,
// |Im dz|) and each operation in double as written:
//   after the test of each iterate z:   error <- (error + d^2) * (4 |z|^2)
//   at a rebase (d of the dz before it): error <- error + 4 d^2
//   for a step of 2^L passes (d of the dz after it):
//     error <- error * (|A|^2 / (4 |z|^2)) + (32 * 2^L * d)^2
// (the step's first pass was counted as a pass; 32 units is the table's
// tolerance of 2^-48 a pass); under the alternative test a count from the
// escaped tail, t passes beyond the iterate that left the disc, multiplies
// the estimate by 4^t (capped at 4^600): out there the relative error
// doubles each pass.  A pixel whose estimate is not within
// risky_error_estimate, an error of 2^-2 in the iterate, is at risk:
// perturbed_count counts it again with perturbed_count_wide, the same loop
// pass by pass in sums of two doubles (imaging/deep/wide.h, about 106 bits:
// the orbit's points as re + re_low, dz and dc), which puts the error some
// 2^-53 lower.  It starts from the last index j that the orbit's start table
// lets dc reach (ReferenceOrbit::wide_start, at most the last point and the
// pass limit - 1): dz_j = B_j dc, k = m = j.  Along the boundary 1 to 3 % of
// a frame's pixels are at risk.
// The floatexp form keeps the same estimate, in floatexp while its
// differences are (d^2 is far below the doubles there), in double while
// they are, each operation as written in its type (a step's |A|^2 / (4
// |z|^2) a floatexp quotient), converted to the other type where the
// differences are; its pixels at risk are counted again pass by pass as
// well, in WideExp (imaging/deep/wide.h: a Wide with an exponent of its own)
// while max(|Re dz|, |Im dz|) < 2^-400 and in Wide (dc rounded to double)
// from there until it falls below 2^-600, as the first stage hands over; it
// starts from the start table as the double one does, with the table's
// reach and B_j in floatexp (WideStart::reach_exp, b_exponent), so a tiny
// dc jumps as far as the square it drops allows.  At 1e-300 to 1e-1000
// along the boundary 1 to 3 % of the pixels are at risk, and a second count
// takes about 40 us (some 2,000 passes past the jump).
constexpr double risky_error_estimate = 0x1p102;  // (2^-2 * 2^53)^2

// The second count keeps the same estimate of its own error, pass by pass,
// in units of 2^-104 (the wide numbers' rounding), in floatexp while its
// differences are WideExp and in double while they are Wide; it starts at
// the start table's jump to j from 2 j d^2 (the squares the jump drops,
// below 2^-110 of their terms a pass, and B_j's own roundings), and under
// the alternative test an escaped tail, which goes on in double, adds its
// rounding (2^108: 2^-53 of |z| < 8, squared) and then the factor 4^t.
// A second count whose estimate is not within risky_wide_error_estimate, an
// error of 2^-2 in the iterate again, is at risk too: such a pixel is
// counted directly in MPFR at the orbit's exact centre with the orbit's
// bits and 64 more (direct_count_near, imaging/deep/direct_count.h), the
// last tier.  It is rare (measured in docs/deep.md) but costly: the whole
// count in MPFR.
constexpr double risky_wide_error_estimate = 0x1p204;  // (2^-2 * 2^104)^2

struct EstimatedCount {
    int count;     // the first stage's count, with the table's steps
    bool at_risk;  // its error estimate is not within risky_error_estimate
    double error;  // the estimate (with the escaped tail's factor)
};

// The first stage: the count and whether it is at risk (error: the
// estimate rounded to double).
EstimatedCount perturbed_count_estimated(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                         int full_escape_test);
EstimatedCount perturbed_count_estimated(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                         int full_escape_test);

// The second stage for a pixel at risk: pass by pass in sums of two doubles
// (with an exponent of their own while the differences need one), with its
// own estimate (error in units of 2^-104).
EstimatedCount perturbed_count_wide_estimated(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                              int full_escape_test);
EstimatedCount perturbed_count_wide_estimated(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                              int full_escape_test);
// Its count, or, when that is at risk too, the direct count (the last tier).
int perturbed_count_wide(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test);
int perturbed_count_wide(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test);

// The second count in double in two parts, for loops that take the passes
// of many pixels at once (imaging/deep/wide_lanes.h): where it starts (the
// start table's jump: dz_j in sums of two doubles, hi + lo, from Z_m before
// iterate k is tested, with the estimate there), and its count with the
// estimate from the first iterate z_k (Z_m + the leading parts of dz, as the
// passes test it) that fails a test or meets the pass limit, error the
// estimate before that iterate's growth.  Between them the passes of
// perturbed_count_wide_estimated, the same operations in the same order.
struct WideCountStart {
    double dz_re_hi, dz_re_lo, dz_im_hi, dz_im_lo;
    int64_t m;
    int k;
    double error;
};
WideCountStart perturbed_count_wide_start(const ReferenceOrbit& orbit, double dc_re, double dc_im);
EstimatedCount perturbed_count_wide_end(const ReferenceOrbit& orbit, double dc_re, double dc_im,
                                        int full_escape_test, int k, double z_re, double z_im, double error);

// Count of the point (centre + dc_re, centre + dc_im) of the orbit, under
// the full test when full_escape_test is non-zero, else the alternative test.
// In double: perturbed_count_estimated's count, or perturbed_count_wide's
// when it is at risk.
// The floatexp form keeps the differences in floatexp only while they need
// it: from the first pass (before its z is formed) at which max(|Re dz|,
// |Im dz|) >= 2^-400 the loop goes on in double (dz, dc and Z_m rounded to
// double), and back in floatexp from the first at which it is below 2^-600
// (after a rebase onto a z near 0).  Where doubles hold the values both give
// the same numbers; where a double cannot hold dc (below 2^-1022), dc is
// then less than 2^-400 of dz.  Its pixels at risk are counted again by
// perturbed_count_wide's floatexp form.
int perturbed_count(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test);
int perturbed_count(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test);

// The alternative test after z_k has left the disc with its real part below
// 2: plain iteration with an exponent of its own (c = the centre rounded to
// double + dc), to the first k with Re z_k >= 2 (or a NaN real part, as in
// the explorer's loop), or N.  The loops' escaped tail.
int escaped_alternative_count(complex_floatexp z, complex_floatexp c, int k, int pass_limit);

// The same loop without the table's steps, one pass at a time: the counts
// the steps are measured against.
int perturbed_count_pass_by_pass(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test);
int perturbed_count_pass_by_pass(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im,
                                 int full_escape_test);

// The floatexp form in two parts, for loops that take the double part of
// many pixels at once (imaging/deep/pixel_lanes.h).  From `at` (dz in
// floatexp before iterate k is tested, from Z_m; zeros and 0, 0 for a new
// pixel): the loop in floatexp up to the first iterate whose differences go
// on in double.  Returns the count, or -1 with `at` there; the double part
// then runs perturbed_count's double loop on (to_double(dz), m, k), with dc
// rounded to double, up to the first iterate at which max(|Re dz|, |Im dz|)
// < 2^-600, from where this goes on again with the differences widened.
// error is the loop's estimate (0 for a new pixel), handed over with the
// differences as the floatexp form hands it over (to_double, to_floatexp).
// A count had here is final: a pixel at risk has been counted again; one
// had in the double part is settled as there (the escaped tail's factor in
// double, then perturbed_count_wide's floatexp form when at risk).
struct DeepPixelState {
    floatexp dz_re, dz_im;
    int64_t m;
    int k;
    floatexp error;
};
int perturbed_count_in_floatexp(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test,
                                DeepPixelState& at);
