// The deep pixel lanes against the scalar loop they speed up: every pixel
// of the fixture's views in double, small grids built to reach the lanes'
// edges (the pass limit, a reference its pixels outlive, the orbit of 0,
// rows narrower than the lanes, the alternative test's escaped tail), and
// the frame's grid under the scalar and the fast kernel, the lanes on every
// vector path that has them; and the second count's lanes (wide_lanes.h)
// against the scalar second count, count, estimate and flag, on views with
// many pixels at risk (the bench's boundary views in double among them);
// and the floatexp lanes' states and grids at the boundary views of 1e-500
// and 1e-1000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/floatexp_lanes.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes.h"
#include "imaging/deep/pixel_lanes_state.h"
#include "imaging/deep/reference_orbit.h"
#include "imaging/deep/wide_lanes.h"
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

// The bench's deep views (programs/bench/deep_views.txt): a centre as hex
// text with its bits, a width of 10^-decades and a pass limit.
struct BenchView {
    std::string name, centre_re, centre_im;
    long centre_bits = 0;
    int decades = 0;
    int pass_limit = 0;
};

std::vector<BenchView> bench_views() {
    std::vector<BenchView> views;
    std::ifstream in(QUILLMERE_BENCH_DEEP_VIEWS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        BenchView v;
        if (fields >> word && word == "view" &&
            fields >> v.name >> v.centre_re >> v.centre_im >> v.centre_bits >> v.decades >> v.pass_limit)
            views.push_back(v);
    }
    EXPECT_FALSE(views.empty()) << QUILLMERE_BENCH_DEEP_VIEWS;
    return views;
}

// The pixel step of the bench's 320-pixel frame of the view: 10^-decades / 320.
floatexp bench_step(const BenchView& v) {
    const double log2_step = -double(v.decades) * std::log2(10.0) - std::log2(double(grid_width));
    const double whole = std::floor(log2_step);
    return floatexp_of(std::exp2(log2_step - whole), int64_t(whole));
}

bool bench_orbit(const BenchView& v, ReferenceOrbit& orbit) {
    return compute_reference_orbit(orbit, v.centre_re.c_str(), v.centre_im.c_str(), v.centre_bits,
                                   orbit_precision(bench_step(v)), v.pass_limit);
}

// The grids of the frame-equality test: the fixture's deepest view in double
// (its 320 x 240 frame) and the middle 160 x 120 of the bench's frame at
// 1e-100, whose pixels at risk (some 2 %) take the second count's lanes.
struct FrameGrid {
    std::string name;
    ReferenceOrbit orbit;
    floatexp step, first_re, first_im;
    int width = 0, height = 0;
};

// The frame's grid under the scalar kernel on one thread (each pixel its own
// perturbed_count) and under the fast kernel (the lanes, on every lane path)
// on 1, 2 and every thread: the same buffer.
void expect_the_same_grid_under_both_kernels(const FrameGrid& g) {
    SCOPED_TRACE(g.name);
    DeepPixelGrid grid;
    grid.orbit = &g.orbit;
    grid.step_re = grid.step_im = g.step;
    grid.first_re = g.first_re;
    grid.first_im = g.first_im;
    grid.width = g.width;
    grid.height = g.height;
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full" : "alternative");
        grid.full_escape_test = full;
        select_frame_kernel(FrameKernel::scalar, 1);
        std::vector<int32_t> scalar(size_t(g.width) * size_t(g.height), -1);
        build_deep_counts(grid, scalar.data(), 1);
        select_frame_kernel(FrameKernel::fast, 0);
        for (SimdPath path : lane_paths()) {
            use_simd_path(path);
            for (int threads : {1, 2, deep_count_threads()}) {
                std::vector<int32_t> fast(scalar.size(), -2);
                build_deep_counts(grid, fast.data(), threads);
                EXPECT_EQ(fast, scalar) << simd_path_name(path) << ", " << threads << " threads";
            }
        }
        use_simd_path(widest_simd_path());
    }
}

