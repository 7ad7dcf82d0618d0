// The view state: what a reset sets and what it keeps, the buffers it
// provides, the copy operations, the random generator of the target search,
// and a start-up that cannot get its buffers.
//
// [SECTION] resets: start values, resets, start_at_view, the buffers, the copies
// [SECTION] generator: the generator's rule, bits and seeds
// [SECTION] memory: resets and start-ups without memory
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "host/frame_cycle.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"

namespace {

constexpr size_t pixels = 320 * 240;

// --- [SECTION] resets ----------------------------------------------------------

void expect_rect(const ViewRect& got, float x_max, float x_min, float y_max, float y_min) {
    EXPECT_EQ(got.x_max, x_max);
    EXPECT_EQ(got.x_min, x_min);
    EXPECT_EQ(got.y_max, y_max);
    EXPECT_EQ(got.y_min, y_min);
}

class ViewStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_clock_seed();
        fail_buffer_allocations_for_testing(false);
        restore_start_values_for_testing();
        reset_view();
        select_frame_kernel(FrameKernel::scalar, 1);
    }
    void TearDown() override {
        use_clock_seed();
        fail_buffer_allocations_for_testing(false);
        restore_start_values_for_testing();
        reset_view();
    }
};

TEST_F(ViewStateTest, StartValuesBeforeAnyReset) {
    restore_start_values_for_testing();
    EXPECT_EQ(view.image_width, 0);
    EXPECT_EQ(view.image_height, 0);
    expect_rect(view.current_view, 0, 0, 0, 0);
    EXPECT_EQ(view.pixel_dx, 0.0);
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_EQ(view.julia_mode, 0);
    EXPECT_EQ(view.colour_scheme, 0);
    EXPECT_EQ(view.colour_scheme_count, 6);
    EXPECT_EQ(view.next_scheme_request, 0);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(view.frame_rgb, nullptr);
}

// Everything a reset sets, starting from a record where none of it holds.
TEST_F(ViewStateTest, ResetSetsHomeViewStepsSizeAndFlags) {
    view.current_view = {0.25f, 0.125f, -1.5f, -2.5f};
    view.target_view = {7.0f, 6.0f, 5.0f, 4.0f};
    view.previous_view = {1.0f, 1.0f, 1.0f, 1.0f};
    view.image_width = 17;
    view.image_height = 9;
    view.pixel_dx = 99.0;
    view.pixel_dy = -3.0;
    view.target_stack_depth = 13;
    view.autopilot_on = 0;
    view.full_escape_test = 0;
    view.show_target_marker = 1;

    reset_view();

    expect_rect(view.current_view, 5.0f, -5.0f, 4.0f, -4.0f);
    expect_rect(view.target_view, 5.0f, -5.0f, 4.0f, -4.0f);
    expect_rect(view.previous_view, 10.0f, -10.0f, 8.0f, -8.0f);
    EXPECT_EQ(view.image_width, 320);
    EXPECT_EQ(view.image_height, 240);
    EXPECT_EQ(view.pixel_dx, 0.03125);
    EXPECT_EQ(view.pixel_dy, 8.0 / 240);  // the double nearest 1/30, not a float
    EXPECT_NE(view.pixel_dy, double(float(8.0 / 240)));
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_TRUE(view_buffers_ready());
}

// A start view after a reset: the steps, the target and the previous view
// as the reset derives them from its view, the autopilot off, the rest as
// the reset left it; the next reset is home again.
TEST_F(ViewStateTest, StartAtViewDerivesWhatTheResetDerivesAndSwitchesTheAutopilotOff) {
    view.julia_mode = 1;
    view.colour_scheme = 4;
    reset_view();
    const ViewRect start{0.001f, -0.75f, 0.115f, 0.1f};
    start_at_view(start);

    expect_rect(view.current_view, 0.001f, -0.75f, 0.115f, 0.1f);
    expect_rect(view.target_view, 0.001f, -0.75f, 0.115f, 0.1f);
    expect_rect(view.previous_view, 0.002f, -1.5f, 0.23f, 0.2f);
    // The edges' difference in double, not first rounded to a float.
    EXPECT_EQ(view.pixel_dx, (double(0.001f) - double(-0.75f)) / 320);
    EXPECT_EQ(view.pixel_dy, (double(0.115f) - double(0.1f)) / 240);
    EXPECT_NE(view.pixel_dx, double(float(double(0.001f) - double(-0.75f))) / 320);
    EXPECT_EQ(view.autopilot_on, 0);
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.julia_mode, 1);
    EXPECT_EQ(view.colour_scheme, 4);
    EXPECT_EQ(view.image_width, 320);

    reset_view();
    expect_rect(view.current_view, 5.0f, -5.0f, 4.0f, -4.0f);
    EXPECT_EQ(view.autopilot_on, 1);
}

