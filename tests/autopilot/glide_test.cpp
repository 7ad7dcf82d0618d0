// The autopilot step: the toggle request, the glide of every edge a twentieth
// of the way, its bookkeeping, and the stall report on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "autopilot/autopilot.h"
#include "imaging/view_state.h"
#include "interaction/navigation.h"
#include "tests/support/autopilot_test_support.h"

using namespace autopilot_testing;

namespace {

// Far from every view below, so that the decision keeps it.
constexpr ViewRect far_target = {3.25f, 2.5f, 3.25f, 2.5f};

class Glide : public AutopilotTest {
protected:
    // A view on its way to `target`; the last glide moved every edge.
    void gliding(const ViewRect& current, const ViewRect& target) {
        view.current_view = current;
        view.target_view = target;
        view.previous_view = {current.x_max + 1.0f, current.x_min + 1.0f, current.y_max + 1.0f, current.y_min + 1.0f};
    }

    // One step with standard output captured.
    std::string step_and_capture() {
        testing::internal::CaptureStdout();
        autopilot_step();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// ---------------------------------------------------------------- one edge

struct EdgeCase {
    const char* name;
    float current;
    float target;
    float expected;
};

// Each expected edge is current + float((target - current) * 0.05), rounded
// to float; the comments give what the other roundings would make of it.
const EdgeCase edge_cases[] = {
    // An unrounded step, or 0.05f, would give 0x1.deb8b6p-1.
    {"StepIsRoundedBeforeItIsAdded", 0x1.000036p+0f, -0x1.333374p-2f, 0x1.deb8b8p-1f},
    // 0.05f would give -0x1.bffd42p+0.
    {"FactorIsADouble", -0x1.fffd1ep+0f, 3.0f, -0x1.bffd44p+0f},
    // 0.05f would give 0x1.999adep-5.
    {"FactorIsADoubleFromZero", 0.0f, 0x1.0000cap+0f, 0x1.999adcp-5f},
    {"EdgeOnItsTargetStays", 0.7f, 0.7f, 0.7f},
    {"StepTooSmallToMoveTheEdge", 3.0f, 0x1.800002p+1f, 3.0f},
    {"AcrossZero", -0x1p-30f, 0x1p-30f, -0x1.ccccccp-31f},
};

struct EdgeName {
    const char* name;
    float ViewRect::*edge;
};

const EdgeName edges[] = {{"XMax", &ViewRect::x_max},
                          {"XMin", &ViewRect::x_min},
                          {"YMax", &ViewRect::y_max},
                          {"YMin", &ViewRect::y_min}};

class GlideEdge : public Glide, public ::testing::WithParamInterface<std::tuple<EdgeCase, EdgeName>> {};

TEST_P(GlideEdge, EdgeMovesATwentiethOfTheWayRoundedTwice) {
    const EdgeCase& c = std::get<0>(GetParam());
    float ViewRect::*e = std::get<1>(GetParam()).edge;
    ViewRect current = home_view;
    ViewRect target = far_target;
    current.*e = c.current;
    target.*e = c.target;
    gliding(current, target);

    autopilot_step();
    ASSERT_EQ(last_target_decision(), TargetDecision::keep);
    EXPECT_EQ(view.current_view.*e, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlideEdge, ::testing::Combine(::testing::ValuesIn(edge_cases), ::testing::ValuesIn(edges)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

TEST_F(Glide, EachEdgeGlidesTowardItsOwnTargetEdge) {
    gliding({0x1.000036p+0f, -0x1.fffd1ep+0f, 0.7f, -0x1p-30f}, {-0x1.333374p-2f, 3.0f, 0.7f, 0x1p-30f});
    autopilot_step();
    ASSERT_EQ(last_target_decision(), TargetDecision::keep);
    EXPECT_EQ(view.current_view, (ViewRect{0x1.deb8b8p-1f, -0x1.bffd44p+0f, 0.7f, -0x1.ccccccp-31f}));
}

// ---------------------------------------------------------------- bookkeeping

TEST_F(Glide, GlideKeepsThePreviousViewAndTheFloatCopiesOfThePixelSteps) {
    // Spans 3 and 1.5: the pixel steps 3/320 and 1.5/240 are not floats.
    const ViewRect before = {1.5f, -1.5f, 1.0f, -0.5f};
    gliding(before, far_target);
    view.glide_ticks = 41;

    autopilot_step();
    ASSERT_EQ(last_target_decision(), TargetDecision::keep);
    EXPECT_EQ(view.previous_view, before);
    EXPECT_EQ(view.glide_ticks, 42);
    // The steps still belong to the view before the glide.
    EXPECT_EQ(view.pixel_dx, 3.0 / 320);
    EXPECT_EQ(view.pixel_dy, 1.5 / 240);
    EXPECT_EQ(view.previous_pixel_dx, float(3.0 / 320));
    EXPECT_EQ(view.previous_pixel_dy, float(1.5 / 240));
    ASSERT_NE(double(view.previous_pixel_dx), view.pixel_dx);
}

TEST_F(Glide, StepThatTakesANewTargetLeavesTheHitsPixelStepsForTheFrame) {
    // Edge differences that a float cannot hold: the hit's steps come from
    // the unrounded differences, and the glide does not recompute them.
    const ViewRect before = {0x1.000036p+0f, -0x1.333374p-2f, 0x1.4p-1f, -0x1.99999ap-3f};
    counts.fill_interesting_everywhere();
    view.current_view = before;
    view.target_view = before;
    view.previous_view = far_target;
    view.glide_ticks = 300;
    seed_random(11);

    EXPECT_EQ(step_and_capture(), "");
    ASSERT_EQ(last_target_decision(), TargetDecision::new_target);
    const double dx = (double(before.x_max) - double(before.x_min)) / width;
    const double dy = (double(before.y_max) - double(before.y_min)) / height;
    EXPECT_EQ(view.pixel_dx, dx);
    EXPECT_EQ(view.pixel_dy, dy);
    EXPECT_EQ(view.previous_pixel_dx, float(dx));
    EXPECT_EQ(view.previous_pixel_dy, float(dy));
    EXPECT_EQ(view.glide_ticks, 1) << "the glide of the same step counts as the first";
    EXPECT_EQ(view.previous_view, before);
    EXPECT_NE(view.current_view, before);
}

// ---------------------------------------------------------------- toggle

struct ToggleCase {
    const char* name;
    int on_before;
    int toggles;  // request_autopilot_toggle calls before the step
    int on_after;
};

const ToggleCase toggle_cases[] = {
    {"OnStaysOnAndGlides", 1, 0, 1},
    {"SwitchedOffDoesNotGlide", 1, 1, 0},
    {"SwitchedOnGlidesAtOnce", 0, 1, 1},
    {"TwoTogglesCancelWhileOn", 1, 2, 1},
    {"TwoTogglesCancelWhileOff", 0, 2, 0},
    {"OffStaysOff", 0, 0, 0},
};

class Toggle : public Glide, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, RequestIsConsumedBeforeTheGlide) {
    const ToggleCase& c = GetParam();
    const ViewRect before = {1.5f, -1.5f, 1.0f, -0.5f};
    gliding(before, far_target);
    const ViewRect previous_before = view.previous_view;
    view.autopilot_on = c.on_before;
    view.glide_ticks = 500;  // a stalled glide reports only when it moves
    view.previous_pixel_dx = 0.25f;
    view.previous_pixel_dy = 0.5f;
    for (int i = 0; i < c.toggles; ++i) request_autopilot_toggle();

    const std::string out = step_and_capture();
    EXPECT_EQ(view.autopilot_on, c.on_after);
    EXPECT_EQ(view.autopilot_toggle_request, 0);
    EXPECT_EQ(last_target_decision(), TargetDecision::keep);
    if (c.on_after) {
        EXPECT_NE(view.current_view, before);
        EXPECT_EQ(view.previous_view, before);
        EXPECT_EQ(view.glide_ticks, 501);
        EXPECT_NE(out, "");
    } else {
        EXPECT_EQ(view.current_view, before);
        EXPECT_EQ(view.previous_view, previous_before);
        EXPECT_EQ(view.glide_ticks, 500);
        EXPECT_EQ(view.previous_pixel_dx, 0.25f);
        EXPECT_EQ(view.previous_pixel_dy, 0.5f);
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, Toggle, ::testing::ValuesIn(toggle_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Glide, DecisionRunsWhileTheAutopilotIsOff) {
    const ViewRect moved = {1.5f, -1.5f, 1.0f, -0.5f};
    gliding(moved, far_target);
    view.previous_view = moved;  // as a key pan leaves it
    view.target_stack_depth = 2;
    view.glide_ticks = 500;
    view.autopilot_on = 0;

    autopilot_step();
    EXPECT_EQ(last_target_decision(), TargetDecision::return_home);
    EXPECT_EQ(view.target_view, home_view);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(view.current_view, moved) << "the view stays where the user put it";
}

// ---------------------------------------------------------------- stall report

struct StallCase {
    int ticks_before;
    bool reports;
};

class StallReport : public Glide, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallReport, FourLinesFromTheTwoHundredAndFirstGlideOn) {
    gliding({1.5f, -1.5f, 1.0f, -0.5f}, {0.25f, 0.125f, 0.5f, 0.375f});
    view.glide_ticks = GetParam().ticks_before;

    const std::string out = step_and_capture();
    ASSERT_EQ(last_target_decision(), TargetDecision::keep);
    EXPECT_EQ(view.glide_ticks, GetParam().ticks_before + 1);
    if (!GetParam().reports) {
        EXPECT_EQ(out, "");
        return;
    }
    // The spans before the glide; each pixel step's float copy before the
    // double it came from; the edges after the glide, left before right.
    EXPECT_EQ(out,
              "stuck!?\n"
              "width: 3.00000000000e+00, height: 1.50000000000e+00\n"
              "pix[9.37500037253e-03,9.37500000000e-03,6.25000009313e-03,6.25000000000e-03]\n"
              "now[-1.41875004768e+00,1.43750000000e+00,-4.56250011921e-01,9.75000023842e-01]\n"
              "\n");
}

INSTANTIATE_TEST_SUITE_P(Ticks, StallReport,
                         ::testing::Values(StallCase{199, false}, StallCase{200, true}, StallCase{201, true}),
                         [](const auto& p) { return "GlideNumber" + std::to_string(p.param.ticks_before + 1); });

}  // namespace
