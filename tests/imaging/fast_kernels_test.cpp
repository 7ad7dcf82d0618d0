// The fast frame builders against the scalar ones: for every view of the
// table, every vector path this CPU runs and 1, 2, 3 and 7 threads, the two
// builders must leave all four buffers identical, byte for byte, to the ones
// the scalar loops leave.  Buffers are filled with a pattern beforehand, so a
// pixel the fast loop forgets, or one it writes past the image, shows too.
//
// [SECTION] scenes: the views the kernels are compared on
// [SECTION] comparison: frames built by each kernel and path, compared buffer by buffer
// [SECTION] builders: the fast builders against the scalar ones: views, schemes, remembered pictures, one hand-out
// [SECTION] orbits: the lane table's orbits that come back, turn NaN or settle on cycles
// [SECTION] paths: the table of vector paths: which run, and which take the deep lanes
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "tests/support/picture_memo.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float float_max = std::numeric_limits<float>::max();
constexpr std::size_t buffer_pixels = 320 * 240;

// --- [SECTION] scenes ----------------------------------------------------------

float steps_above(float v, int steps) {
    for (int s = 0; s < steps; ++s) v = std::nextafter(v, inf);
    return v;
}

struct Scene {
    const char* name;
    ViewRect rect;  // x_max, x_min, y_max, y_min
    int width;
    int height;
    int full_escape_test;
    int colour_scheme;
    double pixel_dx;  // 0: from the edges, as the reset computes it; else a step
    double pixel_dy;  // left over from another view, as the builders may find
};

void PrintTo(const Scene& s, std::ostream* out) { *out << s.name; }

