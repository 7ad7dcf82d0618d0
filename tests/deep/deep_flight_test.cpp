// Deep mode flown through the host (the offscreen backend, the window
// procedure and frame cycle with the deep operations installed): the
// trace's exact grid gives every pixel's count by direct iteration, the
// folding of counts, the orbit taken up a fixed number of frames after its
// target was chosen and the old one given back, and a refused orbit sending
// the autopilot home instead of failing.
//
// [SECTION] fixture: the deep flight fixture and the trace's pixel check
// [SECTION] frames: every pixel's point in the trace, the marker, folding
// [SECTION] orbits: new targets' orbits, refused orbits, failed searches
// [SECTION] targets and moves: boundary targets below the doubles, manual moves and drags at depth
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/deep_autopilot.h"
#include "host/deep_mode.h"
#include "host/frame_cycle.h"
#include "imaging/deep/deep_frame.h"
#include "imaging/deep/deep_view.h"
#include "imaging/deep/direct_count.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_kernels.h"
#include "imaging/target_marker.h"
#include "imaging/view_state.h"
#include "interaction/navigation.h"
#include "interaction/number_type.h"
#include "platform/offscreen.h"
#include "platform/platform.h"
#include "tests/deep/deep_views.h"

namespace {

// --- [SECTION] fixture ---------------------------------------------------------

// The value of a string key of the trace's deep object.
std::string trace_string(const std::string& object, const std::string& key) {
    const std::string opening = "\"" + key + "\":\"";
    const size_t at = object.find(opening);
    if (at == std::string::npos) return "";
    const size_t from = at + opening.size();
    return object.substr(from, object.find('"', from) - from);
}

struct DeepFlight : ::testing::Test {
    WindowHandle window = nullptr;