TEST_F(ViewStateTest, ResetKeepsModesRequestsStackAndBookkeeping) {
    view.julia_mode = 1;
    view.colour_scheme = 3;
    view.autopilot_toggle_request = 1;
    view.escape_test_toggle_request = 1;
    view.marker_toggle_request = 1;
    view.next_scheme_request = 1;
    for (int i = 0; i < target_stack_size; ++i) {
        const float f = float(i);
        view.target_stack[i] = {f + 0.5f, f, -f, -f - 0.25f};
    }
    view.target_stack_depth = 20;
    view.previous_pixel_dx = 0.0078125f;
    view.previous_pixel_dy = 1.0e-7f;
    view.glide_ticks = 201;

    reset_view();

    EXPECT_EQ(view.julia_mode, 1);
    EXPECT_EQ(view.colour_scheme, 3);
    EXPECT_EQ(view.colour_scheme_count, 6);
    EXPECT_EQ(view.autopilot_toggle_request, 1);
    EXPECT_EQ(view.escape_test_toggle_request, 1);
    EXPECT_EQ(view.marker_toggle_request, 1);
    EXPECT_EQ(view.next_scheme_request, 1);
    for (int i = 0; i < target_stack_size; ++i) {
        SCOPED_TRACE(i);
        const float f = float(i);
        expect_rect(view.target_stack[i], f + 0.5f, f, -f, -f - 0.25f);
    }
    EXPECT_EQ(view.target_stack_depth, 0);  // the entries stay, the stack is empty
    EXPECT_EQ(view.previous_pixel_dx, 0.0078125f);
    EXPECT_EQ(view.previous_pixel_dy, 1.0e-7f);
    EXPECT_EQ(view.glide_ticks, 201);
}

// A later reset hands out the buffers of the first again, whole: every
// element of all four can be written (the sanitizer build checks the bounds)
// and what a frame left in them is still there.
TEST_F(ViewStateTest, SecondResetReusesTheSameFourBuffers) {
    int16_t* const rgb = view.frame_rgb;
    int16_t* const julia_rgb = view.julia_rgb;
    int16_t* const counts = view.frame_counts;
    int16_t* const julia_counts = view.julia_counts;
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(julia_rgb, nullptr);
    ASSERT_NE(counts, nullptr);
    ASSERT_NE(julia_counts, nullptr);
    for (size_t i = 0; i < pixels * 3; ++i) rgb[i] = julia_rgb[i] = int16_t(i % 1000);
    for (size_t i = 0; i < pixels; ++i) counts[i] = julia_counts[i] = int16_t(1 + i % 256);

    reset_view();
    restore_start_values_for_testing();  // clears the pointer fields as well
    reset_view();

    EXPECT_EQ(view.frame_rgb, rgb);
    EXPECT_EQ(view.julia_rgb, julia_rgb);
    EXPECT_EQ(view.frame_counts, counts);
    EXPECT_EQ(view.julia_counts, julia_counts);
    EXPECT_EQ(view.image_width * view.image_height, int(pixels));
    EXPECT_EQ(rgb[pixels * 3 - 1], int16_t((pixels * 3 - 1) % 1000));
    EXPECT_EQ(julia_counts[pixels - 1], int16_t(1 + (pixels - 1) % 256));
    // Four separate arrays, none inside another.
    EXPECT_TRUE(rgb + pixels * 3 <= julia_rgb || julia_rgb + pixels * 3 <= rgb);
    EXPECT_TRUE(counts + pixels <= julia_counts || julia_counts + pixels <= counts);
}

TEST_F(ViewStateTest, CopyOperationsCopyTheirOwnViewFieldByField) {
    view.current_view = {1.5f, -0.75f, 0.375f, -0.125f};
    view.target_view = {-2.0f, -3.0f, 9.0f, 8.5f};

    ViewRect out{42.0f, 42.0f, 42.0f, 42.0f};
    const ViewRect returned = copy_current_view(out);
    expect_rect(out, 1.5f, -0.75f, 0.375f, -0.125f);
    expect_rect(returned, 1.5f, -0.75f, 0.375f, -0.125f);

    ViewRect target_out{42.0f, 42.0f, 42.0f, 42.0f};
    const ViewRect target_returned = copy_target_view(target_out);
    expect_rect(target_out, -2.0f, -3.0f, 9.0f, 8.5f);
    expect_rect(target_returned, -2.0f, -3.0f, 9.0f, 8.5f);

    expect_rect(view.current_view, 1.5f, -0.75f, 0.375f, -0.125f);  // the source is untouched
}

