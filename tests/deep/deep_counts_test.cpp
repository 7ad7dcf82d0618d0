// The deep pixel loop against counts computed directly in MPFR: known points
// under both escape tests, the fixture's views from 1e-20 to 1e-1000 wide
// (deep_views.txt, written by make_deep_views) with and without the orbit's
// linear steps, the same views from a reference orbit elsewhere in the
// picture, which a glitch would not survive, and the frame's grid of them
// on any number of threads.
//
// [SECTION] known points: counts of known points from three references
// [SECTION] fixture views: the fixture views against direct MPFR counts, other references, every thread count, the wide count
// [SECTION] boundary views: flight frames and views near the boundary beyond the doubles
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/direct_count.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"
#include "tests/deep/deep_views.h"

namespace {

using namespace deep_views;

// --- [SECTION] known points ----------------------------------------------------

struct KnownPoint {
    const char* name;
    double re, im;
    int full, alternative;  // at pass limit 100; -1: whatever the direct count says
};

const KnownPoint known_points[] = {
    {"-2, squared modulus exactly 4", -2.0, 0.0, 2, 2},
    {"2, real part 2 at once", 2.0, 0.0, 2, 1},
    {"3i, the alternative test goes on outside the disc", 0.0, 3.0, 2, 3},
    {"-2.5", -2.5, 0.0, 2, 2},
    {"-3i, along the imaginary axis", 0.0, -3.0, 2, 3},
    {"-5 - 4i", -5.0, -4.0, 2, 2},
    {"0, inside", 0.0, 0.0, 100, 100},
    {"1/4, the cusp, inside", 0.25, 0.0, 100, 100},
    {"0.26", 0.26, 0.0, -1, -1},
    {"-0.75 + 0.1i", -0.75, 0.1, -1, -1},
    {"-0.7454 + 0.1130i, seahorse valley", -0.7454, 0.1130, -1, -1},
    {"-1.9 + 0.001i, alternative test long outside the disc", -1.9, 0.001, -1, -1},
};

// Each known point three ways: its own orbit with dc = 0, the orbit of 0
// with dc = the point (every step a rebase), and the orbit of a point nearby.
// (No point of the boundary itself, such as i: its orbit is repelling, so any
// rounding leaves it within some 60 passes, in MPFR too at its own pace.)
TEST(DeepCounts, KnownPointsFromThreeReferencesMatchTheDirectCount) {
    constexpr int limit = 100;
    for (const KnownPoint& p : known_points) {
        SCOPED_TRACE(p.name);
        const Point c(p.re, p.im);
        const int full = direct_count(c.re, c.im, limit, 1, 200);
        const int alternative = direct_count(c.re, c.im, limit, 0, 200);
        if (p.full >= 0) {
            EXPECT_EQ(full, p.full);
        }
        if (p.alternative >= 0) {
            EXPECT_EQ(alternative, p.alternative);
        }
        const double ref_re[] = {p.re, 0.0, p.re + 0x1p-20};
        const double ref_im[] = {p.im, 0.0, p.im - 0x1p-21};
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            const Point centre(ref_re[r], ref_im[r]);
            ReferenceOrbit orbit;
            ASSERT_TRUE(compute_reference_orbit(orbit, centre.re, centre.im, 64, limit));
            const double dc_re = p.re - ref_re[r], dc_im = p.im - ref_im[r];  // exact
            EXPECT_EQ(perturbed_count(orbit, dc_re, dc_im, 1), full);
            EXPECT_EQ(perturbed_count(orbit, dc_re, dc_im, 0), alternative);
            EXPECT_EQ(perturbed_count(orbit, to_floatexp(dc_re), to_floatexp(dc_im), 1), full);
            EXPECT_EQ(perturbed_count(orbit, to_floatexp(dc_re), to_floatexp(dc_im), 0), alternative);
        }
    }
}

// --- [SECTION] fixture views ---------------------------------------------------

