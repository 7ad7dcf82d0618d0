// The escape loops of imaging/escape.cpp written once over a vector of double
// lanes, for the instruction-set files sse2.cpp and avx2.cpp.
// Included by those files only, and by a test of the cycle check with a lane
// type of its own.
//
// Each lane follows its pixel's orbit with the very operations of the scalar
// loop: double arithmetic, rounded to float and back exactly where the scalar
// loop rounds, and never a fused multiply-add (the build has
// -ffp-contract=off, and nothing here asks for FMA).  A lane whose test has
// failed keeps computing, since its neighbours still run, but its live mask
// stays clear from then on: an escaped orbit can come back below the bound
// (the real-part test does so often), and a NaN fails every later test.
//
// Four vectors are carried through each pass side by side; one alone would
// wait on the latency of its float round trips.
//
// A lane also stops when its orbit comes back to a point it has been at, and
// every point since has passed the test: each pass is a fixed function of the
// lane's (x, y), so from then on the orbit repeats the passes it has already
// survived and can never fail the test.
// Such a lane gets the pass limit, as the scalar loop would after running all
// its passes.  The point it is compared with is the orbit's point after 1, 2,
// 4, 8, ... passes, so cycles of any length are caught (Brent's method).  The
// comparison is ==, under which +0 and -0 are the same point: a pass maps two
// points that differ only in the sign of a zero to two such points again, with
// the same squares, so their orbits escape alike.  A NaN equals nothing, and a
// lane that has failed its test is never checked.
//
// V is the instruction set's lane type (see the two files).  Everything here
// is a template over it, and each file instantiates it with a type of its own
// anonymous namespace, so no code compiled for one instruction set can be
// shared with, or picked by the linker for, another.
#pragma once

#include <cstdint>

namespace lane_kernels {

constexpr int vectors_per_block = 4;

constexpr int pass_limit = 256;  // the limit of the scalar loops in escape.h

// True when no lane of the G vectors is live.
template <class V, int G>
inline bool none_live(const typename V::D* live) {
    typename V::D any = live[0];
#pragma GCC unroll 8
    for (int g = 1; g < G; ++g) any = V::either(any, live[g]);
    return V::none(any);
}

// The test at the top of a pass: lanes whose tested value is not below the
// bound stop being live, the others count the pass.  False when no lane of
// the G vectors is live any more.
template <class V, int G>
inline bool count_pass(const typename V::D* tested, typename V::D bound, typename V::D* live, typename V::N* n) {
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        live[g] = V::both(live[g], V::below(tested[g], bound));
        n[g] = V::count(n[g], live[g]);
    }
    return !none_live<V, G>(live);
}

// After `passes` passes of the G vectors: every fourth pass, live lanes back
// at their saved point are marked cycled and stop being live; then, after
// 1, 2, 4, 8, ... passes, the point is saved anew (Brent's method).  Checking
// only every fourth pass costs a lane at most three passes more than needed;
// an orbit of any period p still meets its saved point once the window
// between two saves has grown to 4p.
//
// Every point of the cycle must have passed the test.  The live mask says so
// for all the points before the one the last pass started from; that one is
// tested at the top of the next pass, under the full test, so its result is
// given here as `next_test`: a lane whose next test fails is not cycled but
// left to fail it.  (The real-part test has already read that point.)
template <class V, int G, class NextTest>
inline void watch_for_cycles(int passes, const typename V::D* x, const typename V::D* y, typename V::D* saved_x,
                             typename V::D* saved_y, typename V::D* live, typename V::D* cycled,
                             NextTest next_test) {
    if (passes % 4 == 0) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const typename V::D same = V::both(V::equal(x[g], saved_x[g]), V::equal(y[g], saved_y[g]));
            const typename V::D back = V::both(V::both(same, next_test(g)), live[g]);
            cycled[g] = V::either(cycled[g], back);
            live[g] = V::but_not(live[g], back);
        }
    }
    if ((passes & (passes - 1)) == 0) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            saved_x[g] = x[g];
            saved_y[g] = y[g];
        }
    }
}

// Stores the pass counts of one vector; a cycled lane gets the pass limit.
template <class V>
inline void store_block_counts(typename V::N n, typename V::D cycled, int32_t* out) {
    V::store_counts(n, out);
    const int bits = V::mask_bits(cycled);
    for (int l = 0; l < V::lanes; ++l) {
        if (bits >> l & 1) out[l] = pass_limit;
    }
}

