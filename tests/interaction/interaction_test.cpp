// The interaction subsystem through the real window procedure: every key and
// button and whether a frame follows, the manual moves and their values, going
// home, the one-shot requests, and the coordinates report.
//
// [SECTION] helpers: events, views and the fixture
// [SECTION] keys: every bound key, unbound codes, moves with the autopilot on
// [SECTION] clicks and moves: clicks, pans, zooms, wheel, pinch and drags, the step after a pan, Esc
// [SECTION] requests: autopilot, scheme, escape-test, marker and Julia requests, Q
// [SECTION] coordinates: the D key's report
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "host/frame_cycle.h"
#include "imaging/colour_schemes.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/command_table.h"
#include "interaction/coordinates.h"
#include "interaction/navigation.h"
#include "platform/offscreen.h"
#include "platform/platform.h"
#include "tests/support/offscreen_record.h"

namespace {

constexpr uint32_t test_seed = 4242;
constexpr int pixel_count = 320 * 240;
constexpr ViewRect start_previous_view = {10, -10, 8, -8};

// --- [SECTION] helpers ---------------------------------------------------------

std::vector<std::string> events_since(size_t mark) { return recorded_since(mark, false); }

const std::vector<std::string> one_frame = {"kill timer 1", "show frame", "set timer 1 120"};
const std::vector<std::string> no_events = {};

std::string text_of(const ViewRect& v) {
    char s[200];
    std::snprintf(s, sizeof s, "(%.9g, %.9g, %.9g, %.9g)", double(v.x_max), double(v.x_min), double(v.y_max),
                  double(v.y_min));
    return s;
}

::testing::AssertionResult views_equal(const ViewRect& got, const ViewRect& want) {
    if (got.x_max == want.x_max && got.x_min == want.x_min && got.y_max == want.y_max && got.y_min == want.y_min)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text_of(got) << ", want " << text_of(want);
}

// Every field a command could change, compared one by one.
::testing::AssertionResult state_unchanged(const ViewState& before) {
    const ViewState& now = view;
    std::string diff;
    auto field = [&diff](const char* name, bool same) {
        if (!same) diff += std::string(" ") + name;
    };
    auto same = [](const ViewRect& a, const ViewRect& b) {
        return a.x_max == b.x_max && a.x_min == b.x_min && a.y_max == b.y_max && a.y_min == b.y_min;
    };
    field("current_view", same(now.current_view, before.current_view));
    field("target_view", same(now.target_view, before.target_view));
    field("previous_view", same(now.previous_view, before.previous_view));
    field("pixel_dx", now.pixel_dx == before.pixel_dx);
    field("pixel_dy", now.pixel_dy == before.pixel_dy);
    field("target_stack_depth", now.target_stack_depth == before.target_stack_depth);
    for (int i = 0; i < target_stack_size; ++i)
        field("target_stack", same(now.target_stack[i], before.target_stack[i]));
    field("autopilot_on", now.autopilot_on == before.autopilot_on);
    field("full_escape_test", now.full_escape_test == before.full_escape_test);
    field("show_target_marker", now.show_target_marker == before.show_target_marker);
    field("julia_mode", now.julia_mode == before.julia_mode);
    field("colour_scheme", now.colour_scheme == before.colour_scheme);
    field("autopilot_toggle_request", now.autopilot_toggle_request == before.autopilot_toggle_request);
    field("escape_test_toggle_request", now.escape_test_toggle_request == before.escape_test_toggle_request);
    field("marker_toggle_request", now.marker_toggle_request == before.marker_toggle_request);
    field("next_scheme_request", now.next_scheme_request == before.next_scheme_request);
    field("glide_ticks", now.glide_ticks == before.glide_ticks);
    field("previous_pixel_dx", now.previous_pixel_dx == before.previous_pixel_dx);
    field("previous_pixel_dy", now.previous_pixel_dy == before.previous_pixel_dy);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "changed:" << diff;
}

std::vector<int16_t> copy_of(const int16_t* buffer, size_t values) { return {buffer, buffer + values}; }

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override { start_afresh(); }

