// The deep pixel lanes against the scalar loop they speed up: every pixel
// of the fixture's views in double, small grids built to reach the lanes'
// edges (the pass limit, a reference its pixels outlive, the orbit of 0,
// rows narrower than the lanes, the alternative test's escaped tail), and
// the frame's grid under the scalar and the fast kernel, the lanes on every
// vector path that has them; and the floatexp lanes' states and grids at
// the boundary views of 1e-500 and 1e-1000.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/floatexp_lanes.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes.h"
#include "imaging/deep/pixel_lanes_state.h"
#include "imaging/deep/reference_orbit.h"
#include "imaging/frame_kernels.h"
#include "tests/deep/deep_views.h"

namespace {

using namespace deep_views;

// The vector paths whose deep lanes this build and CPU run: avx2, and
// avx512 where the CPU has it.
std::vector<SimdPath> lane_paths() {
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::avx2, SimdPath::avx512})
        if (use_simd_path(p) && deep_lanes_in_use() != DeepLanes::none) paths.push_back(p);
    use_simd_path(widest_simd_path());
    return paths;
}

// Pixels of a grid whose counts from perturbed_counts_of_row, on any of the
// lane paths, differ from perturbed_count's, row by row, in floatexp or in
// double; the first few are printed.
int rows_unlike_the_scalar_loop(const ReferenceOrbit& orbit, floatexp first_re, floatexp first_im, floatexp step,
                                int width, int height, int full, bool in_floatexp = false) {
    int unlike = 0;
    std::vector<LaneOrbitPoint> points(size_t(orbit.length));
    make_lane_orbit_points(orbit, points.data());
    const std::vector<SimdPath> paths = lane_paths();
    std::vector<int32_t> row(width), want(width);
    for (int j = 0; j < height; ++j) {
        const floatexp dc_im = deep_pixel_offset(first_im, step, j);
        for (int i = 0; i < width; ++i) {
            const floatexp dc_re = deep_pixel_offset(first_re, step, i);
            want[i] = in_floatexp ? perturbed_count(orbit, dc_re, dc_im, full)
                                  : perturbed_count(orbit, to_double(dc_re), to_double(dc_im), full);
        }
        for (SimdPath path : paths) {
            use_simd_path(path);
            perturbed_counts_of_row(orbit, points.data(), first_re, step, width, dc_im, in_floatexp, full,
                                    row.data());
            for (int i = 0; i < width; ++i)
                if (row[i] != want[i] && ++unlike <= 5)
                    std::printf("(%d, %d): lanes on %s %d, scalar %d\n", i, j, simd_path_name(path), row[i],
                                want[i]);
        }
    }
    use_simd_path(widest_simd_path());
    return unlike;
}

std::vector<View> fixture_views() {
    std::vector<View> views;
    std::string error;
    EXPECT_TRUE(read_views(QUILLMERE_DEEP_VIEWS, views, error)) << error;
    return views;
}

// Every view in floatexp (the loop handing the differences over to double
// and back) and every view whose step allows double also in double.
TEST(PixelLanes, EveryPixelOfTheFixtureViewsIsTheScalarLoops) {
    for (SimdPath path : lane_paths()) std::printf("lanes on: %s\n", simd_path_name(path));
    int views_in_double = 0;
    for (const View& v : fixture_views()) {
        SCOPED_TRACE(v.name);
        Point c;
        centre_of(v, c.re, c.im);
        ReferenceOrbit orbit;
        ASSERT_TRUE(compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit));
        for (bool in_floatexp : {false, true}) {
            if (!in_floatexp && step_needs_floatexp(step_of(v))) continue;
            if (!in_floatexp) ++views_in_double;
            for (int full : {1, 0}) {
                SCOPED_TRACE(std::string(in_floatexp ? "floatexp, " : "double, ") + (full ? "full" : "alternative"));
                EXPECT_EQ(rows_unlike_the_scalar_loop(orbit, offset_of(v, 0, grid_width / 2),
                                                      offset_of(v, 0, grid_height / 2), step_of(v), grid_width,
                                                      grid_height, full, in_floatexp),
                          0);
            }
        }
    }
    EXPECT_GE(views_in_double, 5);
}

struct EdgeCase {
    const char* name;
    double centre_re, centre_im;
    int pass_limit;
    double first_re, first_im, step;  // dc of pixel (0, 0) and between pixels
    int width, height;
};

