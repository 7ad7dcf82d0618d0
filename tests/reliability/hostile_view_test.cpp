// Views that break 32-bit floats, driven through the real window procedure:
// zooming out until the edges are infinite and beyond, zooming in from there
// (NaN edges) and until the width cannot shrink, panning past the float
// range, and clicks anywhere on such views, under both escape tests and in
// Julia mode.  After every command: counts in range, the marker only inside
// the picture and only around a target, the coordinates text whole; the
// stall report shows what the view holds; Esc in manual mode comes home.
//
// [SECTION] helpers: the marker's block, the coordinates text, the modes and fixture
// [SECTION] views: ordinary, overflowing, infinite, unshrinkable and panned views, clicks
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/frame_cycle.h"
#include "imaging/colour_schemes.h"
#include "imaging/frame_builder.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "tests/reliability/host_checks.h"

namespace {

using reliability::picture_height;
using reliability::picture_width;

constexpr uint8_t fill = 0x3c;

// --- [SECTION] helpers ---------------------------------------------------------

// The block that the marker may draw for one rectangle, as a user reads the
// marker: 3 x 3 pixels about the cell that holds the rectangle's centre.
struct Block {
    bool exists;
    double column, row;
};

Block block_of(const ViewRect& r) {
    const ViewRect& cv = view.current_view;
    const double step_x = (double(cv.x_max) - double(cv.x_min)) / picture_width;
    const double step_y = (double(cv.y_max) - double(cv.y_min)) / picture_height;
    const double column = (((double(r.x_max) + double(r.x_min)) * 0.5) - double(cv.x_min)) / step_x;
    const double row = (double(cv.y_max) - ((double(r.y_max) + double(r.y_min)) * 0.5)) / step_y;
    const bool fits = std::fabs(column) < 2147483647.0 && std::fabs(row) < 2147483647.0;
    return {fits, std::trunc(column), std::trunc(row)};
}

// Every pixel shows the colour of its count, except channel 0 of pixels that
// the marker set to 255, which must lie in a block of the target or of a
// stacked target.  Returns how many pixels are marked.
int marked_pixels(std::string& fault) {
    std::vector<Block> blocks;
    if (view.show_target_marker) {
        blocks.push_back(block_of(view.target_view));
        for (int i = 0; i < view.target_stack_depth; ++i) blocks.push_back(block_of(view.target_stack[i]));
    }
    int marked = 0;
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width; ++x) {
            const int i = y * picture_width + x;
            int16_t colour[3];
            colour_of_count(view.frame_counts[i], view.colour_scheme, colour);
            const int16_t* shown = view.frame_rgb + 3 * i;
            if (shown[1] != colour[1] || shown[2] != colour[2] || (shown[0] != colour[0] && shown[0] != 255)) {
                fault = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") not its count's colour";
                return marked;
            }
            if (shown[0] == colour[0]) continue;
            ++marked;
            bool inside = false;
            for (const Block& b : blocks)
                inside = inside || (b.exists && std::fabs(x - b.column) <= 1 && std::fabs(y - b.row) <= 1);
            if (!inside) {
                fault = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") marked around no target";
                return marked;
            }
        }
    }
    return marked;
}

std::string last_coordinates_text() {
    const std::vector<OffscreenEvent> boxes = offscreen_events_of(OffscreenEventKind::message_box);
    return boxes.empty() ? std::string() : boxes.back().text;
}

struct Mode {
    const char* name;
    bool full_escape_test;
    bool julia;
};

