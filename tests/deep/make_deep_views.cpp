// Writes the fixture deep_views.txt: deep test views with the counts of
// sampled pixels computed directly in MPFR.  Run by hand (minutes), never by
// the tests:
//     make_deep_views OUT.txt            the fixture
//     make_deep_views --explore          count statistics of each view, to choose its pass limit
//
// How the centres are found: each view sits near one of two Misiurewicz
// points of the boundary, where the set is self-similar and the counts grow
// steadily with depth (about 2.3 passes a decade near i):
// - i itself (z: 0, i, -1 + i, -i, -1 + i, ...), exact;
// - the tip of the antenna of the period-3 bulb, about -0.1011 + 0.9563i,
//   where z_4 = -z_3 is a fixed point (z_5 = z_4): the root of
//   z_5(c) - z_4(c) found by Newton's method in MPFR from that estimate.
// - for a shallow view 1 wide whose reference orbit never escapes,
//   -1.2 + 0.01i inside the period-2 disc, with the period-4 disc and the
//   antenna in view (counts from 4 to the limit);
// - and for deep views whose reference never escapes, the nucleus of a
//   period-56 copy of the set inside the view near i at 1e-20 (see
//   period_56_nucleus_re below), 1e-25 and 1e-30 wide.
// The centre is the point plus a fixed fraction of the view's width
// (offset_re, offset_im), rounded to the view's orbit precision, so that the
// centre is not itself a point of the set and its own orbit escapes.  The
// pass limits are about 1.3 times the largest count --explore finds on a
// lattice of the view (at four times the limit), so that a few pixels nearest
// the point reach it.
//
// [SECTION] plans: the views' anchors and depths
// [SECTION] anchors: steps, hex texts, the antenna tip and the other anchors in MPFR
// [SECTION] main: the fixture's lines, or --explore's statistics of each view
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/deep/direct_count.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"
#include "tests/deep/deep_views.h"

using namespace deep_views;

namespace {

constexpr int samples_per_view = 400;

// The nucleus of a period-56 copy of the set inside the view i-1e-20, to
// about 1e-110: the box-period method on that view's corners (the first
// iterate whose four corner images surround 0 is the 56th), then Newton's
// method on z_56(c) = 0 at 500 bits, done once by hand.
const char* const period_56_nucleus_re =
    "0.00000000000000000000037828196059347827180514000805550408309919623025806375218894564991921867945481479830186404763256361480234404079";
const char* const period_56_nucleus_im =
    "1.0000000000000000000039360576390756783839356330220761718574885485059746080467634481359331550421920099163654209";


// --- [SECTION] plans -----------------------------------------------------------

enum Anchor { near_i, near_antenna_tip, in_period_2_bulb, at_period_56_nucleus };

struct ViewPlan {
    const char* name;
    int width_decades;  // width 10^-decades
    Anchor anchor;
    double offset_re, offset_im;  // centre - point, in widths
    int pass_limit;
};

const ViewPlan plans[] = {
    {"i-1e-20", 20, near_i, 0.137, 0.072, 200},
    {"tip-1e-20", 20, near_antenna_tip, -0.093, 0.151, 400},
    {"tip-1e-50", 50, near_antenna_tip, 0.061, -0.117, 800},
    {"i-1e-100", 100, near_i, -0.121, -0.043, 500},
    {"tip-1e-300", 300, near_antenna_tip, 0.083, 0.129, 3500},
    {"i-1e-1000", 1000, near_i, 0.052, -0.139, 3500},
    {"bulb2-1", 0, in_period_2_bulb, 0.0, 0.01, 1000},
    {"mini56-1e-25", 25, at_period_56_nucleus, 0.0, 0.0, 400},
    {"mini56-1e-30", 30, at_period_56_nucleus, 0.0, 0.0, 400},
};

// --- [SECTION] anchors ---------------------------------------------------------

// step = 10^-decades / 320 with a 32-bit mantissa.
void step_for(int decades, int64_t& mantissa, int64_t& exponent) {
    mpfr_t w;
    mpfr_init2(w, 128);
    mpfr_set_ui(w, 10, MPFR_RNDN);
    mpfr_pow_si(w, w, -decades, MPFR_RNDN);
    mpfr_div_ui(w, w, grid_width, MPFR_RNDN);
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, w, MPFR_RNDN);
    mantissa = int64_t(std::llround(std::ldexp(m, 32)));
    exponent = e - 32;
    mpfr_clear(w);
}

std::string hex_of(const mpfr_t x) {
    char* s = nullptr;
    mpfr_asprintf(&s, "%Ra", x);
    std::string out(s);
    mpfr_free_str(s);
    return out;
}