// Small odd sizes leave partial vector blocks at the end of every row.
const Scene scenes[] = {
    {"home_full", home_view, 320, 240, 1, 0, 0, 0},
    {"home_real_part", home_view, 320, 240, 0, 1, 0, 0},
    {"shallow_boundary", {-0.5f, -1.0f, 0.3f, -0.1f}, 61, 29, 1, 2, 0, 0},
    {"shallow_boundary_real_part", {-0.5f, -1.0f, 0.3f, -0.1f}, 61, 29, 0, 3, 0, 0},
    {"deep_boundary", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}, 320, 240, 1, 4, 0, 0},
    {"deep_boundary_real_part", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}, 67, 31, 0, 5, 0, 0},
    {"deeper_than_float", {-0.7436437f, -0.7436441f, 0.1318261f, 0.1318258f}, 53, 17, 1, 1, 0, 0},
    {"all_inside", {-0.2f, -0.4f, 0.1f, -0.1f}, 97, 41, 1, 0, 0, 0},
    {"all_inside_real_part", {-0.2f, -0.4f, 0.1f, -0.1f}, 41, 13, 0, 2, 0, 0},
    {"edges_three_float_steps_apart", {steps_above(0.3f, 3), 0.3f, steps_above(0.01f, 2), 0.01f}, 37, 11, 1, 3, 0, 0},
    {"edges_one_float_step_apart", {steps_above(-0.75f, 1), -0.75f, steps_above(0.1f, 1), 0.1f}, 19, 7, 0, 4, 0, 0},
    {"huge_edges", {3e38f, -3e38f, 3e38f, -3e38f}, 33, 9, 1, 5, 0, 0},
    {"huge_edges_real_part", {3e38f, -3e38f, 3e38f, -3e38f}, 33, 9, 0, 0, 0, 0},
    {"largest_float_edges", {float_max, -float_max, float_max, -float_max}, 23, 5, 0, 1, 0, 0},
    {"infinite_edges", {inf, -inf, inf, -inf}, 21, 5, 1, 2, 0, 0},
    {"infinite_right_edge", {inf, 0.0f, 1.0f, -1.0f}, 21, 5, 0, 3, 0, 0},
    {"infinite_left_edge", {1.0f, -inf, 1.0f, -1.0f}, 21, 5, 1, 4, 0, 0},
    {"infinite_top_edge", {1.0f, -1.0f, inf, -1.0f}, 21, 5, 0, 5, 0, 0},
    {"nan_left_edge", {1.0f, nan, 1.0f, -1.0f}, 21, 5, 1, 0, 0, 0},
    {"nan_bottom_edge", {1.0f, -1.0f, 1.0f, nan}, 21, 5, 0, 1, 0, 0},
    {"julia_rabbit", {1.377f, -1.623f, 2.245f, -0.755f}, 71, 37, 1, 2, 0, 0},
    {"julia_near_the_cusp", {1.785f, -1.215f, 1.51f, -1.49f}, 71, 37, 0, 3, 0, 0},
    {"julia_dust", {1.76f, -1.24f, 1.5f, -1.5f}, 71, 37, 1, 4, 0, 0},
    {"julia_at_minus_two", {-1.5f, -2.5f, 0.5f, -0.5f}, 71, 37, 1, 5, 0, 0},
    {"julia_siegel_disc", {1.1f, -2.7f, 1.556f, -1.244f}, 71, 37, 0, 0, 0, 0},
    {"julia_nan_parameter", {nan, -1.0f, 1.0f, -1.0f}, 21, 5, 1, 2, 2.0 / 21, 2.0 / 5},
    // Orbits that settle on a cycle, after a few passes or after many, of
    // period 1, 2 and 3, and that the fast loops may stop early.
    {"period_two_bulb", {-0.8f, -1.2f, 0.2f, -0.2f}, 61, 29, 1, 0, 0, 0},
    {"period_two_bulb_real_part", {-0.8f, -1.2f, 0.2f, -0.2f}, 61, 29, 0, 1, 0, 0},
    {"period_three_bulb", {-0.02f, -0.24f, 0.85f, 0.65f}, 61, 29, 1, 2, 0, 0},
    {"cardioid_cusp", {0.26f, 0.24f, 0.01f, -0.01f}, 61, 29, 1, 3, 0, 0},
    {"pinch_at_minus_three_quarters", {-0.74f, -0.76f, 0.01f, -0.01f}, 61, 29, 0, 4, 0, 0},
    {"julia_period_two_off_the_axis", {0.45f, -2.55f, 1.62f, -1.38f}, 61, 29, 1, 5, 0, 0},
    // c = (-0.4, -0): on the row y = 0 the orbit settles on the negative
    // fixed point with y flipping between +0 and -0 at every pass.
    {"julia_at_negative_zero", {0.8f, -1.6f, -0.0f, -0.0f}, 21, 7, 1, 1, 2.4 / 21, 0.1},
    {"stale_pixel_steps", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}, 45, 15, 1, 3, 0.03125, 1.0 / 30},
};

void set_scene(const Scene& s) {
    restore_start_values_for_testing();
    reset_view();
    view.current_view = s.rect;
    view.image_width = s.width;
    view.image_height = s.height;
    view.pixel_dx = s.pixel_dx != 0 ? s.pixel_dx : (double(s.rect.x_max) - double(s.rect.x_min)) / s.width;
    view.pixel_dy = s.pixel_dy != 0 ? s.pixel_dy : (double(s.rect.y_max) - double(s.rect.y_min)) / s.height;
    view.full_escape_test = s.full_escape_test;
    view.colour_scheme = s.colour_scheme;
}

// --- [SECTION] comparison ------------------------------------------------------

struct Frames {
    std::vector<int16_t> frame_counts, frame_rgb, julia_counts, julia_rgb;
};

void fill_pattern(int16_t* p, std::size_t values) {
    for (std::size_t i = 0; i < values; ++i) p[i] = int16_t(0x5a5a ^ int(i & 0xff));
}

std::vector<int16_t> copy_of(const int16_t* p, std::size_t values) { return std::vector<int16_t>(p, p + values); }

enum class Builds { one_by_one, as_the_sequence };