    // A fresh explorer, started up: two frames shown, the timer armed.
    void start_afresh() {
        restore_start_values_for_testing();
        use_fixed_seed(test_seed);
        select_frame_kernel(FrameKernel::scalar, 1);
        offscreen_reset();
        window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr) << platform_error();
    }

    // Manual mode with the view at home, as after switching the autopilot off
    // there and before any key moved it.
    void manual_at_home() {
        view.autopilot_on = 0;
        view.current_view = home_view;
        view.previous_view = start_previous_view;
    }

    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        return platform_dispatch_message(Message{window, message, wparam, lparam});
    }
    intptr_t key(uintptr_t code) { return send(WM_KEYDOWN, code); }
    intptr_t click(uint32_t x, uint32_t y) { return send(WM_LBUTTONDOWN, 0, make_point_lparam(x, y)); }

    size_t mark() const { return offscreen_events().size(); }

    WindowHandle window = nullptr;
};

// --- the key table ---

// --- [SECTION] keys ------------------------------------------------------------

TEST_F(InteractionTest, EveryBoundKeyDoesItsActionAndRunsAFrameOrNot) {
    using Check = std::function<void(const ViewState& before)>;
    auto moved_to = [](ViewRect want) -> Check {
        return [want](const ViewState&) {
            EXPECT_TRUE(views_equal(view.current_view, want));
            EXPECT_TRUE(views_equal(view.previous_view, want)) << "previous_view";
        };
    };
    struct Case {
        uintptr_t code;
        const char* name;
        bool frame_follows;
        Check check;
        std::function<void()> prepare = nullptr;  // after manual_at_home
    };
    const Check autopilot_switched_on = [](const ViewState&) {
        EXPECT_EQ(view.autopilot_on, 1);
        EXPECT_EQ(view.autopilot_toggle_request, 0);
        EXPECT_TRUE(views_equal(view.previous_view, home_view)) << "no glide from home in the frame";
        EXPECT_EQ(view.show_target_marker, 1) << "a reset, not a toggle";
    };
    const auto marker_on = [] { view.show_target_marker = 1; };
    // Each case starts in manual mode at the home view.
    const std::vector<Case> cases = {
        {27, "Esc", true,
         [](const ViewState&) {
             // Manual mode: the reset puts the view home, the autopilot on and
             // the marker off, and the frame's glide starts from home.
             EXPECT_EQ(view.autopilot_on, 1);
             EXPECT_EQ(view.show_target_marker, 0);
             EXPECT_TRUE(views_equal(view.previous_view, home_view));
         },
         [] {
             view.current_view = {1, -1, 1, -1};
             view.show_target_marker = 1;
         }},
        {32, "Space", true, autopilot_switched_on, marker_on},
        {'A', "A", true, autopilot_switched_on, marker_on},
        {37, "Left", true, moved_to({4, -6, 4, -4})},
        {'H', "H", true, moved_to({4, -6, 4, -4})},
        {38, "Up", true, moved_to({5, -5, 4.8f, -3.2f})},
        {'K', "K", true, moved_to({5, -5, 4.8f, -3.2f})},
        {39, "Right", true, moved_to({6, -4, 4, -4})},
        {'L', "L", true, moved_to({6, -4, 4, -4})},
        {40, "Down", true, moved_to({5, -5, 3.2f, -4.8f})},
        {'J', "J", true, moved_to({5, -5, 3.2f, -4.8f})},
        {'X', "X", true, moved_to({6, -6, 4.8f, -4.8f})},
        {'Z', "Z", true, moved_to({4, -4, 3.2f, -3.2f})},
        {VK_OEM_PLUS, "= and + (187)", true, moved_to({4, -4, 3.2f, -3.2f})},
        {VK_ADD, "keypad + (107)", true, moved_to({4, -4, 3.2f, -3.2f})},
        {VK_OEM_MINUS, "- (189)", true, moved_to({6, -6, 4.8f, -4.8f})},
        {VK_SUBTRACT, "keypad - (109)", true, moved_to({6, -6, 4.8f, -4.8f})},
        {'C', "C", true,
         [](const ViewState& before) {
             EXPECT_EQ(view.colour_scheme, before.colour_scheme + 1);
             EXPECT_EQ(view.next_scheme_request, 0);
         }},
        {'D', "D", false,
         [](const ViewState& before) {
             EXPECT_TRUE(state_unchanged(before));
             EXPECT_EQ(offscreen_events_of(OffscreenEventKind::message_box).size(), 1u);
         }},
        {'F', "F", true, [](const ViewState&) { EXPECT_EQ(view.julia_mode, 1); }},
        {'Q', "Q", false,
         [](const ViewState&) {
             EXPECT_EQ(offscreen_events_of(OffscreenEventKind::quit).size(), 1u);
             EXPECT_FALSE(offscreen_timer_armed());
         }},
        {'S', "S", true,
         [](const ViewState&) {
             EXPECT_EQ(view.full_escape_test, 0);
             EXPECT_EQ(view.escape_test_toggle_request, 0);
         }},
        {'T', "T", true,
         [](const ViewState&) {
             EXPECT_EQ(view.show_target_marker, 1);
             EXPECT_EQ(view.marker_toggle_request, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        manual_at_home();
        if (c.prepare) c.prepare();
        const ViewState before = view;
        const size_t m = mark();
        EXPECT_EQ(key(c.code), 0);
        const std::vector<std::string> events = events_since(m);
        if (c.frame_follows) {
            EXPECT_EQ(events, one_frame);
        } else {
            EXPECT_EQ(std::count(events.begin(), events.end(), "show frame"), 0);
            EXPECT_EQ(std::count(events.begin(), events.end(), "kill timer 1"), 1) << "D and Q stop the timer once";
        }
        c.check(before);
    }
}

TEST_F(InteractionTest, UnboundCodesDoNothingAtAll) {
    std::vector<uintptr_t> codes = {0, 1, 8, 13, 26, 91, 92, 112, 186, 255, 256, 0xffff, ~uintptr_t(0)};
    for (uintptr_t c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (char letter : std::string("BEGIMNOPRUVWY")) codes.push_back(uintptr_t(letter));
    for (uintptr_t c : {28, 29, 30, 31, 33, 34, 35, 36, 41, 42, 43, 44, 45, 46, 47, 58, 59, 60, 61, 62, 63, 64})
        codes.push_back(c);
    // A code far above the table whose low 32 bits name a bound key.
    if (sizeof(uintptr_t) > 4) {
        codes.push_back((uintptr_t(1) << 32) | 'Q');
        codes.push_back((uintptr_t(1) << 32) | VK_SPACE);
    }
    for (bool manual : {false, true}) {
        start_afresh();
        if (manual) manual_at_home();
        for (uintptr_t code : codes) {
            SCOPED_TRACE((manual ? "manual, code " : "autopilot, code ") + std::to_string(code));
            const ViewState before = view;
            const uint32_t random_before = random_state();
            const std::vector<int16_t> rgb_before = copy_of(view.frame_rgb, 3 * pixel_count);
            const std::vector<uint8_t> screen_before = offscreen_pixel_memory();
            const size_t m = mark();
            EXPECT_EQ(key(code), 0);
            EXPECT_EQ(events_since(m), no_events);
            EXPECT_TRUE(state_unchanged(before));
            EXPECT_EQ(random_state(), random_before);
            EXPECT_TRUE(copy_of(view.frame_rgb, 3 * pixel_count) == rgb_before) << "frame_rgb was written";
            EXPECT_TRUE(offscreen_pixel_memory() == screen_before) << "the screen was written";
        }
    }
}

// With the autopilot on, the moves change nothing: the frame that follows is
// the one a timer tick would have run.
TEST_F(InteractionTest, MovesWithTheAutopilotOnLeaveTheViewToTheAutopilot) {
    start_afresh();
    send(WM_TIMER, frame_timer_id);
    const ViewState after_tick = view;

    struct Case {
        const char* name;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    const Case cases[] = {
        {"Left", WM_KEYDOWN, VK_LEFT, 0},   {"Up", WM_KEYDOWN, VK_UP, 0},     {"Right", WM_KEYDOWN, VK_RIGHT, 0},
        {"Down", WM_KEYDOWN, VK_DOWN, 0},   {"H", WM_KEYDOWN, 'H', 0},        {"J", WM_KEYDOWN, 'J', 0},
        {"K", WM_KEYDOWN, 'K', 0},          {"L", WM_KEYDOWN, 'L', 0},        {"X", WM_KEYDOWN, 'X', 0},
        {"Z", WM_KEYDOWN, 'Z', 0},          {"click", WM_LBUTTONDOWN, 0, make_point_lparam(0, 0)},
        {"click at the corner", WM_LBUTTONDOWN, 0, make_point_lparam(319, 239)},
        {"+", WM_KEYDOWN, VK_OEM_PLUS, 0},  {"keypad -", WM_KEYDOWN, VK_SUBTRACT, 0},
        {"wheel up", WM_MOUSEWHEEL, make_step_wparam(1), 0},
        {"spread", WM_PINCH, make_step_wparam(1), 0},
        {"drag", WM_DRAG, make_step_wparam(-7), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        const size_t m = mark();
        EXPECT_EQ(send(c.message, c.wparam, c.lparam), 0);
        EXPECT_EQ(events_since(m), one_frame);
        EXPECT_TRUE(state_unchanged(after_tick));
    }
}

// --- the mouse ---

// --- [SECTION] clicks and moves ------------------------------------------------

TEST_F(InteractionTest, ClickRowsCountUpwardFromTheBottomEdge) {
    struct Case {
        uint32_t x, y;  // the pointer, from the top-left corner
        double px, py;  // what click_recentre is to receive
    };
    const Case cases[] = {
        {160, 0, 160, 240},  // top row
        {160, 239, 160, 1},  // bottom row
        {0, 0, 0, 240},
        {319, 120, 319, 120},
        {7, 200, 7, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        start_afresh();
        manual_at_home();
        click_recentre(c.px, c.py);
        const ViewRect want = view.current_view;

        start_afresh();
        manual_at_home();
        const size_t m = mark();
        EXPECT_EQ(click(c.x, c.y), 0);
        EXPECT_EQ(events_since(m), one_frame);
        EXPECT_TRUE(views_equal(view.current_view, want));
        EXPECT_TRUE(views_equal(view.previous_view, start_previous_view)) << "a click leaves previous_view alone";
    }
}

TEST_F(InteractionTest, ClickRecentresOnTheClickedPoint) {
    struct Case {
        uint32_t x, y;
        ViewRect want;
    };
    const Case cases[] = {
        {160, 120, home_view},         // the centre keeps the view
        {0, 0, {0, -10, 8, 0}},        // recentred on (-5, 4)
        {160, 0, {5, -5, 8, 0}},       // on (0, 4)
        {80, 180, {2.5f, -7.5f, 2, -6}},  // on (-2.5, -2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        start_afresh();
        manual_at_home();
        click(c.x, c.y);
        EXPECT_TRUE(views_equal(view.current_view, c.want));
    }
}

// There is no double-click message: a double click is two presses, each
// recentring and each with its frame.
TEST_F(InteractionTest, DoubleClickIsTwoClicks) {
    manual_at_home();
    const size_t m = mark();
    click(0, 0);
    click(0, 0);
    std::vector<std::string> two_frames = one_frame;
    two_frames.insert(two_frames.end(), one_frame.begin(), one_frame.end());
    EXPECT_EQ(events_since(m), two_frames);
    EXPECT_TRUE(views_equal(view.current_view, {-5, -15, 12, 4}));
}

TEST_F(InteractionTest, RightButtonRecordsTheRequestAndRunsNoFrame) {
    const size_t m = mark();
    EXPECT_EQ(send(WM_RBUTTONDOWN, 0, make_point_lparam(10, 10)), 0);
    EXPECT_EQ(events_since(m), no_events);
    EXPECT_EQ(view.autopilot_toggle_request, 1);
    EXPECT_EQ(view.autopilot_on, 1);
    // The next frame carries it out.
    send(WM_TIMER, frame_timer_id);
    EXPECT_EQ(view.autopilot_on, 0);
    EXPECT_EQ(view.autopilot_toggle_request, 0);
}

// --- manual navigation ---

// Off the home view the roundings show: the tenth is a double, every step is
// rounded to float, and nothing bounds the result.
TEST_F(InteractionTest, PansAndZoomsRoundEachStepToFloat) {
    const ViewRect tall = {1, 0, 1.1f, 0};
    const ViewRect one_ulp = {-0.75f, -0x1.800004p-1f, 0x1.99999ap-4f, 0x1.99997ep-4f};
    const ViewRect widest = {FLT_MAX, 0, 1, 0};
    struct Case {
        const char* name;
        ViewRect from;
        uintptr_t key;
        ViewRect want;
    };
    const Case cases[] = {
        {"Up", tall, VK_UP, {1, 0, 0x1.35c29p+0f, 0x1.c28f5cp-4f}},  // not 0x1.c28f5ep-4 (a float tenth)
        {"Down", tall, VK_DOWN, {1, 0, 0x1.fae148p-1f, -0x1.c28f5cp-4f}},
        {"Z", tall, 'Z', {0x1.ccccccp-1f, 0x1.99999ap-4f, 0x1.fae148p-1f, 0x1.c28f5cp-4f}},
        {"X", tall, 'X', {0x1.19999ap+0f, -0x1.99999ap-4f, 0x1.35c29p+0f, -0x1.c28f5cp-4f}},
        {"Right at one float step", one_ulp, VK_RIGHT, one_ulp},  // too small a tenth to move an edge
        {"Z at one float step", one_ulp, 'Z', {-0.75f, -0x1.800004p-1f, 0x1.999998p-4f, 0x1.99998p-4f}},
        {"Right past the float limit", widest, VK_RIGHT, {INFINITY, 0x1.999998p+124f, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        manual_at_home();
        view.current_view = c.from;
        key(c.key);
        EXPECT_TRUE(views_equal(view.current_view, c.want));
        EXPECT_TRUE(views_equal(view.previous_view, c.want));
    }
}

// The wheel and the pinch are Z and X: the same view, bit for bit, from any
// view, and the frame follows; a step of 0 is nothing at all.
TEST_F(InteractionTest, WheelAndPinchStepsZoomAsZAndX) {
    const ViewRect tall = {1, 0, 1.1f, 0};
    struct Case {
        const char* name;
        uint32_t message;
        int32_t step;
        uintptr_t same_as;  // the key it equals; 0: none, nothing happens
    };
    const Case cases[] = {
        {"wheel up", WM_MOUSEWHEEL, 1, 'Z'},   {"wheel down", WM_MOUSEWHEEL, -1, 'X'},
        {"spread", WM_PINCH, 1, 'Z'},          {"pinch", WM_PINCH, -1, 'X'},
        {"wheel of nothing", WM_MOUSEWHEEL, 0, 0}, {"pinch of nothing", WM_PINCH, 0, 0},
    };
    for (const ViewRect& from : {home_view, tall}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from " + text_of(from));
            ViewRect want = from;
            if (c.same_as) {
                start_afresh();
                manual_at_home();
                view.current_view = from;
                key(c.same_as);
                want = view.current_view;
            }
            start_afresh();
            manual_at_home();
            view.current_view = from;
            const ViewState before = view;
            const size_t m = mark();
            EXPECT_EQ(send(c.message, make_step_wparam(c.step)), 0);
            if (c.same_as) {
                EXPECT_EQ(events_since(m), one_frame);
                EXPECT_TRUE(views_equal(view.current_view, want));
                EXPECT_TRUE(views_equal(view.previous_view, want));
            } else {
                EXPECT_EQ(events_since(m), no_events);
                EXPECT_TRUE(state_unchanged(before));
            }
        }
    }
}

// A drag moves the view by the pointer's move, the picture following it:
// right moves the view left, down moves it up, each offset rounded to a
// float once and added to both edges of its axis.
TEST_F(InteractionTest, DragsPanByThePointersMoveRoundedOnceAnAxis) {
    const ViewRect tall = {1, 0, 1.1f, 0};
    const ViewRect one_ulp = {-0.75f, -0x1.800004p-1f, 0x1.99999ap-4f, 0x1.99997ep-4f};
    struct Case {
        const char* name;
        ViewRect from;
        int32_t columns, rows;
        ViewRect want;
    };
    const Case cases[] = {
        // At home a column is 1/32 and a row 1/30: 32 columns and 24 rows are a tenth.
        {"32 columns left, as Right", home_view, -32, 0, {6, -4, 4, -4}},
        {"24 rows down, as Up", home_view, 0, 24, {5, -5, 4.8f, -3.2f}},
        {"one column right", home_view, 1, 0, {4.96875f, -5.03125f, 4, -4}},
        {"both ways at once", home_view, 10, -3, {4.6875f, -5.3125f, 3.9f, -4.1f}},
        // 3 x 1.1 / 240 is no float: rounded once, then added to each edge.
        {"three rows up of a tall view", tall, 0, -3, {1, 0, 0x1.16147cp+0f, -0x1.c28f5cp-7f}},
        {"a row too small to move an edge", one_ulp, 0, 1, one_ulp},
        {"the farthest drag", home_view, max_drag_step, -max_drag_step,
         {-1018.96875f, -1028.96875f, -0x1.100eeep+10f, -0x1.120eeep+10f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        manual_at_home();
        view.current_view = c.from;
        const size_t m = mark();
        EXPECT_EQ(send(WM_DRAG, make_step_wparam(c.columns), intptr_t(c.rows)), 0);
        EXPECT_EQ(events_since(m), one_frame);
        EXPECT_TRUE(views_equal(view.current_view, c.want));
        EXPECT_TRUE(views_equal(view.previous_view, c.want)) << "as after a key pan";
    }

    // A drag of nothing is no command.
    start_afresh();
    manual_at_home();
    const ViewState before = view;
    const size_t m = mark();
    send(WM_DRAG, make_step_wparam(0), 0);
    EXPECT_EQ(events_since(m), no_events);
    EXPECT_TRUE(state_unchanged(before));
}

TEST_F(InteractionTest, TheAutopilotStepAfterAPanReturnsHomeAndLeavesTheView) {
    manual_at_home();
    view.target_view = {1, 0.5f, 1, 0.5f};
    view.target_stack[0] = view.target_stack[1] = {2, 1, 2, 1};
    view.target_stack_depth = 2;
    view.previous_pixel_dx = view.previous_pixel_dy = 0;  // only the pan's equal edges can send it home
    key(VK_RIGHT);
    EXPECT_EQ(last_target_decision(), TargetDecision::return_home);
    EXPECT_TRUE(views_equal(view.target_view, home_view));
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_TRUE(views_equal(view.current_view, {6, -4, 4, -4}));
    EXPECT_EQ(view.autopilot_on, 0);

    // Switched on again, the autopilot glides from there toward home.
    key(VK_SPACE);
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_LT(view.current_view.x_max, 6.0f);
    EXPECT_GT(view.current_view.x_max, 5.0f);
}

TEST_F(InteractionTest, GoHomeWithTheAutopilotOnSetsOnlyTheTarget) {
    view.current_view = {1, -1, 0.5f, -0.5f};
    view.previous_view = {1.5f, -1, 0.5f, -0.5f};
    view.target_view = {0.25f, 0, 0.1f, 0};
    view.target_stack_depth = 3;
    view.pixel_dx = 0.125;
    view.glide_ticks = 17;
    const ViewState before = view;
    go_home();
    EXPECT_TRUE(views_equal(view.target_view, home_view));
    EXPECT_EQ(view.target_stack_depth, 0);
    view.target_view = before.target_view;
    view.target_stack_depth = before.target_stack_depth;
    EXPECT_TRUE(state_unchanged(before)) << "nothing but the target and the stack";
}

TEST_F(InteractionTest, GoHomeInManualModeResetsTheViewAtOnce) {
    view.autopilot_on = 0;
    view.current_view = {1, -1, 0.5f, -0.5f};
    view.target_stack_depth = 4;
    view.show_target_marker = 1;
    view.full_escape_test = 0;
    view.colour_scheme = 3;
    draw_random();
    go_home();
    EXPECT_TRUE(views_equal(view.current_view, home_view));
    EXPECT_TRUE(views_equal(view.target_view, home_view));
    EXPECT_TRUE(views_equal(view.previous_view, start_previous_view));
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_EQ(view.colour_scheme, 3) << "the scheme is kept";
    EXPECT_EQ(random_state(), test_seed) << "the generator is seeded again";
    EXPECT_EQ(view.pixel_dx, 0.03125);
}

// --- requests ---

// --- [SECTION] requests --------------------------------------------------------

TEST_F(InteractionTest, AutopilotRequestsCancelInPairs) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uintptr_t>> inputs;  // message, wparam
        int32_t autopilot_after_tick;
    };
    const std::vector<Case> cases = {
        {"one right click", {{WM_RBUTTONDOWN, 0}}, 0},
        {"two right clicks", {{WM_RBUTTONDOWN, 0}, {WM_RBUTTONDOWN, 0}}, 1},
        {"right click then Space", {{WM_RBUTTONDOWN, 0}, {WM_KEYDOWN, VK_SPACE}}, 1},
        {"Space", {{WM_KEYDOWN, VK_SPACE}}, 0},
        {"A twice", {{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, 'A'}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        for (const auto& input : c.inputs) send(input.first, input.second, make_point_lparam(5, 5));
        send(WM_TIMER, frame_timer_id);
        EXPECT_EQ(view.autopilot_on, c.autopilot_after_tick);
        EXPECT_EQ(view.autopilot_toggle_request, 0);
    }
}

TEST_F(InteractionTest, NextSchemeRequestIsSetNotFlipped) {
    request_next_scheme();
    request_next_scheme();
    send(WM_TIMER, frame_timer_id);
    EXPECT_EQ(view.colour_scheme, 1) << "two requests before one frame advance once";
    key('C');
    key('C');
    EXPECT_EQ(view.colour_scheme, 3) << "each press has its own frame";
}

// The frame after C from scheme 5 is coloured in scheme 0.
TEST_F(InteractionTest, SchemeWrapsToZeroInTheFrameThatFollows) {
    view.colour_scheme = 5;
    key('C');
    EXPECT_EQ(view.colour_scheme, 0);
    int16_t want[3];
    for (int i = 0; i < pixel_count; ++i) {
        colour_of_count(view.frame_counts[i], 0, want);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(view.frame_rgb[3 * i + c], want[c]) << "pixel " << i << " channel " << c;
            ASSERT_EQ(offscreen_screen_byte(i % 320, i / 320, c), uint8_t(want[c]));
        }
    }
}

TEST_F(InteractionTest, EscapeTestToggleTakesEffectInTheFrameThatFollows) {
    manual_at_home();
    key('F');  // any frame at the still view: the counts under the full test
    key('F');
    const std::vector<int16_t> full_counts = copy_of(view.frame_counts, pixel_count);
    key('S');
    EXPECT_EQ(view.full_escape_test, 0);
    const std::vector<int16_t> alternative_counts = copy_of(view.frame_counts, pixel_count);
    EXPECT_TRUE(alternative_counts != full_counts);
    build_mandelbrot_frame();
    EXPECT_TRUE(copy_of(view.frame_counts, pixel_count) == alternative_counts);
    key('S');
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_TRUE(copy_of(view.frame_counts, pixel_count) == full_counts);
}

// The pixels where the colours differ from the plain colouring of the counts.
std::vector<int> marked_pixels() {
    std::vector<int> marked;
    int16_t plain[3];
    for (int i = 0; i < pixel_count; ++i) {
        colour_of_count(view.frame_counts[i], view.colour_scheme, plain);
        const int16_t* got = view.frame_rgb + 3 * i;
        if (got[0] != plain[0] || got[1] != plain[1] || got[2] != plain[2]) {
            EXPECT_EQ(got[0], 255) << "a marked pixel has 255 in channel 0";
            EXPECT_EQ(got[1], plain[1]);
            EXPECT_EQ(got[2], plain[2]);
            marked.push_back(i);
        }
    }
    return marked;
}

TEST_F(InteractionTest, MarkerToggleTakesEffectInTheFrameThatFollows) {
    EXPECT_TRUE(marked_pixels().empty());
    key('T');
    EXPECT_EQ(view.show_target_marker, 1);
    const std::vector<int> marked = marked_pixels();
    EXPECT_FALSE(marked.empty());
    EXPECT_LE(marked.size(), size_t(9 * (1 + view.target_stack_depth)));
    for (int i : marked) EXPECT_EQ(offscreen_screen_byte(i % 320, i / 320, 0), 255);
    key('T');
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_TRUE(marked_pixels().empty());
}

// --- Julia and quit ---

TEST_F(InteractionTest, FFlipsJuliaModeAndItsFrameShowsTheJuliaImage) {
    for (int32_t want : {1, 0, 1}) {
        SCOPED_TRACE("julia_mode " + std::to_string(want));
        const size_t m = mark();
        key('F');
        EXPECT_EQ(events_since(m), one_frame);
        EXPECT_EQ(view.julia_mode, want);
        const int16_t* shown = want ? view.julia_rgb : view.frame_rgb;
        EXPECT_EQ(shown_buffer(), shown);
        for (int i = 0; i < pixel_count; i += 7)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(offscreen_screen_byte(i % 320, i / 320, c), uint8_t(shown[3 * i + c]))
                    << "pixel " << i << " channel " << c;
    }
}

TEST_F(InteractionTest, QRunsTheShutDownAndNoFrame) {
    const size_t m = mark();
    EXPECT_EQ(key('Q'), 0);
    EXPECT_EQ(events_since(m),
              (std::vector<std::string>{"show cleared", "display step 6", "kill timer 1", "quit 0"}));
    Message quit{};
    EXPECT_FALSE(platform_get_message(quit));
    EXPECT_EQ(quit.message, uint32_t(WM_QUIT));
    EXPECT_EQ(quit.wparam, 0u);
}

// --- the coordinates report ---

// --- [SECTION] coordinates -----------------------------------------------------

TEST_F(InteractionTest, HomeCoordinatesTextIsExact) {
    view.current_view = home_view;
    view.target_view = home_view;
    const std::string text = coordinates_text();
    EXPECT_EQ(text,
              "x (-5.000000 to 5.000000); y (-4.000000 to 4.000000)\n"
              "center: (0.000000,0.000000); width: 10.000000\n"
              "\n"
              "target x: (-5.000000 to 5.000000) y: (-4.000000 to4.000000)\n"
              "center: (0.000000,0.000000); width: 10.000000");
    EXPECT_EQ(text.size(), 205u);
}

// Every number at its longest (47 characters): the text is held whole.
TEST_F(InteractionTest, CoordinatesTextNearTheFloatLimitIsWhole) {
    const ViewRect far = {-2.3e38f, -1.1e38f, -2.3e38f, -1.1e38f};
    view.current_view = far;
    view.target_view = far;
    const double lo = double(far.x_min), hi = double(far.x_max);
    const double centre = double(float(hi + lo)) * 0.5, width = double(float(hi - lo));
    char big[4096];
    const int n = std::snprintf(big, sizeof big,
                                "x (%f to %f); y (%f to %f)\ncenter: (%f,%f); width: %f\n\n"
                                "target x: (%f to %f) y: (%f to%f)\ncenter: (%f,%f); width: %f",
                                lo, hi, lo, hi, centre, centre, width, lo, hi, lo, hi, centre, centre, width);
    ASSERT_EQ(n, 745);
    EXPECT_EQ(coordinates_text(), std::string(big));
    EXPECT_EQ(std::to_string(lo).size(), 47u);
}

TEST_F(InteractionTest, CoordinatesTextShowsInfinitiesAndNaN) {
    view.current_view = {INFINITY, -FLT_MAX, NAN, -INFINITY};
    view.target_view = {3.4e38f, -3.4e38f, INFINITY, NAN};
    EXPECT_EQ(coordinates_text(),
              "x (-340282346638528859811704183484516925440.000000 to inf); y (-inf to nan)\n"
              "center: (inf,nan); width: inf\n"
              "\n"
              "target x: (-339999995214436424907732413799364296704.000000 to "
              "339999995214436424907732413799364296704.000000) y: (nan toinf)\n"
              "center: (0.000000,nan); width: inf");
}

// D: timer stopped, the box, timer again, half a second's pause, no frame;
// the next tick comes once the pause is over.
TEST_F(InteractionTest, DShowsTheReportWithTheTimerHeldAndRunsNoFrame) {
    const ViewState before = view;
    const std::string text = coordinates_text();
    const uint64_t clock_before = offscreen_clock_ms();
    const size_t m = mark();
    EXPECT_EQ(key('D'), 0);
    EXPECT_EQ(events_since(m), (std::vector<std::string>{"kill timer 1", "box [Coordinates] style 0",
                                                         "set timer 1 120", "sleep 500"}));
    const std::vector<OffscreenEvent> boxes = offscreen_events_of(OffscreenEventKind::message_box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].style, uint32_t(MB_OK));
    EXPECT_EQ(offscreen_clock_ms(), clock_before + 500);
    EXPECT_TRUE(state_unchanged(before));

    // In manual mode the second block still describes the target.
    manual_at_home();
    view.target_view = {1, 0, 1, 0};
    key('D');
    const std::string report = offscreen_events_of(OffscreenEventKind::message_box).back().text;
    EXPECT_NE(report.find("target x: (0.000000 to 1.000000) y: (0.000000 to1.000000)\n"
                          "center: (0.500000,0.500000); width: 1.000000"),
              std::string::npos)
        << report;
}

}  // namespace