// Grids around small orbits where the lanes meet what a deep frame seldom
// shows: pixels at the pass limit, pixels outliving their reference (a
// rebase at the orbit's last point), every iterate a rebase (the orbit of 0),
// rows of fewer pixels than lanes or not a whole number of them, and points
// whose iterates leave the disc with their real part below 2.
const EdgeCase edge_cases[] = {
    {"inside the cardioid, every pixel at the limit", -0.1, 0.1, 60, -0.03, -0.03, 0.002, 30, 30},
    {"the limit amid the counts, pixels escaping at it", -0.75, 0.1, 40, -0.02, -0.02, 0.001, 40, 40},
    {"reference escaping early, pixels inside outlive it", 0.3, 0.0, 200, -0.2, -0.15, 0.01, 40, 30},
    {"the orbit of 0 over the whole set", 0.0, 0.0, 100, -2.2, -1.3, 0.1, 32, 26},
    {"one pixel a row", -0.75, 0.1, 300, 0.0, -0.01, 0.001, 1, 20},
    {"three pixels a row", -0.75, 0.1, 300, -0.001, -0.01, 0.001, 3, 20},
    {"one pixel more than the AVX2 lanes", -0.75, 0.1, 300, -0.004, -0.01, 0.001, avx2_lane_count + 1, 20},
    {"one pixel more than the AVX-512 lanes", -0.75, 0.1, 300, -0.004, -0.01, 0.001, avx512_lane_count + 1, 20},
    {"along the real axis near -2, long outside the disc", -1.9, 0.001, 150, -0.05, -0.002, 0.0005, 64, 8},
    {"seahorse valley at 1e-6", -0.7454, 0.1130, 2000, -4e-7, -3e-7, 2.5e-8, 33, 24},
};

TEST(PixelLanes, EdgeGridsAreTheScalarLoops) {
    for (const EdgeCase& e : edge_cases) {
        SCOPED_TRACE(e.name);
        const Point centre(e.centre_re, e.centre_im);
        ReferenceOrbit orbit;
        ASSERT_TRUE(compute_reference_orbit(orbit, centre.re, centre.im, 64, e.pass_limit));
        for (bool in_floatexp : {false, true})
            for (int full : {1, 0}) {
                SCOPED_TRACE(std::string(in_floatexp ? "floatexp, " : "double, ") + (full ? "full" : "alternative"));
                EXPECT_EQ(rows_unlike_the_scalar_loop(orbit, to_floatexp(e.first_re), to_floatexp(e.first_im),
                                                      to_floatexp(e.step), e.width, e.height, full, in_floatexp),
                          0);
            }
    }
}

// The frame's grid of the fixture's deepest view in double: the scalar
// kernel on one thread (each pixel its own perturbed_count) and the fast
// kernel (the lanes, on every lane path) on 1, 2 and every thread give the
// same buffer.
TEST(PixelLanes, TheGridIsTheSameUnderTheScalarAndTheFastKernel) {
    const View* deepest = nullptr;
    const std::vector<View> views = fixture_views();
    for (const View& v : views)
        if (!step_needs_floatexp(step_of(v)) && (!deepest || step_of(v).exponent < step_of(*deepest).exponent))
            deepest = &v;
    ASSERT_NE(deepest, nullptr);
    SCOPED_TRACE(deepest->name);
    Point c;
    centre_of(*deepest, c.re, c.im);
    ReferenceOrbit orbit;
    ASSERT_TRUE(compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(*deepest)), deepest->pass_limit));
    DeepPixelGrid grid;
    grid.orbit = &orbit;
    grid.step_re = grid.step_im = step_of(*deepest);
    grid.first_re = offset_of(*deepest, 0, grid_width / 2);
    grid.first_im = offset_of(*deepest, 0, grid_height / 2);
    grid.width = grid_width;
    grid.height = grid_height;
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full" : "alternative");
        grid.full_escape_test = full;
        select_frame_kernel(FrameKernel::scalar, 1);
        std::vector<int32_t> scalar(grid_width * grid_height, -1);
        build_deep_counts(grid, scalar.data(), 1);
        select_frame_kernel(FrameKernel::fast, 0);
        for (SimdPath path : lane_paths()) {
            use_simd_path(path);
            for (int threads : {1, 2, deep_count_threads()}) {
                std::vector<int32_t> fast(grid_width * grid_height, -2);
                build_deep_counts(grid, fast.data(), threads);
                EXPECT_EQ(fast, scalar) << simd_path_name(path) << ", " << threads << " threads";
            }
        }
        use_simd_path(widest_simd_path());
    }
}

// The same floatexp bit for bit (the sign of a zero too).
bool same_bits(floatexp a, floatexp b) {
    return std::memcmp(&a.mantissa, &b.mantissa, sizeof a.mantissa) == 0 && a.exponent == b.exponent;
}

