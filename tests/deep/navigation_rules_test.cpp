// The navigation's rules hold for both number types: with the autopilot on a
// pan, zoom, drag or click changes nothing and Esc sends only the target
// home, its glide count kept; with it off Esc resets the view, a pan, zoom or
// drag leaves the equal views that send the next autopilot step home, and a
// click does not; in deep mode the view state's floats are the deep view's
// mirror after each.  Each case runs on the float type and on the deep type,
// mid-flight, after the autopilot has glided away from home.
#include <gtest/gtest.h>

#include <string>

#include "host/deep_mode.h"
#include "host/frame_cycle.h"
#include "imaging/deep/deep_view.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/navigation.h"
#include "interaction/number_type.h"
#include "platform/offscreen.h"
#include "platform/platform.h"

namespace {

std::string text_of(const ViewRect& v) {
    return "(" + std::to_string(v.x_max) + ", " + std::to_string(v.x_min) + ", " + std::to_string(v.y_max) + ", " +
           std::to_string(v.y_min) + ")";
}

bool same(const ViewRect& a, const ViewRect& b) {
    return a.x_max == b.x_max && a.x_min == b.x_min && a.y_max == b.y_max && a.y_min == b.y_min;
}

// A deep rectangle, every digit of its centre and spans.
std::string text_of(const DeepRect& r) {
    return exact_decimal(r.centre_re) + ", " + exact_decimal(r.centre_im) + ", " + exact_decimal(r.width) + ", " +
           exact_decimal(r.height);
}

// What the rules may change: the view state's views, stack, flags and glide
// count, and in deep mode the deep view's own current and target views and
// its mark of a key move.
struct Snapshot {
    ViewRect current, target, previous;
    int32_t stack_depth, autopilot_on, glide_ticks;
    std::string deep_current, deep_target;
    int32_t moved_by_keys;

    static Snapshot now() {
        Snapshot s{view.current_view, view.target_view, view.previous_view, view.target_stack_depth,
                   view.autopilot_on, view.glide_ticks, "", "", 0};
        if (const DeepView* d = deep_view()) {
            s.deep_current = text_of(d->current);
            s.deep_target = text_of(d->target);
            s.moved_by_keys = d->moved_by_keys;
        }
        return s;
    }
};

// In deep mode, the view state's floats that the trace and the rules read
// are the deep view's float mirror after every operation of the type.
::testing::AssertionResult floats_mirror_the_deep_view() {
    const DeepView* d = deep_view();
    if (!d) return ::testing::AssertionSuccess();
    std::string diff;
    if (!same(view.current_view, float_rect_of(d->current))) diff += " current_view";
    if (!same(view.target_view, float_rect_of(d->target))) diff += " target_view";
    if (view.pixel_dx != to_double(deep_step(d->current.width, view.image_width))) diff += " pixel_dx";
    if (view.pixel_dy != to_double(deep_step(d->current.height, view.image_height))) diff += " pixel_dy";
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the deep view's:" << diff;
}

::testing::AssertionResult unchanged(const Snapshot& before) {
    const Snapshot now = Snapshot::now();
    std::string diff;
    auto field = [&diff](const char* name, bool equal) {
        if (!equal) diff += std::string(" ") + name;
    };
    field("current_view", same(now.current, before.current));
    field("target_view", same(now.target, before.target));
    field("previous_view", same(now.previous, before.previous));
    field("target_stack_depth", now.stack_depth == before.stack_depth);
    field("autopilot_on", now.autopilot_on == before.autopilot_on);
    field("glide_ticks", now.glide_ticks == before.glide_ticks);
    field("deep current", now.deep_current == before.deep_current);
    field("deep target", now.deep_target == before.deep_target);
    field("moved_by_keys", now.moved_by_keys == before.moved_by_keys);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "changed:" << diff;
}

enum class Outcome {
    nothing,      // everything as it was
    target_home,  // the target and the stack home, the view and the glide count kept
    reset,        // the view home at once, the autopilot on
    moved,        // the view moved; previous_view equals it, so the next step goes home
    recentred,    // the view moved; previous_view (and the deep mark) as they were
};

struct Case {
    const char* name;
    int32_t autopilot_on;
    void (*act)();
    Outcome outcome;
};

const Case cases[] = {
    {"Left, autopilot on", 1, [] { pan_zoom(0, -1, 0); }, Outcome::nothing},
    {"Z, autopilot on", 1, [] { pan_zoom(0, 0, -1); }, Outcome::nothing},
    {"drag, autopilot on", 1, [] { drag_pan(-7, 5); }, Outcome::nothing},
    {"click, autopilot on", 1, [] { click_recentre(40, 200); }, Outcome::nothing},
    {"Esc, autopilot on", 1, go_home, Outcome::target_home},
    {"Esc, autopilot off", 0, go_home, Outcome::reset},
    {"Up, autopilot off", 0, [] { pan_zoom(1, 0, 0); }, Outcome::moved},
    {"X, autopilot off", 0, [] { pan_zoom(0, 0, 1); }, Outcome::moved},
    {"drag, autopilot off", 0, [] { drag_pan(-7, 5); }, Outcome::moved},
    {"click, autopilot off", 0, [] { click_recentre(40, 200); }, Outcome::recentred},
};

class NavigationRules : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        select_frame_kernel(FrameKernel::fast, 2);
        use_fixed_seed(5);
        if (GetParam()) {
            std::string why;
            ASSERT_TRUE(enter_deep_mode(default_deep_limit, why)) << why;
        }
        offscreen_reset(OffscreenConfig());
        window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr) << platform_error();
        // Mid-flight: the view glided away from home toward a target.
        for (int i = 0; i < 12; ++i) run_frame(window);
    }
    void TearDown() override {
        if (window) platform_close_window(window);
        leave_deep_mode();
        use_clock_seed();
    }

    WindowHandle window = nullptr;
};