std::vector<View> fixture_views() {
    std::vector<View> views;
    std::string error;
    EXPECT_TRUE(read_views(QUILLMERE_DEEP_VIEWS, views, error)) << error;
    return views;
}

struct ViewOrbit {
    ReferenceOrbit orbit;
    bool ok = false;
    ViewOrbit(const View& v, int ref_i, int ref_j) {
        Point c;
        if (ref_i == grid_width / 2 && ref_j == grid_height / 2)
            centre_of(v, c.re, c.im);
        else
            pixel_point(v, ref_i, ref_j, c.re, c.im);
        ok = compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit);
    }
};

// The fixture's 320 x 240 grid of view v, from its orbit at the centre.
DeepPixelGrid centred_grid(const View& v, const ReferenceOrbit& orbit) {
    DeepPixelGrid grid;
    grid.orbit = &orbit;
    grid.step_re = grid.step_im = step_of(v);
    grid.first_re = offset_of(v, 0, grid_width / 2);
    grid.first_im = offset_of(v, 0, grid_height / 2);
    grid.width = grid_width;
    grid.height = grid_height;
    return grid;
}

// Pixel (i, j) from a reference at pixel (ref_i, ref_j), differences in
// floatexp when asked or when the step needs it, else in double; pass by
// pass when asked, else with the orbit's linear steps.
int count_from(const View& v, const ReferenceOrbit& orbit, int ref_i, int ref_j, int i, int j, bool floatexp_path,
               int full, bool pass_by_pass = false) {
    const floatexp dx = to_floatexp(double(i - ref_i)) * step_of(v);
    const floatexp dy = to_floatexp(double(j - ref_j)) * step_of(v);
    if (floatexp_path || step_needs_floatexp(step_of(v)))
        return pass_by_pass ? perturbed_count_pass_by_pass(orbit, dx, dy, full) : perturbed_count(orbit, dx, dy, full);
    return pass_by_pass ? perturbed_count_pass_by_pass(orbit, to_double(dx), to_double(dy), full)
                        : perturbed_count(orbit, to_double(dx), to_double(dy), full);
}

TEST(DeepCounts, FixtureViewsMatchTheDirectMpfrCounts) {
    const std::vector<View> views = fixture_views();
    ASSERT_GE(views.size(), 5u);
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        ViewOrbit ref(v, grid_width / 2, grid_height / 2);
        ASSERT_TRUE(ref.ok);
        for (bool floatexp_path : {false, true}) {
            if (!floatexp_path && step_needs_floatexp(step_of(v))) continue;
            for (int variant = 0; variant < 4; ++variant) {
                const int full = variant < 2 ? 1 : 0;
                const bool pass_by_pass = variant % 2 != 0;
                SCOPED_TRACE(std::string(floatexp_path ? "floatexp" : "double") + (full ? ", full" : ", alternative") +
                             (pass_by_pass ? ", pass by pass" : ", linear steps"));
                size_t differ = 0, far = 0;
                for (const Sample& s : v.samples) {
                    const int want = full ? s.full : s.alternative;
                    const int got = count_from(v, ref.orbit, grid_width / 2, grid_height / 2, s.i, s.j,
                                               floatexp_path, full, pass_by_pass);
                    if (got != want) {
                        ++differ;
                        std::printf("%s (%d, %d): %d, directly %d\n", v.name.c_str(), s.i, s.j, got, want);
                    }
                    if (got > want + 1 || got < want - 1) ++far;
                }
                EXPECT_LE(differ * 1000, v.samples.size()) << differ << " of " << v.samples.size() << " differ";
                EXPECT_EQ(far, 0u);
            }
        }
    }
}