    void SetUp() override {
        select_frame_kernel(FrameKernel::fast, 2);
        use_fixed_seed(7);
        std::string why;
        ASSERT_TRUE(enter_deep_mode("1e-10000", why)) << why;
        offscreen_reset(OffscreenConfig());
        window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        fail_deep_orbits_for_testing(false);
        if (window) platform_close_window(window);
        leave_deep_mode();
        use_clock_seed();
    }
    void fly(int frames) {
        for (int i = 0; i < frames; ++i) run_frame(window);
    }
};

// From the trace's decimals alone, in MPFR: pixel (i, j) at
// (x_min + i pixel_dx, y_min + j pixel_dy), iterated directly, gives the raw
// count the frame holds, for a lattice of `step` pixels.  Returns how many.
int check_pixels_against_the_trace(int step, const char* when) {
    const DeepView& d = *deep_view();
    const std::string object = deep_trace_object();
    const mpfr_prec_t bits = d.precision + 256;
    mpfr_t x_min, y_min, dx, dy, px, py;
    for (mpfr_ptr v : {&x_min[0], &y_min[0], &dx[0], &dy[0], &px[0], &py[0]}) mpfr_init2(v, bits * 2 + 64);
    // Exact: every decimal of the trace is a binary number these bits hold.
    EXPECT_EQ(mpfr_set_str(x_min, trace_string(object, "x_min").c_str(), 10, MPFR_RNDN), 0);
    EXPECT_EQ(mpfr_set_str(y_min, trace_string(object, "y_min").c_str(), 10, MPFR_RNDN), 0);
    EXPECT_EQ(mpfr_set_str(dx, trace_string(object, "pixel_dx").c_str(), 10, MPFR_RNDN), 0);
    EXPECT_EQ(mpfr_set_str(dy, trace_string(object, "pixel_dy").c_str(), 10, MPFR_RNDN), 0);
    int width = 0, height = 0;
    const int32_t* raw = deep_frame_raw_counts(false, width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    int checked = 0;
    for (int j = 3; j < height; j += step) {
        for (int i = 5; i < width; i += step + 4) {
            mpfr_mul_si(px, dx, i, MPFR_RNDN);
            mpfr_add(px, px, x_min, MPFR_RNDN);
            mpfr_mul_si(py, dy, j, MPFR_RNDN);
            mpfr_add(py, py, y_min, MPFR_RNDN);
            EXPECT_EQ(raw[j * width + i], direct_count(px, py, d.pass_limit, view.full_escape_test, bits))
                << "pixel " << i << ", " << j << " " << when;
            ++checked;
        }
    }
    mpfr_clears(x_min, y_min, dx, dy, px, py, static_cast<mpfr_ptr>(nullptr));
    return checked;
}

// --- [SECTION] frames ----------------------------------------------------------

TEST_F(DeepFlight, TheTraceGivesEveryPixelsPointExactly) {
    fly(40);
    EXPECT_GT(check_pixels_against_the_trace(37, "after 40 frames"), 40);
    fly(260);
    EXPECT_GT(check_pixels_against_the_trace(37, "after 300 frames"), 40);
}

// The search's numbers from the autopilot's own source and a hit on the real
// axis that counts as no hit are rules of both autopilots:
// tests/deep/autopilot_rules_test.cpp holds them, a row per kind of numbers.

// The marker's drawing is the float marker's: at the home view, whose deep
// grid has the float view's columns (x_min -5, step 1/32 exactly) and rows
// within a rounding of the step's 32 bits, targets and stacked targets set
// at the middle of their pixels mark the blocks of frame_rgb and the K x K
// blocks of the detail picture that the float marker marks over the same
// unmarked frame, byte for byte (at the edges and outside the image too).
TEST_F(DeepFlight, TheMarkerMarksTheBlocksTheFloatMarkerMarks) {
    DeepView& d = *deep_view();
    ASSERT_EQ(set_detail_scale(2), 2);
    detail.on_hold = 0;
    auto around_pixel = [](double column, double row) {
        const float x = float(-5.0 + (column + 0.5) / 32.0), y = float(4.0 - (row + 0.5) / 30.0);
        return ViewRect{x + 0.125f, x - 0.125f, y + 0.125f, y - 0.125f};
    };
    view.current_view = home_view;
    d.current = deep_rect_of(home_view);
    const ViewRect targets[] = {around_pixel(100, 60), around_pixel(0, 119), around_pixel(319, 239),
                                around_pixel(-1, 10), around_pixel(400, 10)};
    view.target_view = targets[0];
    d.target = deep_rect_of(targets[0]);
    view.target_stack_depth = 4;
    for (int i = 0; i < 4; ++i) {
        view.target_stack[i] = targets[i + 1];
        d.stack[i] = deep_rect_of(targets[i + 1]);
    }
    const size_t pixels = size_t(view.image_width) * size_t(view.image_height);
    const size_t samples = size_t(detail.width) * size_t(detail.height);
    view.show_target_marker = 0;
    build_deep_frames(false);
    const std::vector<int16_t> unmarked_rgb(view.frame_rgb, view.frame_rgb + pixels * 3);
    const std::vector<uint32_t> unmarked_detail(detail.pixels, detail.pixels + samples);
    view.show_target_marker = 1;
    build_deep_frames(false);
    const std::vector<int16_t> deep_rgb(view.frame_rgb, view.frame_rgb + pixels * 3);
    const std::vector<uint32_t> deep_detail(detail.pixels, detail.pixels + samples);
    EXPECT_NE(deep_rgb, unmarked_rgb);  // the marker is drawn

    std::copy(unmarked_rgb.begin(), unmarked_rgb.end(), view.frame_rgb);
    std::copy(unmarked_detail.begin(), unmarked_detail.end(), detail.pixels);
    draw_target_marker_into(detail);
    EXPECT_EQ(deep_rgb, std::vector<int16_t>(view.frame_rgb, view.frame_rgb + pixels * 3));
    EXPECT_EQ(deep_detail, std::vector<uint32_t>(detail.pixels, detail.pixels + samples));
    set_detail_scale(0);
}

// Raw counts fold into the schemes' range: the limit to 256, the rest
// cycling from 1 at the frame's least count, below it as above it.
TEST_F(DeepFlight, CountsFoldIntoTheSchemesRange) {
    DeepView& d = *deep_view();
    d.least_count = 1000;
    d.pass_limit = 5000;
    const struct {
        int32_t raw;
        int folded;
    } cases[] = {{1000, 1}, {1048, 49}, {1094, 95}, {1254, 255}, {1255, 1}, {1303, 49}, {4999, 1 + 3999 % 255},
                 {5000, 256}, {6000, 256},
                 // Below the least count (a detail sample past the frame's last
                 // pixel), on the same bands: never 0, never negative.
                 {999, 255}, {746, 2}, {745, 1}, {744, 255}, {1, 1 + (1 - 1000 + 4 * 255) % 255},
                 {0, 1 + (0 - 1000 + 4 * 255) % 255}, {-5, 1 + (-5 - 1000 + 4 * 255) % 255}};
    for (const auto& c : cases) EXPECT_EQ(deep_folded_count(c.raw), c.folded) << c.raw;
}

// --- [SECTION] orbits ----------------------------------------------------------

// A target's orbit is started when the target is chosen and taken up
// exactly orbit_switch_frames steps later, and the old one is given back:
// never more than two orbits exist, however long the flight.
TEST_F(DeepFlight, TheOrbitOfANewTargetIsTakenUpAFixedNumberOfFramesLater) {
    DeepView& d = *deep_view();
    int switches = 0;
    for (int frame = 0; frame < 400 && switches < 3; ++frame) {
        const DeepOrbit* before = d.orbit;
        run_frame(window);
        ASSERT_LE(deep_orbits_alive(), 2);
        if (d.steps_until_switch == orbit_switch_frames) {
            ASSERT_NE(d.next_orbit, nullptr);
            const DeepOrbit* waiting = d.next_orbit;
            for (int k = 1; k < orbit_switch_frames; ++k) {
                run_frame(window);
                ASSERT_EQ(d.orbit, before) << "taken up early, at step " << k;
                ASSERT_EQ(d.next_orbit, waiting);
            }
            run_frame(window);
            EXPECT_EQ(d.orbit, waiting);
            EXPECT_EQ(d.next_orbit, nullptr);
            EXPECT_EQ(deep_orbits_alive(), 1);
            ++switches;
        }
    }
    EXPECT_EQ(switches, 3);
}

// An orbit whose memory is refused: one line, the autopilot goes home with
// the home orbit, and the flight goes on.
TEST_F(DeepFlight, ARefusedOrbitSendsTheAutopilotHome) {
    DeepView& d = *deep_view();
    fly(120);
    while (d.steps_until_switch != 0) run_frame(window);
    fail_deep_orbits_for_testing(true);
    testing::internal::CaptureStderr();
    while (d.steps_until_switch == 0) run_frame(window);  // the next target is chosen
    while (d.steps_until_switch != 0) run_frame(window);
    const std::string said = testing::internal::GetCapturedStderr();
    fail_deep_orbits_for_testing(false);
    EXPECT_NE(said.find("no memory for the reference orbit"), std::string::npos) << said;
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.target_view.x_max, home_view.x_max);
    EXPECT_EQ(view.target_view.y_min, home_view.y_min);
    ASSERT_NE(d.orbit, nullptr);
    EXPECT_TRUE(d.orbit->ok);
    fly(60);  // the flight goes on from home
}

// Wherever an orbit's memory is refused, one line says so and the frames go
// on with an orbit that was had: the next target's (the autopilot goes
// home), the home orbit as well (the old orbit stays), the view's after Esc
// in manual mode (the old one stays).  The refusal then lasts for 20 more
// frames: never more than two orbits, never a frame without one.
TEST_F(DeepFlight, ARefusedOrbitSaysSoInOneLineAndTheFlightGoesOn) {
    DeepView& d = *deep_view();
    const struct {
        const char* name;
        bool home_refused_too;
        bool manual_escape;
        const char* line;
    } cases[] = {
        {"the next target's", false, false, "no memory for the reference orbit of the target; going home"},
        {"the target's and home's", true, false, "no memory for the reference orbit of the target; going home"},
        {"the view's after Esc", false, true, "no memory for the reference orbit of the view; the old one stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.autopilot_on = 1;
        fly(5);
        while (d.steps_until_switch != 0) run_frame(window);
        const DeepOrbit* before = d.orbit;
        testing::internal::CaptureStderr();
        if (c.manual_escape) {
            view.autopilot_on = 0;
            fail_deep_orbits_for_testing(true);
            offscreen_post(WM_KEYDOWN, VK_ESCAPE, 0);
            Message m{};
            ASSERT_TRUE(platform_get_message(m));
            platform_dispatch_message(m);
            EXPECT_EQ(d.orbit, before);
        } else {
            fail_deep_orbits_for_testing(true);
            while (d.steps_until_switch == 0) run_frame(window);  // the next target is chosen
            if (!c.home_refused_too) fail_deep_orbits_for_testing(false);
            while (d.steps_until_switch != 0) run_frame(window);
            EXPECT_EQ(view.target_stack_depth, 0);
            EXPECT_EQ(view.target_view.x_max, home_view.x_max);
            if (c.home_refused_too) {
                EXPECT_EQ(d.orbit, before);
            }
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, std::string("quillmere: ") + c.line + "\n");
        ASSERT_NE(d.orbit, nullptr);
        EXPECT_TRUE(d.orbit->ok);
        fail_deep_orbits_for_testing(true);
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 20; ++frame) {
            run_frame(window);
            ASSERT_LE(deep_orbits_alive(), 2);
            ASSERT_NE(d.orbit, nullptr);
            ASSERT_TRUE(d.orbit->ok);
        }
        testing::internal::GetCapturedStderr();
        fail_deep_orbits_for_testing(false);
        go_home();
        while (d.steps_until_switch != 0) run_frame(window);
    }
}

// Deep mode whose home orbit is refused does not start: the reason, and
// nothing installed.
TEST_F(DeepFlight, ARefusedHomeOrbitKeepsDeepModeFromStarting) {
    platform_close_window(window);
    window = nullptr;
    leave_deep_mode();
    fail_deep_orbits_for_testing(true);
    std::string why;
    EXPECT_FALSE(enter_deep_mode("1e-10000", why));
    EXPECT_EQ(why, "out of memory: cannot allocate the home view's reference orbit");
    EXPECT_EQ(deep_view(), nullptr);
    EXPECT_EQ(&number_type(), &float_numbers());
    EXPECT_EQ(deep_orbits_alive(), 0);
    fail_deep_orbits_for_testing(false);
    EXPECT_TRUE(enter_deep_mode("1e-10000", why)) << why;
}

// The dive rule: an arrival never backs out at random, and a search that
// finds nothing (a flat frame) backs out one level, or goes home from the
// top of the stack.
TEST_F(DeepFlight, AFailedSearchBacksOutOneLevelAndNothingElseDoes) {
    DeepView& d = *deep_view();
    while (view.target_stack_depth < 3) run_frame(window);
    const int pixels = view.image_width * view.image_height;
    for (int expected_depth : {2, 1, 0}) {
        SCOPED_TRACE(expected_depth);
        const DeepRect alternative = d.stack[expected_depth];
        d.current = d.target;  // arrived
        for (int p = 0; p < pixels; ++p) view.frame_counts[p] = 7;  // no interesting pixel
        number_type().autopilot_step();
        EXPECT_STREQ(d.last_decision, "search_failed");
        EXPECT_EQ(view.target_stack_depth, expected_depth);
        EXPECT_EQ(deep_difference(d.target.centre_re, alternative.centre_re).mantissa, 0.0);
    }
    d.current = d.target;
    for (int p = 0; p < pixels; ++p) view.frame_counts[p] = 7;
    number_type().autopilot_step();  // the view state's floats mirror the deep view after it
    EXPECT_STREQ(d.last_decision, "search_failed");
    EXPECT_EQ(view.target_view.x_max, home_view.x_max);
    // Arrivals with a full frame search, whatever the generator draws: over a
    // long flight no step backs out but after a failed search.
    int new_targets = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const int depth = view.target_stack_depth;
        run_frame(window);
        const std::string decision = d.last_decision;
        if (decision == "new_target") ++new_targets;
        if (view.target_stack_depth < depth && decision != "return_home") {
            EXPECT_EQ(decision, "search_failed");
        }
    }
    EXPECT_GE(new_targets, 3);
}