// The antenna tip of the period-3 bulb with `bits` bits: Newton's method on
// g(c) = z_5(c) - z_4(c), from -0.10109636384562 + 0.95628651080914i.
void antenna_tip(long bits, mpfr_t out_re, mpfr_t out_im) {
    mpfr_t cr, ci, zr, zi, dr, di, t, u, z3r, z3i, d3r, d3i, gr, gi, hr, hi, q;
    mpfr_inits2(bits, cr, ci, zr, zi, dr, di, t, u, z3r, z3i, d3r, d3i, gr, gi, hr, hi, q,
                static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(cr, -0.10109636384562, MPFR_RNDN);
    mpfr_set_d(ci, 0.95628651080914, MPFR_RNDN);
    for (int step = 0; step < 40; ++step) {
        mpfr_set_zero(zr, 1);
        mpfr_set_zero(zi, 1);
        mpfr_set_zero(dr, 1);
        mpfr_set_zero(di, 1);
        for (int n = 0; n < 5; ++n) {
            // d <- 2 z d + 1, z <- z^2 + c
            mpfr_mul(t, zr, dr, MPFR_RNDN);
            mpfr_mul(u, zi, di, MPFR_RNDN);
            mpfr_sub(t, t, u, MPFR_RNDN);
            mpfr_mul(u, zr, di, MPFR_RNDN);
            mpfr_fma(u, zi, dr, u, MPFR_RNDN);
            mpfr_mul_2ui(dr, t, 1, MPFR_RNDN);
            mpfr_add_ui(dr, dr, 1, MPFR_RNDN);
            mpfr_mul_2ui(di, u, 1, MPFR_RNDN);
            mpfr_sqr(t, zr, MPFR_RNDN);
            mpfr_sqr(u, zi, MPFR_RNDN);
            mpfr_sub(t, t, u, MPFR_RNDN);
            mpfr_mul(u, zr, zi, MPFR_RNDN);
            mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
            mpfr_add(zr, t, cr, MPFR_RNDN);
            mpfr_add(zi, u, ci, MPFR_RNDN);
            if (n == 3) {
                mpfr_set(z3r, zr, MPFR_RNDN);
                mpfr_set(z3i, zi, MPFR_RNDN);
                mpfr_set(d3r, dr, MPFR_RNDN);
                mpfr_set(d3i, di, MPFR_RNDN);
            }
        }
        // g = z5 - z4, h = g' = d5 - d4, c <- c - g / h
        mpfr_sub(gr, zr, z3r, MPFR_RNDN);
        mpfr_sub(gi, zi, z3i, MPFR_RNDN);
        mpfr_sub(hr, dr, d3r, MPFR_RNDN);
        mpfr_sub(hi, di, d3i, MPFR_RNDN);
        mpfr_sqr(q, hr, MPFR_RNDN);
        mpfr_fma(q, hi, hi, q, MPFR_RNDN);
        mpfr_mul(t, gr, hr, MPFR_RNDN);
        mpfr_fma(t, gi, hi, t, MPFR_RNDN);  // Re(g conj h)
        mpfr_mul(u, gi, hr, MPFR_RNDN);
        mpfr_mul(zr, gr, hi, MPFR_RNDN);
        mpfr_sub(u, u, zr, MPFR_RNDN);  // Im(g conj h)
        mpfr_div(t, t, q, MPFR_RNDN);
        mpfr_div(u, u, q, MPFR_RNDN);
        mpfr_sub(cr, cr, t, MPFR_RNDN);
        mpfr_sub(ci, ci, u, MPFR_RNDN);
    }
    mpfr_set_prec(out_re, bits);
    mpfr_set_prec(out_im, bits);
    mpfr_set(out_re, cr, MPFR_RNDN);
    mpfr_set(out_im, ci, MPFR_RNDN);
    mpfr_clears(cr, ci, zr, zi, dr, di, t, u, z3r, z3i, d3r, d3i, gr, gi, hr, hi, q, static_cast<mpfr_ptr>(nullptr));
}

// --- [SECTION] main ------------------------------------------------------------

int perturbed(const View& v, const ReferenceOrbit& orbit, int i, int j, int full) {
    const floatexp dx = offset_of(v, i, grid_width / 2), dy = offset_of(v, j, grid_height / 2);
    if (step_needs_floatexp(step_of(v))) return perturbed_count(orbit, dx, dy, full);
    return perturbed_count(orbit, to_double(dx), to_double(dy), full);
}

}  // namespace