// Mandelbrot and Julia under the full test: z starts at (x0, y0), each pass
// adds (ax, ay).  Writes the pass counts of V::lanes * vectors_per_block
// pixels.
template <class V>
inline void full_test_block(const typename V::D* x0, const typename V::D* y0, const typename V::D* ax,
                            const typename V::D* ay, int32_t* counts) {
    using D = typename V::D;
    using N = typename V::N;
    constexpr int G = vectors_per_block;
    const D bound = V::set(double(4.0f));
    D x[G], y[G], sum[G], live[G], cycled[G], saved_x[G], saved_y[G], add_x[G], add_y[G];
    N n[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        x[g] = x0[g];
        y[g] = y0[g];
        saved_x[g] = x0[g];
        saved_y[g] = y0[g];
        add_x[g] = ax[g];
        add_y[g] = ay[g];
        sum[g] = V::set(0.0);  // xx + yy of the squares of no pass yet
        live[g] = V::all_set();
        cycled[g] = V::set(0.0);
        n[g] = V::zero_count();
    }
    for (int pass = 0; pass < pass_limit; ++pass) {
        if (!count_pass<V, G>(sum, bound, live, n)) break;
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const D xr = V::round_to_float(x[g]);
            const D xx = V::mul(x[g], x[g]);
            const D yy = V::mul(y[g], y[g]);
            sum[g] = V::add(xx, yy);
            const D next_x = V::add(V::sub(V::round_to_float(xx), V::round_to_float(yy)), add_x[g]);
            y[g] = V::add(V::mul(V::add(xr, xr), y[g]), add_y[g]);
            x[g] = next_x;
        }
        watch_for_cycles<V, G>(pass + 1, x, y, saved_x, saved_y, live, cycled,
                               [&](int g) { return V::below(sum[g], bound); });
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) store_block_counts<V>(n[g], cycled[g], counts + g * V::lanes);
}

// Mandelbrot under the real-part test: z starts at 0, each pass adds the
// pixel's point (px, py); the x that doubles into y is not rounded.
template <class V>
inline void real_part_test_block(const typename V::D* px, const typename V::D* py, int32_t* counts) {
    using D = typename V::D;
    using N = typename V::N;
    constexpr int G = vectors_per_block;
    const D bound = V::set(double(2.0f));
    const D two = V::set(double(2.0f));
    D x[G], y[G], live[G], cycled[G], saved_x[G], saved_y[G];
    N n[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        x[g] = V::set(0.0);
        y[g] = V::set(0.0);
        saved_x[g] = x[g];
        saved_y[g] = y[g];
        live[g] = V::all_set();
        cycled[g] = V::set(0.0);
        n[g] = V::zero_count();
    }
    for (int pass = 0; pass < pass_limit; ++pass) {
        if (!count_pass<V, G>(x, bound, live, n)) break;
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const D xx = V::round_to_float(V::mul(x[g], x[g]));
            const D yy = V::round_to_float(V::mul(y[g], y[g]));
            const D next_x = V::add(V::sub(xx, yy), px[g]);
            y[g] = V::add(V::mul(V::mul(two, x[g]), y[g]), py[g]);
            x[g] = next_x;
        }
        watch_for_cycles<V, G>(pass + 1, x, y, saved_x, saved_y, live, cycled, [](int) { return V::all_set(); });
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) store_block_counts<V>(n[g], cycled[g], counts + g * V::lanes);
}

// Pass counts of `pixels` pixels of one plane row: px holds their real parts,
// py is the row's imaginary part.  mode: 0 the full test, 1 the real-part
// test, 2 Julia with the parameter (c_re, c_im).  A last, partial block is
// filled up with copies of the last pixel given, whose counts are dropped.
template <class V>
inline void count_pixels(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                         int32_t* counts) {
    using D = typename V::D;
    constexpr int G = vectors_per_block;
    constexpr int block = V::lanes * G;
    for (int first = 0; first < pixels; first += block) {
        float lane_px[block];
        for (int l = 0; l < block; ++l) lane_px[l] = px[first + l < pixels ? first + l : pixels - 1];
        D re[G], im[G], zero[G], cr[G], ci[G];
        for (int g = 0; g < G; ++g) {
            re[g] = V::widen(lane_px + g * V::lanes);
            im[g] = V::set(double(py));
            zero[g] = V::set(0.0);
            cr[g] = V::set(double(c_re));
            ci[g] = V::set(double(c_im));
        }
        int32_t block_counts[block];
        if (mode == 0) {
            full_test_block<V>(zero, zero, re, im, block_counts);
        } else if (mode == 1) {
            real_part_test_block<V>(re, im, block_counts);
        } else {
            full_test_block<V>(re, im, cr, ci, block_counts);
        }
        for (int l = 0; l < block && first + l < pixels; ++l) counts[first + l] = block_counts[l];
    }
}

}  // namespace lane_kernels
