// The reference orbit's table of linear steps (bivariate linear
// approximation): runs of passes of the deep pixel loop that a pixel may take
// at once, as dz <- A dz + B dc, while its difference from the orbit is so
// small that the square dropped from each pass weighs less than the
// tolerance below.  Made once per orbit, by compute_reference_orbit.
//
// A pass from index j (0 <= j < length - 1, Z_j the orbit's point) is
//   dz_{j+1} = 2 Z_j dz_j + dz_j^2 + dc,
// linear in dz_j and dc (A = 2 Z_j, B = 1) but for dz_j^2.  Its radius is
//   r_j = min(linear_step_tolerance * |2 Z_j|, (2 - |Z_j|) / 2)
// (Euclidean moduli, 0 when Z_j is 0 or |Z_j| >= 2), with beta_j = 0:
// - for |dz_j| < linear_step_tolerance |2 Z_j| the square dropped is below
//   linear_step_tolerance times the term 2 Z_j dz_j kept;
// - for |dz_j| < (2 - |Z_j|) / 2 the pixel's own iterate z_j = Z_j + dz_j
//   lies strictly inside the disc |z| < 2, with half the gap to spare: it
//   escapes under neither test (Re z_j <= |z_j| < 2 for the alternative
//   test), so a step may pass over it untested;
// - and since then |dz_j| < |Z_j| / 4, the pixel loop would not rebase
//   there (max(|Re z_j|, |Im z_j|) > max(|Re dz_j|, |Im dz_j|)).
// Two steps x (from m, l_x passes) and y (from m + l_x) make one of l_x + l_y
// passes from m:
//   A = A_y A_x,  B = A_y B_x + B_y,
//   radius = min(radius_x, radius_y / |A_x|),
//   beta = max(beta_x, (|B_x| + beta_y) / |A_x|),
// since y's condition |dz'| + beta_y |dc| < radius_y holds at dz' = A_x dz +
// B_x dc whenever |A_x| |dz| + (|B_x| + beta_y) |dc| < radius_y, and one
// condition |dz| + beta |dc| < radius is taken for both (the larger beta,
// the smaller radius).  Every point a step passes over is the start of one
// of its passes, whose radius holds it inside the disc and away from a rebase.
// The pixel loop measures |dz| and |dc| as |Re| + |Im|, at least the modulus.
//
// Level L holds the steps of 2^L passes from every multiple m of 2^L with
// m + 2^L <= length - 1 (no step passes over the orbit's last point, where
// the loop rebases), each made from the two of level L - 1 at m and m +
// 2^(L-1); single passes are not stored (the loop takes them itself).  The
// table depends on the orbit alone, so a pixel's count depends on its dc
// and the orbit alone, at any thread count.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"

// The tolerance of a linear step: the dropped square's weight against the
// term kept, per pass.
constexpr double linear_step_tolerance = 0x1p-48;

// Entries the table of an orbit of `length` points needs, all levels.
int64_t linear_step_count(int64_t length);

// Fills the table of `orbit` (its points already computed) into `steps` and
// `steps_exp` (linear_step_count(orbit.length) entries each) and points the
// orbit at them.
void build_linear_steps(ReferenceOrbit& orbit, LinearStep* steps, LinearStepExp* steps_exp);

// The table's entry `index` in the number type of the pixel's differences.
inline const LinearStep& table_step(const ReferenceOrbit& o, int64_t index, double) { return o.steps[index]; }
inline const LinearStepExp& table_step(const ReferenceOrbit& o, int64_t index, floatexp) {
    return o.steps_exp[index];
}
inline bool step_condition_holds(double size, double radius) { return size < radius; }
inline bool step_condition_holds(floatexp size, floatexp radius) { return magnitude_less(size, radius); }

// The longest step of the table that a pixel at reference index m, after
// its test at pass k, may take: its level, or 0 for none.  dz_size and
// dc_size are |Re| + |Im| of its difference and its dc, in the type of its
// differences (double or floatexp).  The step must start at an even m > 0,
// end within the orbit (m + 2^L <= length - 1) and at a pass the loop still
// tests (k + 2^L <= N - 1), and its condition dz_size + beta dc_size <
// radius must hold.  A longer step from m has a radius no larger and a beta
// no smaller than a shorter one (it is made from it), so the search goes up
// from level 1 and stops at the first that fails: where no step fits, one
// look.  Every pixel loop, scalar or in lanes, searches with this.
template <class T>
inline __attribute__((always_inline)) int usable_step_level(const ReferenceOrbit& orbit, int64_t m, int64_t k,
                                                            T dz_size, T dc_size) {
    if ((m & 1) != 0 || m == 0 || orbit.step_levels == 0) return 0;
    auto fits = [&](int level) {
        const auto& s = table_step(orbit, orbit.step_offset[level] + (m >> level), T{});
        return step_condition_holds(dz_size + s.beta * dc_size, s.radius);
    };
    const int64_t passes_left = std::min<int64_t>(orbit.length - 1 - m, int64_t(orbit.pass_limit) - 1 - k);
    if (passes_left < 2 || !fits(1)) return 0;
    const int top = std::min(std::min(__builtin_ctzll(uint64_t(m)), orbit.step_levels),
                             63 - __builtin_clzll(uint64_t(passes_left)));
    int level = 1;
    while (level < top && fits(level + 1)) ++level;
    return level;
}