int main(int argc, char** argv) {
    const bool explore = argc == 2 && std::strcmp(argv[1], "--explore") == 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_deep_views OUT.txt | --explore\n");
        return 2;
    }
    int max_decades = 0;
    for (const ViewPlan& plan : plans) max_decades = std::max(max_decades, plan.width_decades);
    int64_t deepest_mantissa = 0, deepest_exponent = 0;
    step_for(max_decades, deepest_mantissa, deepest_exponent);
    mpfr_t tip_re, tip_im;
    mpfr_inits2(64, tip_re, tip_im, static_cast<mpfr_ptr>(nullptr));
    antenna_tip(long(-deepest_exponent) + 128, tip_re, tip_im);

    std::vector<View> views;
    for (const ViewPlan& plan : plans) {
        View v;
        v.name = plan.name;
        v.pass_limit = plan.pass_limit;
        step_for(plan.width_decades, v.step_mantissa, v.step_exponent);
        const mpfr_prec_t bits = orbit_precision(step_of(v));
        mpfr_t re, im;
        mpfr_inits2(bits, re, im, static_cast<mpfr_ptr>(nullptr));
        {
            // point + offset * 10^-decades, rounded to `bits`.
            mpfr_t w, d;
            mpfr_inits2(bits + 64, w, d, static_cast<mpfr_ptr>(nullptr));
            mpfr_set_ui(w, 10, MPFR_RNDN);
            mpfr_pow_si(w, w, -plan.width_decades, MPFR_RNDN);
            mpfr_mul_d(d, w, plan.offset_re, MPFR_RNDN);
            if (plan.anchor == near_antenna_tip) mpfr_add(d, d, tip_re, MPFR_RNDN);
            if (plan.anchor == in_period_2_bulb) mpfr_sub_d(d, d, 1.2, MPFR_RNDN);
            if (plan.anchor == at_period_56_nucleus) {
                mpfr_set_str(w, period_56_nucleus_re, 10, MPFR_RNDN);
                mpfr_add(d, d, w, MPFR_RNDN);
            }
            mpfr_set(re, d, MPFR_RNDN);
            mpfr_mul_d(d, w, plan.offset_im, MPFR_RNDN);
            if (plan.anchor == near_antenna_tip) mpfr_add(d, d, tip_im, MPFR_RNDN);
            if (plan.anchor == near_i) mpfr_add_ui(d, d, 1, MPFR_RNDN);
            if (plan.anchor == at_period_56_nucleus) {
                mpfr_set_str(w, period_56_nucleus_im, 10, MPFR_RNDN);
                mpfr_add(d, d, w, MPFR_RNDN);
            }
            mpfr_set(im, d, MPFR_RNDN);
            mpfr_clears(w, d, static_cast<mpfr_ptr>(nullptr));
        }
        v.centre_re = hex_of(re);
        v.centre_im = hex_of(im);
        v.centre_bits = bits;

        ReferenceOrbit orbit;
        const int limit = explore ? 4 * plan.pass_limit : plan.pass_limit;
        compute_reference_orbit(orbit, re, im, bits, limit);
        if (explore) {
            // Counts over a 40 x 30 lattice of the grid, both tests.
            for (int full = 1; full >= 0; --full) {
                std::vector<int> counts;
                for (int j = 0; j < grid_height; j += 8)
                    for (int i = 0; i < grid_width; i += 8) counts.push_back(perturbed(v, orbit, i, j, full));
                std::sort(counts.begin(), counts.end());
                const size_t n = counts.size();
                int at_limit = 0;
                for (int c : counts) at_limit += c == limit;
                std::printf("%s %s orbit %lld: min %d  p10 %d  median %d  p90 %d  max %d  at limit %d of %zu\n",
                            plan.name, full ? "full" : "alt ", (long long)orbit.length, counts[0], counts[n / 10],
                            counts[n / 2], counts[9 * n / 10], counts[n - 1], at_limit, n);
            }
        } else {
            std::mt19937 random(1);
            mpfr_t px, py;
            mpfr_inits2(64, px, py, static_cast<mpfr_ptr>(nullptr));
            const mpfr_prec_t direct_bits = bits + 64;
            for (int s = 0; s < samples_per_view; ++s) {
                Sample sample;
                sample.i = int(random() % grid_width);
                sample.j = int(random() % grid_height);
                pixel_point(v, sample.i, sample.j, px, py);
                sample.full = direct_count(px, py, v.pass_limit, 1, direct_bits);
                sample.alternative = direct_count(px, py, v.pass_limit, 0, direct_bits);
                v.samples.push_back(sample);
            }
            mpfr_clears(px, py, static_cast<mpfr_ptr>(nullptr));
            std::fprintf(stderr, "%s: %d samples\n", plan.name, samples_per_view);
        }
        mpfr_clears(re, im, static_cast<mpfr_ptr>(nullptr));
        views.push_back(v);
    }
    mpfr_clears(tip_re, tip_im, static_cast<mpfr_ptr>(nullptr));
    if (explore) return 0;
    const std::string header =
        "# Deep test views with the counts of sampled pixels computed directly in MPFR\n"
        "# (z <- z^2 + c at the pixel's exact point, 128 bits beyond the step's).\n"
        "# Written by make_deep_views (tests/deep/make_deep_views.cpp), which says how the\n"
        "# centres were found; pixel (I, J) is the point of tests/deep/deep_views.h.\n";
    if (!write_views(argv[1], views, header)) {
        std::fprintf(stderr, "make_deep_views: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