// Both builders, one after the other, or as the frame sequence runs them in
// Julia mode (with the fast kernel, both images in one hand-out of rows).
Frames frames_built_by(FrameKernel kernel, int threads, Builds builds = Builds::one_by_one) {
    fill_pattern(view.frame_counts, buffer_pixels);
    fill_pattern(view.julia_counts, buffer_pixels);
    fill_pattern(view.frame_rgb, buffer_pixels * 3);
    fill_pattern(view.julia_rgb, buffer_pixels * 3);
    select_frame_kernel(kernel, threads);
    if (builds == Builds::as_the_sequence) {
        const int julia_mode = view.julia_mode;
        view.julia_mode = 1;
        build_frames();
        view.julia_mode = julia_mode;
    } else {
        build_mandelbrot_frame();
        build_julia_frame();
    }
    select_frame_kernel(FrameKernel::fast, 0);
    return {copy_of(view.frame_counts, buffer_pixels), copy_of(view.frame_rgb, buffer_pixels * 3),
            copy_of(view.julia_counts, buffer_pixels), copy_of(view.julia_rgb, buffer_pixels * 3)};
}

// "" when equal byte for byte, else where they first differ.
std::string first_difference(const char* buffer, const std::vector<int16_t>& scalar,
                             const std::vector<int16_t>& fast) {
    if (std::memcmp(scalar.data(), fast.data(), scalar.size() * sizeof(int16_t)) == 0) return "";
    std::size_t i = 0;
    while (scalar[i] == fast[i]) ++i;
    return std::string(buffer) + "[" + std::to_string(i) + "]: scalar " + std::to_string(scalar[i]) + ", fast " +
           std::to_string(fast[i]);
}

void expect_identical(const Frames& scalar, const Frames& fast, const std::string& label) {
    EXPECT_EQ(first_difference("frame_counts", scalar.frame_counts, fast.frame_counts), "") << label;
    EXPECT_EQ(first_difference("frame_rgb", scalar.frame_rgb, fast.frame_rgb), "") << label;
    EXPECT_EQ(first_difference("julia_counts", scalar.julia_counts, fast.julia_counts), "") << label;
    EXPECT_EQ(first_difference("julia_rgb", scalar.julia_rgb, fast.julia_rgb), "") << label;
}

std::vector<SimdPath> runnable_paths() {
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::none, SimdPath::sse2, SimdPath::avx2}) {
        if (use_simd_path(p)) paths.push_back(p);
    }
    use_simd_path(widest_simd_path());
    return paths;
}

// Every path and thread count against the scalar builders on the current view.
void expect_fast_matches_scalar(const std::string& label) {
    const Frames scalar = frames_built_by(FrameKernel::scalar, 1);
    for (SimdPath path : runnable_paths()) {
        ASSERT_TRUE(use_simd_path(path));
        for (int threads : {1, 2, 3, 7}) {
            const std::string run = label + ", " + simd_path_name(path) + ", " + std::to_string(threads) + " threads";
            expect_identical(scalar, frames_built_by(FrameKernel::fast, threads), run);
            expect_identical(scalar, frames_built_by(FrameKernel::fast, threads, Builds::as_the_sequence),
                             run + ", one hand-out");
        }
    }
    use_simd_path(widest_simd_path());
}

// --- [SECTION] builders --------------------------------------------------------

class FastBuilders : public ::testing::TestWithParam<Scene> {};