TEST(PixelLanes, TheGridIsTheSameUnderTheScalarAndTheFastKernel) {
    const View* deepest = nullptr;
    const std::vector<View> views = fixture_views();
    for (const View& v : views)
        if (!step_needs_floatexp(step_of(v)) && (!deepest || step_of(v).exponent < step_of(*deepest).exponent))
            deepest = &v;
    ASSERT_NE(deepest, nullptr);
    {
        FrameGrid g;
        g.name = deepest->name;
        Point c;
        centre_of(*deepest, c.re, c.im);
        ASSERT_TRUE(compute_reference_orbit(g.orbit, c.re, c.im, orbit_precision(step_of(*deepest)),
                                            deepest->pass_limit));
        g.step = step_of(*deepest);
        g.first_re = offset_of(*deepest, 0, grid_width / 2);
        g.first_im = offset_of(*deepest, 0, grid_height / 2);
        g.width = grid_width;
        g.height = grid_height;
        expect_the_same_grid_under_both_kernels(g);
    }
    for (const BenchView& v : bench_views()) {
        if (v.name != "boundary-1e-100") continue;
        FrameGrid g;
        g.name = v.name;
        ASSERT_TRUE(bench_orbit(v, g.orbit));
        g.step = bench_step(v);
        g.width = grid_width / 2;
        g.height = grid_height / 2;
        g.first_re = to_floatexp(double(-g.width / 2)) * g.step;
        g.first_im = to_floatexp(double(-g.height / 2)) * g.step;
        expect_the_same_grid_under_both_kernels(g);
    }
}

// --- The second count's lanes ---------------------------------------------------

// Pixels given to the second count: their dc in double.
struct SecondCountPixels {
    std::vector<double> dc_re, dc_im;
    int at_risk = 0;  // of them, those whose first stage is at risk
};

// The pixels of a width x height grid (dc of pixel (0, 0) first_re,
// first_im; step between) whose first stage is at risk, and every
// `every`-th of the others (every 1: all of them).
SecondCountPixels second_count_pixels(const ReferenceOrbit& orbit, floatexp first_re, floatexp first_im,
                                      floatexp step, int width, int height, int full, int every) {
    SecondCountPixels p;
    for (int j = 0; j < height; ++j) {
        const double dc_im = to_double(deep_pixel_offset(first_im, step, j));
        for (int i = 0; i < width; ++i) {
            const double dc_re = to_double(deep_pixel_offset(first_re, step, i));
            const bool at_risk = perturbed_count_estimated(orbit, dc_re, dc_im, full).at_risk;
            if (!at_risk && (j * width + i) % every != 0) continue;
            p.dc_re.push_back(dc_re);
            p.dc_im.push_back(dc_im);
            p.at_risk += at_risk;
        }
    }
    return p;
}

// How many of the pixels' second counts from perturbed_counts_wide_estimated
// differ from perturbed_count_wide_estimated's (count, flag or the
// estimate's bits) on every lane path and without lanes, all pixels in one
// call and in calls of three (lanes left idle, lanes refilled); the first
// few are printed.
int second_counts_unlike_the_scalar_ones(const ReferenceOrbit& orbit, const SecondCountPixels& p, int full) {
    const int n = int(p.dc_re.size());
    std::vector<EstimatedCount> want(p.dc_re.size());
    for (int i = 0; i < n; ++i) want[i] = perturbed_count_wide_estimated(orbit, p.dc_re[i], p.dc_im[i], full);
    std::vector<SimdPath> paths = lane_paths();
    paths.push_back(SimdPath::none);
    int unlike = 0;
    for (SimdPath path : paths) {
        EXPECT_TRUE(use_simd_path(path));
        for (int batch : {n, 3}) {
            std::vector<EstimatedCount> got(size_t(n), EstimatedCount{-1, false, -1.0});
            for (int i = 0; i < n; i += batch)
                perturbed_counts_wide_estimated(orbit, &p.dc_re[i], &p.dc_im[i], std::min(batch, n - i), full,
                                                &got[i]);
            for (int i = 0; i < n; ++i) {
                const bool same = got[i].count == want[i].count && got[i].at_risk == want[i].at_risk &&
                                  std::memcmp(&got[i].error, &want[i].error, sizeof(double)) == 0;
                if (!same && ++unlike <= 5)
                    std::printf("dc (%a, %a) on %s in calls of %d: count %d, at risk %d, estimate %a; scalar %d, %d, %a\n",
                                p.dc_re[i], p.dc_im[i], simd_path_name(path), batch, got[i].count, got[i].at_risk,
                                got[i].error, want[i].count, want[i].at_risk, want[i].error);
            }
        }
    }
    use_simd_path(widest_simd_path());
    return unlike;
}