// A glitch is a patch of pixels whose counts depend on where the reference
// is.  From the centre and from a pixel near a corner, every fourth pixel of
// each row and column must agree but for isolated pixels (at most 0.1 %).
TEST(DeepCounts, AReferenceElsewhereInTheViewGivesTheSameCounts) {
    const std::vector<View> views = fixture_views();
    constexpr int stride = 4, ref_i = 37, ref_j = 211;
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        ViewOrbit centre(v, grid_width / 2, grid_height / 2), corner(v, ref_i, ref_j);
        ASSERT_TRUE(centre.ok && corner.ok);
        for (int full : {1, 0}) {
            SCOPED_TRACE(full ? "full" : "alternative");
            constexpr int columns = grid_width / stride, rows = grid_height / stride;
            std::vector<char> differs(columns * rows, 0);
            size_t differ = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int r = 0; r < rows; ++r)
                for (int q = 0; q < columns; ++q) {
                    const int i = q * stride, j = r * stride;
                    const int a = count_from(v, centre.orbit, grid_width / 2, grid_height / 2, i, j, false, full);
                    const int b = count_from(v, corner.orbit, ref_i, ref_j, i, j, false, full);
                    if (a != b) {
                        differs[r * columns + q] = 1;
                        ++differ;
                    }
                }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%s, %s test: %.2f us a pixel (two references), %zu of %d differ\n", v.name.c_str(),
                        full ? "full" : "alternative", 1e6 * seconds / (2.0 * columns * rows), differ,
                        columns * rows);
            EXPECT_LE(differ * 1000, size_t(columns * rows));
            for (int r = 0; r < rows; ++r)
                for (int q = 0; q + 1 < columns; ++q) {
                    EXPECT_FALSE(differs[r * columns + q] && differs[r * columns + q + 1]) << q << ", " << r;
                    if (r + 1 < rows) {
                        EXPECT_FALSE(differs[r * columns + q] && differs[(r + 1) * columns + q]);
                    }
                }
        }
    }
}

// The frame's grid of a fixture view (its pixels are the fixture's when the
// first offsets are -160 and -120 steps): the same buffer on 1, 2 and every
// thread, every pixel perturbed_count's, and the sampled pixels the direct
// counts but for the allowance above.
TEST(DeepCounts, TheGridIsThePixelLoopsCountsAtEveryThreadCount) {
    const std::vector<View> views = fixture_views();
    const int all = deep_count_threads();
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        ViewOrbit ref(v, grid_width / 2, grid_height / 2);
        ASSERT_TRUE(ref.ok);
        DeepPixelGrid grid = centred_grid(v, ref.orbit);
        for (int full : {1, 0}) {
            SCOPED_TRACE(full ? "full" : "alternative");
            grid.full_escape_test = full;
            std::vector<int32_t> one(grid_width * grid_height, -1);
            build_deep_counts(grid, one.data(), 1);
            for (int threads : {2, all}) {
                std::vector<int32_t> many(grid_width * grid_height, -1);
                build_deep_counts(grid, many.data(), threads);
                EXPECT_EQ(many, one) << threads << " threads";
            }
            int unlike = 0;
            for (int j = 0; j < grid_height; ++j)
                for (int i = 0; i < grid_width; ++i)
                    if (one[j * grid_width + i] !=
                        count_from(v, ref.orbit, grid_width / 2, grid_height / 2, i, j, false, full))
                        ++unlike;
            EXPECT_EQ(unlike, 0) << "pixels unlike their own perturbed_count";
            size_t differ = 0, far = 0;
            for (const Sample& s : v.samples) {
                const int want = full ? s.full : s.alternative;
                const int got = one[s.j * grid_width + s.i];
                if (got != want) ++differ;
                if (got > want + 1 || got < want - 1) ++far;
            }
            EXPECT_LE(differ * 1000, v.samples.size());
            EXPECT_EQ(far, 0u);
        }
    }
}