// The views on the boundary at 1e-500 and 1e-1000 (boundary_views.txt), whose
// pixels spend thousands of passes in floatexp.  The floatexp lanes hand
// every pixel of every eighth row and of the reference's row (dc_im = 0, its
// pixel dc = 0) to double with the scalar loop's state bit for bit (dz, m,
// k and the estimate), or give its count, on every lane path; and the
// frame's grid is the same under the scalar kernel on one thread and the
// fast kernel on every lane path on 1, 2 and every thread.
class FloatexpLanesAtTheBoundary : public testing::TestWithParam<const char*> {};

TEST_P(FloatexpLanesAtTheBoundary, GiveTheScalarLoopsStatesAndGrids) {
    std::vector<View> views;
    std::string error;
    ASSERT_TRUE(read_views(QUILLMERE_BOUNDARY_VIEWS, views, error)) << error;
    const View* v = nullptr;
    for (const View& w : views)
        if (w.name == GetParam()) v = &w;
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(step_needs_floatexp(step_of(*v)));
    Point c;
    centre_of(*v, c.re, c.im);
    ReferenceOrbit orbit;
    ASSERT_TRUE(compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(*v)), v->pass_limit));
    const floatexp first_re = offset_of(*v, 0, grid_width / 2), first_im = offset_of(*v, 0, grid_height / 2);
    const std::vector<SimdPath> paths = lane_paths();
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full" : "alternative");
        int handed_over = 0, counted = 0, unlike = 0;
        for (int j = 0; j < grid_height; ++j) {
            if (j % 8 != 0 && j != grid_height / 2) continue;
            const floatexp dc_im = deep_pixel_offset(first_im, step_of(*v), j);
            for (int i0 = 0; i0 < grid_width; i0 += floatexp_batch_capacity) {
                const int n = std::min(floatexp_batch_capacity, grid_width - i0);
                floatexp dc_re[floatexp_batch_capacity];
                DeepPixelState want_at[floatexp_batch_capacity];
                int32_t want[floatexp_batch_capacity];
                for (int i = 0; i < n; ++i) {
                    dc_re[i] = deep_pixel_offset(first_re, step_of(*v), i0 + i);
                    want_at[i] = {{0.0, 0}, {0.0, 0}, 0, 0, {0.0, 0}};
                    want[i] = perturbed_count_in_floatexp(orbit, dc_re[i], dc_im, full, want_at[i]);
                    ++(want[i] < 0 ? handed_over : counted);
                }
                for (SimdPath path : paths) {
                    use_simd_path(path);
                    DeepPixelState at[floatexp_batch_capacity];
                    int32_t got[floatexp_batch_capacity];
                    floatexp_parts_of_pixels(orbit, dc_re, dc_im, n, full, at, got);
                    for (int i = 0; i < n; ++i) {
                        const bool same = got[i] == want[i] &&
                                          (want[i] >= 0 ||
                                           (same_bits(at[i].dz_re, want_at[i].dz_re) &&
                                            same_bits(at[i].dz_im, want_at[i].dz_im) && at[i].m == want_at[i].m &&
                                            at[i].k == want_at[i].k && same_bits(at[i].error, want_at[i].error)));
                        if (!same && ++unlike <= 5)
                            std::printf("(%d, %d) on %s: count %d, scalar %d; m %lld, scalar %lld; k %d, scalar %d\n",
                                        i0 + i, j, simd_path_name(path), got[i], want[i], (long long)at[i].m,
                                        (long long)want_at[i].m, at[i].k, want_at[i].k);
                    }
                }
                use_simd_path(widest_simd_path());
            }
        }
        EXPECT_EQ(unlike, 0);
        EXPECT_GT(handed_over, 0);
        EXPECT_GT(counted, 0);

        DeepPixelGrid grid;
        grid.orbit = &orbit;
        grid.step_re = grid.step_im = step_of(*v);
        grid.first_re = first_re;
        grid.first_im = first_im;
        grid.width = grid_width;
        grid.height = grid_height;
        grid.full_escape_test = full;
        select_frame_kernel(FrameKernel::scalar, 1);
        std::vector<int32_t> scalar(grid_width * grid_height, -1);
        build_deep_counts(grid, scalar.data(), 1);
        select_frame_kernel(FrameKernel::fast, 0);
        for (SimdPath path : paths) {
            use_simd_path(path);
            for (int threads : {1, 2, deep_count_threads()}) {
                std::vector<int32_t> fast(grid_width * grid_height, -2);
                build_deep_counts(grid, fast.data(), threads);
                EXPECT_EQ(fast, scalar) << simd_path_name(path) << ", " << threads << " threads";
            }
        }
        use_simd_path(widest_simd_path());
    }
}

INSTANTIATE_TEST_SUITE_P(PixelLanes, FloatexpLanesAtTheBoundary, testing::Values("boundary-1e-500", "boundary-1e-1000"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