// --- [SECTION] generator -------------------------------------------------------

// state = state * 1103515245 + 12345 (mod 2^32), and rand is bits 16..30.
// The values were worked out by hand from that rule.
struct SeedCase {
    uint32_t seed;
    int first[5];
    uint32_t state_after_five;
};

TEST_F(ViewStateTest, GeneratorFollowsTheLinearCongruentialRule) {
    const SeedCase cases[] = {
        {1u, {16838, 5758, 10113, 17515, 31051}, 4182499122u},
        {0u, {0, 21468, 9988, 22117, 3498}, 229283573u},
        {20261222u, {8483, 19485, 17103, 5850, 30240}, 4129301571u},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.seed);
        seed_random(c.seed);
        EXPECT_EQ(random_state(), c.seed);
        for (int expected : c.first) EXPECT_EQ(draw_random(), expected);
        EXPECT_EQ(random_state(), c.state_after_five);
    }
}

TEST_F(ViewStateTest, GeneratorDrawsOnlyFifteenBits) {
    // Bit 31 of this state is set after one step: 0x7fffffff * a + c.
    seed_random(0x7fffffffu);
    int high = 0;
    for (int i = 0; i < 10000; ++i) {
        const int r = draw_random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        if (r >= 16384) ++high;
    }
    EXPECT_GT(high, 4000);  // bit 30 does reach the result
}

TEST_F(ViewStateTest, FixedSeedIsUsedByEveryReset) {
    use_fixed_seed(20261222u);
    reset_view();
    EXPECT_EQ(random_state(), 20261222u);
    EXPECT_EQ(draw_random(), 8483);
    EXPECT_EQ(draw_random(), 19485);
    for (int i = 0; i < 100; ++i) draw_random();

    reset_view();
    EXPECT_EQ(draw_random(), 8483);
    EXPECT_EQ(draw_random(), 19485);
    EXPECT_EQ(draw_random(), 17103);

    use_clock_seed();
    std::time_t before = 0;
    uint32_t state = 0;
    do {  // retried when the second turns over in between
        before = std::time(nullptr);
        reset_view();
        state = random_state();
    } while (std::time(nullptr) != before);
    EXPECT_EQ(state, uint32_t(before));
}

TEST_F(ViewStateTest, TwoResetsInTheSameSecondGiveTheSameSequence) {
    int first[8] = {};
    int second[8] = {};
    std::time_t before = 0;
    do {
        before = std::time(nullptr);
        reset_view();
        for (int& r : first) r = draw_random();
        reset_view();
        for (int& r : second) r = draw_random();
    } while (std::time(nullptr) != before);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first[i], second[i]) << "draw " << i;
}

// --- [SECTION] memory ----------------------------------------------------------

TEST_F(ViewStateTest, ResetWithoutMemoryLeavesTheBuffersMissing) {
    fail_buffer_allocations_for_testing(true);
    reset_view();
    EXPECT_FALSE(view_buffers_ready());
    EXPECT_EQ(view.frame_rgb, nullptr);
    EXPECT_EQ(view.frame_counts, nullptr);

    fail_buffer_allocations_for_testing(false);
    reset_view();
    ASSERT_TRUE(view_buffers_ready());
    EXPECT_NE(view.frame_rgb, nullptr);
    EXPECT_NE(view.julia_rgb, nullptr);
    EXPECT_NE(view.frame_counts, nullptr);
    EXPECT_NE(view.julia_counts, nullptr);
    view.frame_rgb[pixels * 3 - 1] = 1;  // whole again
    view.julia_counts[pixels - 1] = 8;
}

// The host refuses its window when the first reset cannot get the buffers:
// no frame is built, the display is never set up, no timer runs.
TEST_F(ViewStateTest, StartUpWithoutMemoryRefusesTheWindow) {
    offscreen_reset();
    fail_buffer_allocations_for_testing(true);
    restore_start_values_for_testing();

    const WindowHandle window = platform_create_window("t", window_procedure);

    EXPECT_EQ(window, nullptr);
    ASSERT_NE(start_up_error(), nullptr);
    EXPECT_NE(std::string(start_up_error()).find("pixel buffers"), std::string::npos) << start_up_error();
    EXPECT_FALSE(view_buffers_ready());
    EXPECT_TRUE(offscreen_pixel_memory().empty());
    EXPECT_TRUE(offscreen_events_of(OffscreenEventKind::display_step).empty());
    EXPECT_TRUE(offscreen_events_of(OffscreenEventKind::set_timer).empty());
    EXPECT_FALSE(offscreen_timer_armed());

    fail_buffer_allocations_for_testing(false);
    offscreen_reset();
}

}  // namespace