TEST_P(NavigationRules, HoldForTheNumberTypeInUse) {
    ASSERT_EQ(&number_type() == &float_numbers(), !GetParam());
    ASSERT_GT(view.glide_ticks, 1);
    ASSERT_FALSE(same(view.current_view, home_view)) << "the flight never left home";
    ASSERT_FALSE(same(view.target_view, home_view)) << "the autopilot has no target of its own";
    EXPECT_TRUE(floats_mirror_the_deep_view()) << "after the frames";
    // The home view as the deep type holds it.
    const std::string deep_home = GetParam() ? text_of(deep_rect_of(home_view)) : "";

    // Every case starts from the same mid-flight state.
    const ViewState flying = view;
    DeepRect deep_current, deep_target;
    if (const DeepView* d = deep_view()) {
        deep_current = d->current;
        deep_target = d->target;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.current_view = flying.current_view;
        view.target_view = flying.target_view;
        view.previous_view = flying.previous_view;
        view.pixel_dx = flying.pixel_dx;
        view.pixel_dy = flying.pixel_dy;
        view.target_stack_depth = flying.target_stack_depth;
        view.glide_ticks = flying.glide_ticks;
        view.autopilot_on = c.autopilot_on;
        if (DeepView* d = deep_view()) {
            d->current = deep_current;
            d->target = deep_target;
            d->moved_by_keys = 0;
        }
        const Snapshot before = Snapshot::now();
        c.act();
        EXPECT_TRUE(floats_mirror_the_deep_view());
        const Snapshot after = Snapshot::now();
        switch (c.outcome) {
            case Outcome::nothing:
                EXPECT_TRUE(unchanged(before));
                break;
            case Outcome::target_home:
                EXPECT_TRUE(same(after.target, home_view)) << text_of(after.target);
                EXPECT_EQ(after.stack_depth, 0);
                EXPECT_EQ(after.glide_ticks, before.glide_ticks) << "Esc keeps the glide count";
                EXPECT_TRUE(same(after.current, before.current));
                EXPECT_TRUE(same(after.previous, before.previous));
                EXPECT_EQ(after.deep_current, before.deep_current);
                EXPECT_EQ(after.deep_target, deep_home);
                break;
            case Outcome::reset:
                EXPECT_TRUE(same(after.current, home_view)) << text_of(after.current);
                EXPECT_TRUE(same(after.target, home_view)) << text_of(after.target);
                EXPECT_EQ(after.stack_depth, 0);
                EXPECT_EQ(after.autopilot_on, 1);
                EXPECT_EQ(after.deep_current, deep_home);
                EXPECT_EQ(after.deep_target, deep_home);
                EXPECT_EQ(after.moved_by_keys, 0);
                break;
            case Outcome::moved:
            case Outcome::recentred: {
                const bool recentred = c.outcome == Outcome::recentred;
                EXPECT_FALSE(same(after.current, before.current)) << "the view did not move";
                if (GetParam()) {
                    EXPECT_NE(after.deep_current, before.deep_current);
                }
                EXPECT_TRUE(same(after.target, before.target));
                EXPECT_EQ(after.deep_target, before.deep_target);
                EXPECT_EQ(after.stack_depth, before.stack_depth);
                EXPECT_EQ(after.glide_ticks, before.glide_ticks);
                if (recentred) {
                    EXPECT_TRUE(same(after.previous, before.previous)) << "a click sets no previous_view";
                    EXPECT_EQ(after.moved_by_keys, 0);
                } else {
                    EXPECT_TRUE(same(after.previous, after.current)) << text_of(after.previous);
                    EXPECT_EQ(after.moved_by_keys, GetParam() ? 1 : 0);
                }
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothTypes, NavigationRules, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& type) { return type.param ? "Deep" : "Float"; });

}  // namespace