// --- [SECTION] targets and moves -----------------------------------------------

// Below the doubles' reach, on the fixture's view 1e-300 wide (floatexp
// differences): the folded counts of one frame hold boundary pixels, and the
// deep autopilot's search finds a target a tenth the size inside the view.
// (The fixture's 1e-1000 view, at a Misiurewicz point, spans only some 30
// counts: no pixel lies 48 above the least, the search fails and the
// autopilot backs out, as the dive rule says.)
TEST_F(DeepFlight, FindsBoundaryTargetsBelowTheDoubles) {
    select_frame_kernel(FrameKernel::fast, 4);
    std::vector<deep_views::View> views;
    std::string error;
    ASSERT_TRUE(deep_views::read_views(QUILLMERE_DEEP_VIEWS, views, error)) << error;
    int tried = 0;
    for (const deep_views::View& v : views) {
        if (v.name != "tip-1e-300") continue;
        SCOPED_TRACE(v.name);
        ++tried;
        DeepView& d = *deep_view();
        mpfr_set_prec(d.current.centre_re.v, v.centre_bits);
        mpfr_set_prec(d.current.centre_im.v, v.centre_bits);
        deep_views::centre_of(v, d.current.centre_re.v, d.current.centre_im.v);
        const floatexp step = deep_views::step_of(v);
        d.current.width = step * to_floatexp(320.0);
        d.current.height = step * to_floatexp(240.0);
        d.target = d.current;
        view.target_stack_depth = 0;
        ASSERT_TRUE(take_target_orbit_now(v.pass_limit));
        build_deep_frames(false);
        EXPECT_GT(d.least_count, 1000);
        EXPECT_GT(check_pixels_against_the_trace(79, "at 1e-300"), 8);
        deep_autopilot_step();
        EXPECT_STREQ(d.last_decision, "new_target");
        EXPECT_EQ(view.target_stack_depth, 1);
        const double columns = deep_steps_between(d.target.centre_re, d.x_min, d.step_x);
        EXPECT_GT(columns, 0.0);
        EXPECT_LT(columns, 320.0);
        EXPECT_NEAR(to_double(times_power_of_two(d.target.width, 1000) * to_floatexp(10.0)) /
                        to_double(times_power_of_two(step * to_floatexp(320.0), 1000)),
                    1.0, 0.05);
    }
    EXPECT_EQ(tried, 1);
}