class HostileViews : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        OffscreenConfig config;
        config.fill = fill;
        offscreen_reset(config);
        restore_start_values_for_testing();
        use_fixed_seed(1234);
        ASSERT_NE(platform_create_window(window_title, window_procedure), nullptr);
        press(VK_SPACE);
        press('T');
        if (!GetParam().full_escape_test) press('S');
        if (GetParam().julia) press('F');
        ASSERT_EQ(view.autopilot_on, 0);
        ASSERT_EQ(view.show_target_marker, 1);
        ASSERT_EQ(view.full_escape_test, GetParam().full_escape_test ? 1 : 0);
        ASSERT_EQ(view.julia_mode, GetParam().julia ? 1 : 0);
    }

    void TearDown() override { use_clock_seed(); }

    // One message through the backend, then every check, then the
    // coordinates report of the view it left.
    void deliver(uint32_t message, uintptr_t wparam, intptr_t lparam = 0) {
        offscreen_post(message, wparam, lparam);
        Message m{};
        ASSERT_TRUE(platform_get_message(m));
        platform_dispatch_message(m);
        ASSERT_TRUE(offscreen_timer_armed());
        ASSERT_EQ(reliability::frame_fault(fill), "");
        std::string fault;
        marked_pixels(fault);
        ASSERT_EQ(fault, "");
        offscreen_post(WM_KEYDOWN, 'D');
        ASSERT_TRUE(platform_get_message(m));
        platform_dispatch_message(m);
        ViewRect current, target;
        ASSERT_EQ(reliability::coordinates_fault(last_coordinates_text(), copy_current_view(current),
                                                 copy_target_view(target)),
                  "");
    }

    void press(uint32_t code, int times = 1) {
        for (int i = 0; i < times && !HasFatalFailure(); ++i) deliver(WM_KEYDOWN, code);
    }

    void click(uint32_t x, uint32_t y) { deliver(WM_LBUTTONDOWN, 0, make_point_lparam(x, y)); }

    void clicks_anywhere() {
        const uint32_t at[][2] = {{0, 0}, {319, 239}, {160, 120}, {320, 240}, {65535, 65535}, {0, 65535}, {65535, 0}};
        for (const auto& p : at) click(p[0], p[1]);
    }

    // Switches the autopilot on for `ticks` timer ticks and returns what it
    // printed, beside the report of what the view held after each tick.
    void fly_and_compare_stall_report(int ticks, std::string& printed, std::string& expected) {
        // The marker recomputes the pixel steps after the glide's report; off,
        // the record after each tick still holds what the report printed.
        if (view.show_target_marker) press('T');
        press(VK_SPACE);
        ASSERT_EQ(view.autopilot_on, 1);
        testing::internal::CaptureStdout();
        for (int t = 0; t < ticks; ++t) {
            const ViewRect& c = view.current_view;
            const double span_x = float(double(c.x_max) - double(c.x_min));
            const double span_y = float(double(c.y_max) - double(c.y_min));
            Message m{};
            if (!platform_get_message(m)) break;
            platform_dispatch_message(m);
            if (view.glide_ticks <= 200) continue;
            char block[512];
            std::snprintf(block, sizeof block,
                          "stuck!?\nwidth: %.11e, height: %.11e\npix[%.11e,%.11e,%.11e,%.11e]\n"
                          "now[%.11e,%.11e,%.11e,%.11e]\n\n",
                          span_x, span_y, double(view.previous_pixel_dx), view.pixel_dx,
                          double(view.previous_pixel_dy), view.pixel_dy, double(c.x_min), double(c.x_max),
                          double(c.y_min), double(c.y_max));
            expected += block;
        }
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(reliability::frame_fault(fill), "");
    }

    void esc_in_manual_mode_comes_home() {
        if (view.autopilot_on) press(VK_SPACE);
        ASSERT_EQ(view.autopilot_on, 0);
        press(VK_ESCAPE);
        const ViewRect& c = view.current_view;
        EXPECT_EQ(c.x_max, home_view.x_max);
        EXPECT_EQ(c.x_min, home_view.x_min);
        EXPECT_EQ(c.y_max, home_view.y_max);
        EXPECT_EQ(c.y_min, home_view.y_min);
        EXPECT_EQ(view.autopilot_on, 1);
    }
};

// --- [SECTION] views -----------------------------------------------------------

bool finite(const ViewRect& v) {
    return std::isfinite(v.x_max) && std::isfinite(v.x_min) && std::isfinite(v.y_max) && std::isfinite(v.y_min);
}

bool any_infinite(const ViewRect& v) {
    return std::isinf(v.x_max) || std::isinf(v.x_min) || std::isinf(v.y_max) || std::isinf(v.y_min);
}

bool any_nan(const ViewRect& v) {
    return std::isnan(v.x_max) || std::isnan(v.x_min) || std::isnan(v.y_max) || std::isnan(v.y_min);
}

TEST_P(HostileViews, TheMarkerShowsOnAnOrdinaryView) {
    std::string fault;
    EXPECT_GE(marked_pixels(fault), 9);
    EXPECT_EQ(fault, "");
}