// The second stage alone on every view of the fixture the doubles reach:
// from the orbit's start table (which the deep views' tiny dc reach far
// into) and pass by pass in sums of two doubles, every sample's direct
// count under both tests.
TEST(DeepCounts, TheWideCountGivesTheFixturesDirectCounts) {
    for (const View& v : fixture_views()) {
        if (step_needs_floatexp(step_of(v))) continue;
        SCOPED_TRACE(v.name);
        ViewOrbit ref(v, grid_width / 2, grid_height / 2);
        ASSERT_TRUE(ref.ok);
        for (const Sample& s : v.samples) {
            const double dx = to_double(offset_of(v, s.i, grid_width / 2));
            const double dy = to_double(offset_of(v, s.j, grid_height / 2));
            EXPECT_EQ(perturbed_count_wide(ref.orbit, dx, dy, 1), s.full) << s.i << ", " << s.j;
            EXPECT_EQ(perturbed_count_wide(ref.orbit, dx, dy, 0), s.alternative) << s.i << ", " << s.j;
        }
    }
}

// --- [SECTION] boundary views --------------------------------------------------

// Frames of recorded flights (flight_views.txt, written by
// make_flight_views): pixels so near the boundary that rounding in double
// decides their counts, seed 2's at 1e-17 and 1e-20 and seed 11's beyond
// the doubles (1.6e-299 and 1.2e-478, differences in floatexp), and frames
// of seed 7's dives from places near 1e-490 and 1e-990 (1.5e-495 and
// 1.4e-995 wide, pass limits 42,062 and 84,486).  The first stage alone
// gets some of the samples wrong by more than one, and flags every sample
// it gets wrong as at risk; the frame's grid, which counts those again in
// wider differences, gives every direct count, the same on 1, 2 and every
// thread.  A test per frame, so that the deep ones run side by side.
class FlightFrames : public testing::TestWithParam<std::string> {};

// The names of the views in flight_views.txt, in its order (one name that
// no view has when the file cannot be read, so that the test says why).
std::vector<std::string> flight_frame_names() {
    std::vector<View> views;
    std::string error;
    if (!read_views(QUILLMERE_FLIGHT_VIEWS, views, error)) return {"unreadable"};
    std::vector<std::string> names;
    for (const View& v : views) names.push_back(v.name);
    return names;
}

TEST_P(FlightFrames, NearTheBoundaryMatchTheDirectCounts) {
    std::vector<View> views;
    std::string error;
    ASSERT_TRUE(read_views(QUILLMERE_FLIGHT_VIEWS, views, error)) << error;
    const auto found = std::find_if(views.begin(), views.end(), [](const View& v) { return v.name == GetParam(); });
    ASSERT_NE(found, views.end());
    const View& v = *found;
    ViewOrbit ref(v, grid_width / 2, grid_height / 2);
    ASSERT_TRUE(ref.ok);
    DeepPixelGrid grid = centred_grid(v, ref.orbit);
    const bool in_floatexp = step_needs_floatexp(step_of(v));
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full" : "alternative");
        size_t far_in_double = 0;
        for (const Sample& s : v.samples) {
            const int want = full ? s.full : s.alternative;
            const floatexp dx = offset_of(v, s.i, grid_width / 2), dy = offset_of(v, s.j, grid_height / 2);
            const EstimatedCount first =
                in_floatexp ? perturbed_count_estimated(ref.orbit, dx, dy, full)
                            : perturbed_count_estimated(ref.orbit, to_double(dx), to_double(dy), full);
            if (first.count > want + 1 || first.count < want - 1) ++far_in_double;
            if (first.count != want) {
                EXPECT_TRUE(first.at_risk) << "(" << s.i << ", " << s.j << "): " << first.count << ", directly "
                                           << want << ", estimate " << first.error;
            }
        }
        EXPECT_GT(far_in_double, 0u) << "no sample the double loop gets wrong";
        grid.full_escape_test = full;
        std::vector<int32_t> one(grid_width * grid_height, -1);
        build_deep_counts(grid, one.data(), 1);
        for (int threads : {2, deep_count_threads()}) {
            std::vector<int32_t> many(grid_width * grid_height, -1);
            build_deep_counts(grid, many.data(), threads);
            EXPECT_EQ(many, one) << threads << " threads";
        }
        size_t differ = 0, far = 0;
        for (const Sample& s : v.samples) {
            const int want = full ? s.full : s.alternative;
            const int got = one[s.j * grid_width + s.i];
            if (got != want) {
                ++differ;
                std::printf("%s (%d, %d): %d, directly %d\n", v.name.c_str(), s.i, s.j, got, want);
            }
            if (got > want + 1 || got < want - 1) ++far;
        }
        EXPECT_EQ(differ, 0u) << differ << " of " << v.samples.size() << " differ";
        EXPECT_EQ(far, 0u);
    }
}