TEST_P(FastBuilders, GiveTheScalarBuffers) {
    set_scene(GetParam());
    expect_fast_matches_scalar(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Views, FastBuilders, ::testing::ValuesIn(scenes),
                         [](const ::testing::TestParamInfo<Scene>& p) { return std::string(p.param.name); });

TEST(FastBuilders, GiveTheScalarColoursInEveryScheme) {
    for (const Scene& s : {scenes[1], scenes[3], scenes[20]}) {
        for (int scheme = 0; scheme < 6; ++scheme) {
            set_scene(s);
            view.colour_scheme = scheme;
            view.image_width = 61;  // the colours need no more pixels than this
            view.image_height = 29;
            expect_fast_matches_scalar(std::string(s.name) + ", scheme " + std::to_string(scheme));
        }
    }
}

// A picture built again from the same inputs comes from the kept ones,
// coloured under the scheme of the day: every buffer as a fresh build.  Each
// view goes through twice in each of two schemes, with fewer places than
// pictures, so that pictures are recalled, recoloured and pushed out.
TEST(FastBuilders, RememberedPicturesGiveTheScalarBuffers) {
    ASSERT_TRUE(remember_pictures(3));
    for (const Scene& s : scenes) {
        for (int scheme : {s.colour_scheme, (s.colour_scheme + 1) % 6}) {
            set_scene(s);
            view.colour_scheme = scheme;
            const Frames scalar = frames_built_by(FrameKernel::scalar, 1);
            for (int run = 0; run < 2; ++run)
                expect_identical(scalar, frames_built_by(FrameKernel::fast, 2, Builds::as_the_sequence),
                                 std::string(s.name) + ", scheme " + std::to_string(scheme) + ", build " +
                                     std::to_string(run + 1));
        }
    }
    // Three builds of four recall both images of a view (its first build
    // keeps them): six of every eight pictures.  A few more come from the
    // view before, where two views differ only in the escape test, which
    // the Julia image does not use.
    EXPECT_GE(pictures_recalled(), 6 * long(std::size(scenes)));
    EXPECT_LE(pictures_recalled(), 7 * long(std::size(scenes)));
    EXPECT_TRUE(remember_pictures(0));
    EXPECT_EQ(pictures_recalled(), 0);
}

// In one hand-out the marker still goes onto the finished Mandelbrot frame,
// the requests are carried out before either image is built, and the Julia
// image takes the pixel steps the marker stores.  Away from the home view
// those differ from the steps the Mandelbrot image used (the autopilot's,
// taken from the spans as floats, or any left over).
TEST(FastBuilders, OneHandOutAppliesTheRequestsFirstAndDrawsTheMarkerLast) {
    // A view a few glide steps from home, with the steps the autopilot took
    // from the spans (as floats) of the view before the glide step.
    const ViewRect before = {4.40721512f, -4.30916023f, 3.48179579f, -3.49130416f};
    Scene spans = {"glide", {4.22904205f, -4.10151482f, 3.32603931f, -3.33840561f}, 320, 240, 1, 0, 0, 0};
    spans.pixel_dx = double(before.x_max - before.x_min) / spans.width;
    spans.pixel_dy = double(before.y_max - before.y_min) / spans.height;
    const Scene& stale = scenes[sizeof scenes / sizeof scenes[0] - 1];
    const struct {
        const char* name;
        Scene scene;
        int marker_on;       // before the requests
        int marker_request;  // flips it
    } cases[] = {
        {"home, marker asked for", scenes[0], 0, 1},
        {"a glide step on, marker asked for", spans, 0, 1},
        {"a glide step on, marker on", spans, 1, 0},
        {"a glide step on, marker asked off", spans, 1, 1},
        {"away, steps left over, marker on", stale, 1, 0},
        {"away, steps left over, marker off", stale, 0, 0},
    };
    for (const auto& c : cases) {
        const auto with_requests = [&c] {
            set_scene(c.scene);
            view.show_target_marker = c.marker_on;
            view.marker_toggle_request = c.marker_request;
            view.next_scheme_request = 1;
            view.escape_test_toggle_request = 1;
        };
        with_requests();
        const int scheme = view.colour_scheme == 5 ? 0 : view.colour_scheme + 1;
        const int escape_test = view.full_escape_test == 0 ? 1 : 0;
        const Frames scalar = frames_built_by(FrameKernel::scalar, 1);
        const double dx = view.pixel_dx, dy = view.pixel_dy;
        for (int threads : {1, 3}) {
            with_requests();
            expect_identical(scalar, frames_built_by(FrameKernel::fast, threads, Builds::as_the_sequence),
                             std::string(c.name) + ", " + std::to_string(threads) + " threads");
            EXPECT_EQ(view.colour_scheme, scheme) << c.name;
            EXPECT_EQ(view.full_escape_test, escape_test) << c.name;
            EXPECT_EQ(view.show_target_marker, c.marker_on ^ c.marker_request) << c.name;
            EXPECT_EQ(view.pixel_dx, dx) << c.name;
            EXPECT_EQ(view.pixel_dy, dy) << c.name;
        }
    }
    set_scene(scenes[0]);
    view.marker_toggle_request = 1;
    frames_built_by(FrameKernel::fast, 3, Builds::as_the_sequence);
    EXPECT_EQ(view.frame_rgb[3 * (120 * 320 + 160)], 255);  // the marker's blue
}

// --- [SECTION] orbits ----------------------------------------------------------

// What the orbit of one pixel does past the pass where its test first fails,
// and whether one that never fails has settled on a cycle.
struct OrbitFacts {
    bool comes_back = false;  // the test passes again at a later pass
    bool ends_on_nan = false;  // the first failing test read a NaN
    std::set<int> periods;  // of the cycles orbits are on after 256 passes
    bool signed_zero_cycle = false;  // one meets its earlier point only up to the sign of a zero
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The escape loop run for all 256 passes whatever the test says; only to
// show that the table holds the orbits a non-sticky mask or an ordered-only
// comparison would get wrong.
OrbitFacts orbit_facts(PixelLoopMode mode, double px, double py, double cr, double ci) {
    const bool julia = mode == PixelLoopMode::julia;
    const bool real_part = mode == PixelLoopMode::mandelbrot_alternative;
    double x = julia ? px : 0.0, y = julia ? py : 0.0;
    const double ax = julia ? cr : px, ay = julia ? ci : py;
    double xx = 0.0, yy = 0.0;
    bool failed = false;
    OrbitFacts facts;
    std::vector<double> xs, ys;
    for (int n = 0; n < 256; ++n) {
        const double tested = real_part ? x : xx + yy;
        const bool passes = tested < (real_part ? 2.0 : 4.0);
        if (passes && failed) facts.comes_back = true;
        if (!passes && !failed) facts.ends_on_nan = std::isnan(tested);
        failed = failed || !passes;
        const double xr = real_part ? x : double(float(x));
        xx = x * x;
        yy = y * y;
        const double next_x = (double(float(xx)) - double(float(yy))) + ax;
        y = (2.0 * xr) * y + ay;
        x = next_x;
        xs.push_back(x);
        ys.push_back(y);
    }
    for (int p = 1; p <= 128 && !failed; ++p) {
        const double x0 = xs[255 - p], y0 = ys[255 - p];
        if (x == x0 && y == y0) {
            facts.periods.insert(p);
            facts.signed_zero_cycle = !same_bits(x, x0) || !same_bits(y, y0);
            break;
        }
    }
    return facts;
}

OrbitFacts scene_facts(const Scene& s, PixelLoopMode mode) {
    set_scene(s);
    const float cr = julia_parameter_re(s.rect), ci = julia_parameter_im(s.rect);
    OrbitFacts any;
    for (int j = 0; j < s.height; ++j) {
        for (int i = 0; i < s.width; ++i) {
            const double px = float(double(i) * view.pixel_dx + double(s.rect.x_min));
            const double py = float(double(j) * view.pixel_dy + double(s.rect.y_min));
            const OrbitFacts f = orbit_facts(mode, px, py, cr, ci);
            any.comes_back = any.comes_back || f.comes_back;
            any.ends_on_nan = any.ends_on_nan || (f.ends_on_nan && std::isfinite(px) && std::isfinite(py));
            any.periods.insert(f.periods.begin(), f.periods.end());
            any.signed_zero_cycle = any.signed_zero_cycle || f.signed_zero_cycle;
        }
    }
    return any;
}

TEST(FastBuilders, TableHoldsOrbitsThatComeBackBelowTheBoundAndTurnNanMidOrbit) {
    EXPECT_TRUE(scene_facts(scenes[1], PixelLoopMode::mandelbrot_alternative).comes_back);
    EXPECT_TRUE(scene_facts(scenes[3], PixelLoopMode::mandelbrot_alternative).comes_back);
    EXPECT_TRUE(scene_facts(scenes[12], PixelLoopMode::mandelbrot_alternative).ends_on_nan);
    EXPECT_TRUE(scene_facts(scenes[25], PixelLoopMode::julia).ends_on_nan);
}

const Scene& scene_named(const std::string& name) {
    for (const Scene& s : scenes) {
        if (name == s.name) return s;
    }
    ADD_FAILURE() << "no scene " << name;
    return scenes[0];
}

// The fast loops stop a lane whose orbit has come back to an earlier point,
// looking after every fourth pass.  The table must hold such orbits: on the
// attracting cycle of their bulb or on a cycle of the rounding some multiple
// of it long, of periods four does not divide, and one that is back only up
// to the sign of a zero.
TEST(FastBuilders, TableHoldsOrbitsThatSettleOnCycles) {
    const struct {
        const char* scene;
        PixelLoopMode mode;
        int bulb_period;
        bool signed_zero_cycle;
    } cases[] = {
        {"all_inside", PixelLoopMode::mandelbrot_full, 1, false},
        {"period_two_bulb", PixelLoopMode::mandelbrot_full, 2, false},
        {"period_two_bulb_real_part", PixelLoopMode::mandelbrot_alternative, 2, false},
        {"period_three_bulb", PixelLoopMode::mandelbrot_full, 3, false},
        {"julia_period_two_off_the_axis", PixelLoopMode::julia, 2, false},
        {"julia_at_negative_zero", PixelLoopMode::julia, 1, true},
    };
    std::set<int> all_periods;
    for (const auto& c : cases) {
        const OrbitFacts f = scene_facts(scene_named(c.scene), c.mode);
        EXPECT_TRUE(std::any_of(f.periods.begin(), f.periods.end(), [&](int p) { return p % c.bulb_period == 0; }))
            << c.scene << ": periods " << ::testing::PrintToString(f.periods);
        EXPECT_EQ(f.signed_zero_cycle, c.signed_zero_cycle) << c.scene;
        all_periods.insert(f.periods.begin(), f.periods.end());
    }
    for (int p : {1, 2, 3}) EXPECT_EQ(all_periods.count(p), 1u) << p;
    EXPECT_TRUE(std::any_of(all_periods.begin(), all_periods.end(), [](int p) { return p > 4 && p % 4 != 0; }))
        << ::testing::PrintToString(all_periods);
}

// --- [SECTION] paths -----------------------------------------------------------

// The one table of vector paths: a path runs where the build and the CPU
// have it, and so does every narrower path of the same build (x86-64 and
// WebAssembly each know only their own); a path that does not run is
// refused and leaves the path in use as it was.  The deep pixel lanes take
// AVX2's vector rounds on avx2, AVX-512's on avx512 and WebAssembly SIMD's on
// wasm128, and none on sse2 and none.
TEST(VectorPaths, NarrowerPathsRunAndEachTakesItsOwnDeepLanes) {
    struct Case {
        SimdPath path;
        const char* name;
        int width;  // order: wider paths of one build have larger numbers
        bool x86;
        DeepLanes deep_lanes;
    };
    const Case cases[] = {
        {SimdPath::none, "none", 0, true, DeepLanes::none},
        {SimdPath::sse2, "sse2", 1, true, DeepLanes::none},
        {SimdPath::avx2, "avx2", 2, true, DeepLanes::avx2},
        {SimdPath::avx512, "avx512", 3, true, DeepLanes::avx512},
        {SimdPath::wasm128, "wasm128", 1, false, DeepLanes::wasm128},
    };
    const SimdPath widest = widest_simd_path();
    const Case* top = nullptr;
    for (const Case& c : cases)
        if (c.path == widest) top = &c;
    ASSERT_NE(top, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(simd_path_name(c.path), c.name);
        const bool runs = c.path == SimdPath::none || (c.x86 == top->x86 && c.width <= top->width);
        ASSERT_TRUE(use_simd_path(SimdPath::none));
        EXPECT_EQ(use_simd_path(c.path), runs);
        EXPECT_EQ(simd_path_in_use(), runs ? c.path : SimdPath::none);
        EXPECT_EQ(deep_lanes_in_use(), runs ? c.deep_lanes : DeepLanes::none);
    }
    use_simd_path(widest);
}

}  // namespace