// X until an edge overflows to infinity; from then on every pan or zoom
// multiplies an infinite span by 0 for the directions it does not move, and
// the edges turn NaN.
TEST_P(HostileViews, ZoomingOutPastTheFloatRange) {
    int presses = 0;
    while (finite(view.current_view) && presses < 1000 && !HasFatalFailure()) {
        press('X');
        ++presses;
    }
    ASSERT_TRUE(any_infinite(view.current_view)) << "after " << presses << " presses of X";
    press('X', 30);
    EXPECT_TRUE(any_nan(view.current_view));
    clicks_anywhere();

    std::string printed, expected;
    fly_and_compare_stall_report(205, printed, expected);
    EXPECT_EQ(printed, expected);
    EXPECT_NE(printed.find("nan,"), std::string::npos) << printed.substr(0, 400);
    esc_in_manual_mode_comes_home();
}

TEST_P(HostileViews, TheAutopilotFromAnInfiniteEdge) {
    while (finite(view.current_view) && !HasFatalFailure()) press('X');
    ASSERT_TRUE(any_infinite(view.current_view));
    // The first glide turns the infinite edges NaN; while the height still
    // overflows a float the infinite pixel steps send the target home at
    // every step, then the glide toward home stalls on its NaN edges.
    std::string printed, expected;
    fly_and_compare_stall_report(240, printed, expected);
    EXPECT_EQ(printed, expected);
    EXPECT_NE(printed.find("stuck!?\nwidth: "), std::string::npos);
    EXPECT_NE(printed.find("nan"), std::string::npos);
    esc_in_manual_mode_comes_home();
}

TEST_P(HostileViews, ZoomingInAfterTheEdgesOverflowed) {
    while (finite(view.current_view) && !HasFatalFailure()) press('X');
    press('Z', 40);
    press(VK_LEFT, 3);
    press(VK_UP, 3);
    clicks_anywhere();
    EXPECT_TRUE(any_nan(view.current_view));
    esc_in_manual_mode_comes_home();
}

TEST_P(HostileViews, ZoomingInUntilTheWidthCannotShrink) {
    press('K', 3);
    press('L', 3);
    float width = view.current_view.x_max - view.current_view.x_min;
    int unchanged = 0;
    for (int presses = 0; presses < 2000 && unchanged < 20 && !HasFatalFailure(); ++presses) {
        press('Z');
        const float now = view.current_view.x_max - view.current_view.x_min;
        unchanged = now == width ? unchanged + 1 : 0;
        width = now;
    }
    ASSERT_EQ(unchanged, 20);
    EXPECT_LE(width, 8 * (std::nextafter(view.current_view.x_min, 1e30f) - view.current_view.x_min));
    clicks_anywhere();
    press(VK_RIGHT, 5);
    press(VK_DOWN, 5);
    esc_in_manual_mode_comes_home();
}

TEST_P(HostileViews, PanningPastTheFloatRange) {
    while (view.current_view.x_max - view.current_view.x_min < 1e37f && !HasFatalFailure()) press('X');
    const uint32_t directions[] = {VK_RIGHT, VK_UP, VK_LEFT, VK_DOWN};
    for (uint32_t direction : directions) {
        int presses = 0;
        const bool along_x = direction == VK_RIGHT || direction == VK_LEFT;
        auto past = [&] {
            const ViewRect& v = view.current_view;
            return along_x ? !std::isfinite(v.x_max) || !std::isfinite(v.x_min)
                           : !std::isfinite(v.y_max) || !std::isfinite(v.y_min);
        };
        while (!past() && presses < 1000 && !HasFatalFailure()) {
            press(direction);
            ++presses;
        }
        ASSERT_TRUE(past()) << "pan " << direction << " stayed finite";
        press(direction, 10);
    }
    clicks_anywhere();
    std::string printed, expected;
    fly_and_compare_stall_report(203, printed, expected);
    EXPECT_EQ(printed, expected);
    esc_in_manual_mode_comes_home();
}

TEST_P(HostileViews, ClicksAnywhereOnTheHomeView) {
    clicks_anywhere();
    esc_in_manual_mode_comes_home();
}

const Mode modes[] = {
    {"MandelbrotFullTest", true, false},
    {"MandelbrotRealPartTest", false, false},
    {"JuliaFullTest", true, true},
    {"JuliaRealPartTest", false, true},
};

INSTANTIATE_TEST_SUITE_P(AllModes, HostileViews, ::testing::ValuesIn(modes),
                         [](const ::testing::TestParamInfo<Mode>& mode) { return std::string(mode.param.name); });

}  // namespace