// Views on the boundary beyond the doubles (boundary_views.txt, written by
// make_boundary_views): 1e-300 to 1e-1000 wide, differences in floatexp.
// Their first stage gets some samples wrong, and flags each of those at
// risk; counted again, every sample has its direct count, in the frame's
// grid (the pixel lanes, on 1 and every thread) and pixel by pixel in the
// scalar loop, which give the same buffer.
class BoundaryViews : public testing::TestWithParam<const char*> {};

TEST_P(BoundaryViews, MatchTheDirectCountsBeyondTheDoubles) {
    std::vector<View> views;
    std::string error;
    ASSERT_TRUE(read_views(QUILLMERE_BOUNDARY_VIEWS, views, error)) << error;
    const auto found = std::find_if(views.begin(), views.end(), [](const View& v) { return v.name == GetParam(); });
    ASSERT_NE(found, views.end());
    const View& v = *found;
    ASSERT_TRUE(step_needs_floatexp(step_of(v)));
    ViewOrbit ref(v, grid_width / 2, grid_height / 2);
    ASSERT_TRUE(ref.ok);
    DeepPixelGrid grid = centred_grid(v, ref.orbit);
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full" : "alternative");
        size_t wrong_first = 0;
        for (const Sample& s : v.samples) {
            const int want = full ? s.full : s.alternative;
            const EstimatedCount first = perturbed_count_estimated(ref.orbit, offset_of(v, s.i, grid_width / 2),
                                                                   offset_of(v, s.j, grid_height / 2), full);
            if (first.count != want) {
                ++wrong_first;
                EXPECT_TRUE(first.at_risk) << "(" << s.i << ", " << s.j << "): " << first.count << ", directly "
                                           << want << ", estimate " << first.error;
            }
        }
        EXPECT_GT(wrong_first, 0u) << "no sample the first stage gets wrong";
        grid.full_escape_test = full;
        std::vector<int32_t> one(grid_width * grid_height, -1), all(grid_width * grid_height, -1);
        build_deep_counts(grid, one.data(), 1);
        build_deep_counts(grid, all.data(), deep_count_threads());
        EXPECT_EQ(all, one) << "every thread";
        size_t differ = 0;
        for (const Sample& s : v.samples) {
            const int want = full ? s.full : s.alternative;
            const int got = one[s.j * grid_width + s.i];
            if (got != want) {
                ++differ;
                std::printf("%s (%d, %d): %d, directly %d\n", v.name.c_str(), s.i, s.j, got, want);
            }
        }
        EXPECT_EQ(differ, 0u) << differ << " of " << v.samples.size() << " samples differ";
        int unlike = 0;
        for (int j = 0; j < grid_height; ++j)
            for (int i = 0; i < grid_width; ++i)
                if (one[j * grid_width + i] !=
                    perturbed_count(ref.orbit, offset_of(v, i, grid_width / 2), offset_of(v, j, grid_height / 2), full))
                    ++unlike;
        EXPECT_EQ(unlike, 0) << "pixels unlike the scalar loop's";
    }
}