// Key pans in manual mode leave the target (the autopilot dives on from the
// moved view once switched on); once the view lies more than 4 widths from
// the target's orbit, the frame computes an orbit of its own view, and the
// frames keep counts of their own view, pixel for pixel the direct ones (at
// 1e-300 the target orbit's offset from the view is beyond the doubles; at
// 1e-100 the pixels' differences would be lost in it).
TEST_F(DeepFlight, ManualMovesAtDepthCountAgainstAnOrbitOfTheirOwnView) {
    select_frame_kernel(FrameKernel::fast, 4);
    std::vector<deep_views::View> views;
    std::string error;
    ASSERT_TRUE(deep_views::read_views(QUILLMERE_DEEP_VIEWS, views, error)) << error;
    int tried = 0;
    for (const deep_views::View& v : views) {
        if (v.name != "i-1e-100" && v.name != "tip-1e-300") continue;
        SCOPED_TRACE(v.name);
        ++tried;
        DeepView& d = *deep_view();
        mpfr_set_prec(d.current.centre_re.v, v.centre_bits);
        mpfr_set_prec(d.current.centre_im.v, v.centre_bits);
        deep_views::centre_of(v, d.current.centre_re.v, d.current.centre_im.v);
        const floatexp step = deep_views::step_of(v);
        d.current.width = step * to_floatexp(320.0);
        d.current.height = step * to_floatexp(240.0);
        d.target = d.current;
        view.target_stack_depth = 0;
        ASSERT_TRUE(take_target_orbit_now(v.pass_limit));
        build_deep_frames(false);
        const DeepOrbit* target_orbit = d.orbit;
        view.autopilot_on = 0;
        for (int pan = 0; pan < 45; ++pan) pan_zoom(0, -1, 0);  // Left, 4.5 widths
        EXPECT_FALSE(orbit_serves(*target_orbit, d.current));
        for (int frame = 0; frame <= orbit_switch_frames; ++frame) run_frame(window);
        EXPECT_STREQ(deep_view()->last_decision, "keep");
        EXPECT_EQ(to_double(deep_difference(d.target.centre_re, d.current.centre_re)),
                  to_double(d.current.width) * 4.5) << "the target stays";
        EXPECT_EQ(d.steps_until_switch, 0);
        EXPECT_TRUE(orbit_serves(*d.orbit, d.current));
        EXPECT_GT(check_pixels_against_the_trace(79, "after pans in manual mode"), 8);
        view.autopilot_on = 1;
        go_home();
        while (d.steps_until_switch != 0) run_frame(window);
    }
    EXPECT_EQ(tried, 2);
}

}  // namespace

// A drag over the deep view moves its centre by the dragged share of its
// spans, the plane under the pointer following it, as the float drag does;
// the spans stay, and it is marked as a key pan is (the autopilot dives on
// from the moved view).
TEST_F(DeepFlight, ADragMovesTheDeepCentreByTheDraggedPixels) {
    fly(3);
    view.autopilot_on = 0;
    DeepView& d = *deep_view();
    const DeepRect before = d.current;
    drag_pan(32, -30);
    EXPECT_EQ(to_double(deep_difference(d.current.centre_re, before.centre_re)), to_double(before.width) * -0.1);
    EXPECT_EQ(to_double(deep_difference(d.current.centre_im, before.centre_im)), to_double(before.height) * -0.125);
    EXPECT_EQ(to_double(d.current.width), to_double(before.width));
    EXPECT_EQ(d.moved_by_keys, 1);
    view.autopilot_on = 1;
    const DeepRect moved = d.current;
    drag_pan(5, 5);  // the autopilot flies: nothing moves
    EXPECT_EQ(to_double(deep_difference(d.current.centre_re, moved.centre_re)), 0.0);
}