// The pixels at risk of the bench's views in double (the middle 160 x 120
// of their 320-pixel frames: at 1e-100 some 2 % of them) and of the
// fixture's views in double, and every 97th other pixel, under both tests.
TEST(WideLanes, SecondCountsOfBoundaryViewsAreTheScalarOnes) {
    int bench_at_risk = 0;
    for (const BenchView& v : bench_views()) {
        if (step_needs_floatexp(bench_step(v))) continue;
        SCOPED_TRACE(v.name);
        ReferenceOrbit orbit;
        ASSERT_TRUE(bench_orbit(v, orbit));
        const floatexp step = bench_step(v);
        const int width = grid_width / 2, height = grid_height / 2;
        for (int full : {1, 0}) {
            SCOPED_TRACE(full ? "full" : "alternative");
            const SecondCountPixels p = second_count_pixels(orbit, to_floatexp(double(-width / 2)) * step,
                                                            to_floatexp(double(-height / 2)) * step, step, width,
                                                            height, full, 97);
            std::printf("%s, %s: %d pixels at risk\n", v.name.c_str(), full ? "full" : "alternative", p.at_risk);
            bench_at_risk += p.at_risk;
            EXPECT_EQ(second_counts_unlike_the_scalar_ones(orbit, p, full), 0);
        }
    }
    EXPECT_GE(bench_at_risk, 500);
    for (const View& v : fixture_views()) {
        if (step_needs_floatexp(step_of(v))) continue;
        SCOPED_TRACE(v.name);
        Point c;
        centre_of(v, c.re, c.im);
        ReferenceOrbit orbit;
        ASSERT_TRUE(compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit));
        for (int full : {1, 0}) {
            SCOPED_TRACE(full ? "full" : "alternative");
            const SecondCountPixels p =
                second_count_pixels(orbit, offset_of(v, 0, grid_width / 2), offset_of(v, 0, grid_height / 2),
                                    step_of(v), grid_width, grid_height, full, 97);
            EXPECT_EQ(second_counts_unlike_the_scalar_ones(orbit, p, full), 0);
        }
    }
}

// Every pixel of the edge grids through the second count: pixels at the
// pass limit, outliving the reference (a rebase at its last point), the
// orbit of 0, the alternative test's escaped tail.
TEST(WideLanes, SecondCountsOfTheEdgeGridsAreTheScalarOnes) {
    for (const EdgeCase& e : edge_cases) {
        SCOPED_TRACE(e.name);
        const Point centre(e.centre_re, e.centre_im);
        ReferenceOrbit orbit;
        ASSERT_TRUE(compute_reference_orbit(orbit, centre.re, centre.im, 64, e.pass_limit));
        for (int full : {1, 0}) {
            SCOPED_TRACE(full ? "full" : "alternative");
            const SecondCountPixels p = second_count_pixels(orbit, to_floatexp(e.first_re), to_floatexp(e.first_im),
                                                            to_floatexp(e.step), e.width, e.height, full, 1);
            EXPECT_EQ(second_counts_unlike_the_scalar_ones(orbit, p, full), 0);
        }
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