// The last tier: a pixel whose second count is at risk by its own estimate
// is counted directly at the orbit's exact centre + dc.  Over the boundary
// views and the flight frames, every sample the first stage puts at risk
// is counted again: each second count that differs from the direct count
// is at risk itself (boundary-1e-300's (252, 19) is such a sample under
// both tests, 14,098 and 14,100 against 14,063), and the second stage with
// its last tier (perturbed_count_wide) gives every direct count.
TEST(DeepCounts, TheSecondCountFlagsWhatItGetsWrongAndTheLastTierCountsIt) {
    std::vector<View> views, flights;
    std::string error;
    ASSERT_TRUE(read_views(QUILLMERE_BOUNDARY_VIEWS, views, error)) << error;
    ASSERT_TRUE(read_views(QUILLMERE_FLIGHT_VIEWS, flights, error)) << error;
    views.insert(views.end(), flights.begin(), flights.end());
    size_t wrong_second = 0, flagged_second = 0;
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        ViewOrbit ref(v, grid_width / 2, grid_height / 2);
        ASSERT_TRUE(ref.ok);
        const bool in_floatexp = step_needs_floatexp(step_of(v));
        for (const Sample& s : v.samples) {
            const floatexp dx = offset_of(v, s.i, grid_width / 2), dy = offset_of(v, s.j, grid_height / 2);
            for (int full : {1, 0}) {
                const int want = full ? s.full : s.alternative;
                const EstimatedCount first = in_floatexp
                                                 ? perturbed_count_estimated(ref.orbit, dx, dy, full)
                                                 : perturbed_count_estimated(ref.orbit, to_double(dx), to_double(dy), full);
                if (!first.at_risk) continue;
                const EstimatedCount second =
                    in_floatexp ? perturbed_count_wide_estimated(ref.orbit, dx, dy, full)
                                : perturbed_count_wide_estimated(ref.orbit, to_double(dx), to_double(dy), full);
                flagged_second += second.at_risk;
                if (second.count != want) {
                    ++wrong_second;
                    EXPECT_TRUE(second.at_risk) << "(" << s.i << ", " << s.j << ") " << (full ? "full" : "alternative")
                                                << ": " << second.count << ", directly " << want << ", estimate "
                                                << second.error;
                }
                const int last = in_floatexp ? perturbed_count_wide(ref.orbit, dx, dy, full)
                                             : perturbed_count_wide(ref.orbit, to_double(dx), to_double(dy), full);
                EXPECT_EQ(last, want) << "(" << s.i << ", " << s.j << ") " << (full ? "full" : "alternative");
            }
        }
    }
    EXPECT_GT(wrong_second, 0u) << "no sample the second count gets wrong";
    EXPECT_GE(flagged_second, wrong_second);
}

// The direct count at the orbit's exact centre + dc: samples of the fixture's
// views from 1 to 1e-1000 wide (dc from doubles to far below them), the
// direct counts of their exact points under both tests; and again after the
// same orbit object has been computed for another centre.
TEST(DeepCounts, TheDirectCountNearTheCentreIsTheDirectCountOfThePoint) {
    const std::vector<View> views = fixture_views();
    ReferenceOrbit orbit;
    for (int round = 0; round < 2; ++round) {
        for (const View& v : views) {
            SCOPED_TRACE(v.name);
            Point c;
            centre_of(v, c.re, c.im);
            ASSERT_TRUE(compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit));
            EXPECT_TRUE(mpfr_equal_p(orbit.exact_centre_re, c.re) && mpfr_equal_p(orbit.exact_centre_im, c.im));
            for (size_t n = 0; n < v.samples.size(); n += v.samples.size() / 3) {
                const Sample& s = v.samples[n];
                const floatexp dx = offset_of(v, s.i, grid_width / 2), dy = offset_of(v, s.j, grid_height / 2);
                EXPECT_EQ(direct_count_near(orbit, dx, dy, 1), s.full) << s.i << ", " << s.j;
                EXPECT_EQ(direct_count_near(orbit, dx, dy, 0), s.alternative) << s.i << ", " << s.j;
            }
        }
    }
}

// Every frame of flight_views.txt, by name.
INSTANTIATE_TEST_SUITE_P(DeepCounts, FlightFrames, testing::ValuesIn(flight_frame_names()),
                         [](const testing::TestParamInfo<std::string>& view) {
                             std::string name = view.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(DeepCounts, BoundaryViews,
                         testing::Values("boundary-1e-300", "boundary-1e-500", "boundary-1e-1000"),
                         [](const testing::TestParamInfo<const char*>& view) {
                             std::string name = view.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
