// The autopilot over many frames: flights from the home view and from a view
// that floats can no longer resolve, and the home view that stays put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "autopilot/autopilot.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/navigation.h"
#include "tests/support/autopilot_test_support.h"

namespace {

double width_of(const ViewRect& v) { return double(v.x_max) - double(v.x_min); }

class Flight : public ::testing::Test {
protected:
    void SetUp() override {
        draw_target_numbers_from_for_testing(nullptr);
        // The fast kernel gives the scalar loops' buffers bit for bit and keeps
        // the long flight short in the sanitizer build.  Four threads: on a
        // machine busy with other tests, a thread per core made the flight
        // many times slower than one thread.
        select_frame_kernel(FrameKernel::fast, 4);
        use_fixed_seed(3);
        restore_start_values_for_testing();
        reset_view();
        build_mandelbrot_frame();  // the start-up's first frame
    }
    void TearDown() override { use_clock_seed(); }

    // The autopilot's part of a frame sequence.
    void frame() {
        autopilot_step();
        build_mandelbrot_frame();
    }
};

TEST_F(Flight, TwoThousandFramesDiveDeepAndKeepTheStackWithinTwenty) {
    double narrowest = width_of(view.current_view);
    int new_targets = 0, back_outs = 0, homes = 0;
    for (int i = 0; i < 2000; ++i) {
        frame();
        ASSERT_GE(view.target_stack_depth, 0) << "frame " << i;
        ASSERT_LE(view.target_stack_depth, target_stack_size) << "frame " << i;
        narrowest = std::min(narrowest, width_of(view.current_view));
        switch (last_target_decision()) {
            case TargetDecision::new_target: ++new_targets; break;
            case TargetDecision::back_out: ++back_outs; break;
            case TargetDecision::return_home:
            case TargetDecision::search_failed: ++homes; break;
            case TargetDecision::keep: break;
        }
        ASSERT_TRUE(std::isfinite(view.current_view.x_min) && std::isfinite(view.current_view.x_max) &&
                    std::isfinite(view.current_view.y_min) && std::isfinite(view.current_view.y_max))
            << "frame " << i;
    }
    EXPECT_LT(narrowest, width_of(home_view) / 1000);
    EXPECT_GT(new_targets, 0);
    EXPECT_GT(back_outs + homes, 0) << "a descent ends somewhere";
}

float steps_up(float v, int n) {
    for (int i = 0; i < n; ++i) v = std::nextafter(v, 1.0f);
    return v;
}

// A view three float steps wide and two high near (0.3, 0.1).
constexpr float tiny_x = 0.3f, tiny_y = 0.1f;
const ViewRect tiny_view = {steps_up(tiny_x, 3), tiny_x, steps_up(tiny_y, 2), tiny_y};

struct TinyCase {
    const char* name;
    ViewRect target;
    TargetDecision first_decision;
};

const TinyCase tiny_cases[] = {
    // On its target: the search finds a frame of equal neighbours.
    {"ArrivedSearchesAFlatFrame", tiny_view, TargetDecision::search_failed},
    // A step towards a target one float step inside rounds back onto every
    // edge, and the edges that stayed send the next step home.
    {"GlideThatCannotMoveAnEdge", {steps_up(tiny_x, 2), steps_up(tiny_x, 1), steps_up(tiny_y, 1), tiny_y},
     TargetDecision::keep},
};

class TinyView : public Flight, public ::testing::WithParamInterface<TinyCase> {};

TEST_P(TinyView, AutopilotTakesTheHomeViewAsItsTarget) {
    view.current_view = tiny_view;
    view.target_view = GetParam().target;
    view.previous_view = {tiny_view.x_max * 2.0f, tiny_view.x_min * 2.0f, tiny_view.y_max * 2.0f,
                          tiny_view.y_min * 2.0f};
    build_mandelbrot_frame();

    frame();
    EXPECT_EQ(last_target_decision(), GetParam().first_decision);
    if (GetParam().first_decision == TargetDecision::keep) {
        EXPECT_EQ(view.current_view, tiny_view);
    }
    int frames = 1;
    while (!(view.target_view == home_view) && frames < 5) {
        frame();
        ++frames;
    }
    ASSERT_EQ(view.target_view, home_view) << "after " << frames << " frames";
    EXPECT_EQ(view.target_stack_depth, 0);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_GT(width_of(view.current_view), 1.0) << "the view glides back out toward home";
}

INSTANTIATE_TEST_SUITE_P(Starts, TinyView, ::testing::ValuesIn(tiny_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Flight, KeyPansBackToTheHomeViewHoldTheViewThereWithoutSearching) {
    request_autopilot_toggle();
    frame();  // switches the autopilot off
    ASSERT_EQ(view.autopilot_on, 0);
    pan_zoom(0, -1, 0);
    frame();
    pan_zoom(0, 1, 0);
    frame();
    ASSERT_EQ(view.current_view, home_view);
    request_autopilot_toggle();

    const uint32_t generator = random_state();
    for (int i = 0; i < 5; ++i) {
        frame();
        EXPECT_EQ(last_target_decision(), TargetDecision::return_home) << "frame " << i;
        EXPECT_EQ(view.current_view, home_view) << "frame " << i;
        EXPECT_EQ(view.target_view, home_view) << "frame " << i;
    }
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_EQ(random_state(), generator) << "no search started";
}

}  // namespace
