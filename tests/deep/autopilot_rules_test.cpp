// The rules the float and the deep autopilot share, each test a table with a
// row per kind of numbers: Esc with the autopilot on keeps the glide count, a
// hit whose y is exactly 0 counts as no hit, the search draws its numbers
// from the autopilot's own source (which the tests steer) and stops at the
// 2,000,000th try, a push onto a full stack drops the oldest entry, and a
// glide past its 200th step says it is stuck in four lines.
// Where the two differ (a failed search sends the float target home and
// backs the deep one out one level; after key moves the float autopilot goes
// home and the deep one dives on from the moved view), the row says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/decision.h"
#include "host/deep_mode.h"
#include "imaging/deep/deep_view.h"
#include "imaging/view_state.h"
#include "interaction/navigation.h"
#include "interaction/number_type.h"
#include "tests/support/autopilot_test_support.h"

using namespace autopilot_testing;

namespace {

// Pixel steps of 2^-5 on both axes: every hit is exact in both kinds of
// numbers, and buffer row 120's hit lies on the real axis.
constexpr ViewRect square_view = {5.0f, -5.0f, 3.75f, -3.75f};
constexpr double step = 0x1p-5;

ViewRect twice(const ViewRect& v) { return {v.x_max * 2.0f, v.x_min * 2.0f, v.y_max * 2.0f, v.y_min * 2.0f}; }

// The float autopilot over the view state's edges.
struct FloatAutopilotRow {
    static constexpr bool failed_search_backs_out = false;
    static constexpr bool backs_out_at_random = true;
    static constexpr bool dives_on_after_keys = false;
    static void enter() {}
    static void leave() {}
    // On its way from `current` to `target`; the last glide moved every edge.
    static void place(const ViewRect& current, const ViewRect& target) {
        view.current_view = current;
        view.target_view = target;
        view.previous_view = twice(current);
        view.previous_pixel_dx = view.previous_pixel_dy = 0.0f;  // no glide before
    }
    // The pixel steps of a view: its spans rounded to float, over the image.
    static void pixel_steps_of(const ViewRect& v, double& dx, double& dy) {
        dx = double(float(double(v.x_max) - double(v.x_min))) / width;
        dy = double(float(double(v.y_max) - double(v.y_min))) / height;
    }
    static void stack_up(const std::vector<ViewRect>& entries) {
        for (size_t i = 0; i < entries.size(); ++i) view.target_stack[i] = entries[i];
        view.target_stack_depth = int32_t(entries.size());
    }
    // As a key pan or zoom leaves the view.
    static void moved_by_keys() { view.previous_view = view.current_view; }
    static void step() { autopilot_step(); }
    static std::string decision() { return autopilot_decision::decision_name(last_target_decision()); }
    static ViewRect target() { return view.target_view; }
    static ViewRect stack_entry(int i) { return view.target_stack[i]; }
    // The centre and width of the target and of the top of the stack.
    static double centre_x(const ViewRect& r) { return (double(r.x_max) + double(r.x_min)) / 2; }
    static double centre_y(const ViewRect& r) { return (double(r.y_max) + double(r.y_min)) / 2; }
    static double target_centre_x() { return centre_x(view.target_view); }
    static double target_centre_y() { return centre_y(view.target_view); }
    static double top_centre_x() { return centre_x(view.target_stack[view.target_stack_depth - 1]); }
    static double top_centre_y() { return centre_y(view.target_stack[view.target_stack_depth - 1]); }
    static double target_width() { return double(view.target_view.x_max) - double(view.target_view.x_min); }
};

double double_of(const DeepReal& x) { return to_double(deep_difference(x, DeepReal())); }

// The deep autopilot over the deep view, its frame's grid that of the view.
struct DeepAutopilotRow {
    static constexpr bool failed_search_backs_out = true;
    static constexpr bool backs_out_at_random = false;
    static constexpr bool dives_on_after_keys = true;
    static void enter() {
        std::string why;
        ASSERT_TRUE(enter_deep_mode("1e-10000", why)) << why;
    }
    static void leave() { leave_deep_mode(); }
    static void place(const ViewRect& current, const ViewRect& target) {
        DeepView& d = *deep_view();
        d.current = deep_rect_of(current);
        d.target = deep_rect_of(target);
        d.moved_by_keys = 0;
        d.x_min = deep_point(DeepReal(), to_floatexp(double(current.x_min)), 1);
        d.y_min = deep_point(DeepReal(), to_floatexp(double(current.y_min)), 1);
        d.step_x = deep_step(d.current.width, width);
        d.step_y = deep_step(d.current.height, height);
        mirror_deep_view();  // written directly: the float mirror every operation ends with
        view.previous_view = twice(current);
    }
    // The pixel steps of a view: its deep steps (32 bits of mantissa), as doubles.
    static void pixel_steps_of(const ViewRect& v, double& dx, double& dy) {
        const DeepRect r = deep_rect_of(v);
        dx = to_double(deep_step(r.width, width));
        dy = to_double(deep_step(r.height, height));
    }
    static void stack_up(const std::vector<ViewRect>& entries) {
        DeepView& d = *deep_view();
        for (size_t i = 0; i < entries.size(); ++i) d.stack[i] = deep_rect_of(entries[i]);
        view.target_stack_depth = int32_t(entries.size());
    }
    static void moved_by_keys() { deep_view()->moved_by_keys = 1; }
    // As the frame cycle steps it: through the deep type, which mirrors the
    // moved views afterwards.
    static void step() { number_type().autopilot_step(); }
    static std::string decision() { return deep_view()->last_decision; }
    static ViewRect target() { return float_rect_of(deep_view()->target); }
    static ViewRect stack_entry(int i) { return float_rect_of(deep_view()->stack[i]); }
    static const DeepRect& top() { return deep_view()->stack[view.target_stack_depth - 1]; }
    static double target_centre_x() { return double_of(deep_view()->target.centre_re); }
    static double target_centre_y() { return double_of(deep_view()->target.centre_im); }
    static double top_centre_x() { return double_of(top().centre_re); }
    static double top_centre_y() { return double_of(top().centre_im); }
    static double target_width() { return to_double(deep_view()->target.width); }
};

// The numbers the search draws, from the autopilot's source: `numbers` in
// turn, then `miss` (index 0, a corner), and `late` at call `late_at`.
struct Script {
    std::vector<int> numbers;
    long calls = 0;
    long late_at = 0;  // 0: never
    int late = 0;
    int miss = 0;
};
Script script;

int scripted_number() {
    const long call = script.calls++;
    if (call < long(script.numbers.size())) return script.numbers[size_t(call)];
    if (call + 1 == script.late_at) return script.late;
    return script.miss;
}

template <class Row>
class EitherNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        use_fixed_seed(5);
        restore_start_values_for_testing();
        reset_view();
        Row::enter();
        this->counts.attach();
        script = Script{};
        draw_target_numbers_from_for_testing(scripted_number);
        generator_before = random_state();
    }
    void TearDown() override {
        draw_target_numbers_from_for_testing(nullptr);
        Row::leave();
        use_clock_seed();
    }

    // The hit of buffer pixel `index` at the square view: one step above the
    // point sampled for it.
    static double hit_x(int index) { return column_of(index) * step + double(square_view.x_min); }
    static double hit_y(int index) { return (height - row_of(index)) * step + double(square_view.y_min); }

    CountsFixture counts;
    uint32_t generator_before = 0;
};

using Rows = ::testing::Types<FloatAutopilotRow, DeepAutopilotRow>;
struct RowNames {
    template <class Row>
    static std::string GetName(int) {
        return std::is_same<Row, FloatAutopilotRow>() ? "Float" : "Deep";
    }
};
TYPED_TEST_SUITE(EitherNumbers, Rows, RowNames);

// Esc with the autopilot on sends the target home and empties the stack; the
// glide toward home counts on.  Only the autopilot's own return home (here
// from a target of no width) starts the count again.
TYPED_TEST(EitherNumbers, EscKeepsTheGlideCountAndTheAutopilotsOwnReturnHomeStartsItAgain) {
    // A sixteenth of the square view, far from home, on its way to a target.
    const ViewRect small_view = {0.3125f, -0.3125f, 0.234375f, -0.234375f};
    const ViewRect far_target = {0.25f, 0.125f, 0.125f, 0.0625f};
    const ViewRect no_width = {0.25f, 0.25f, 0.125f, 0.0625f};
    const struct {
        const char* name;
        bool esc;
        std::string decision;
        int ticks_after;
    } cases[] = {{"Esc", true, "keep", 18}, {"target of no width", false, "return_home", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam::place(small_view, c.esc ? far_target : no_width);
        TypeParam::stack_up({{2, 1, 2, 1}, {-1, -2, 1, 0}});
        view.autopilot_on = 1;
        view.glide_ticks = 17;
        if (c.esc) go_home();
        TypeParam::step();
        EXPECT_EQ(TypeParam::decision(), c.decision);
        EXPECT_EQ(TypeParam::target(), home_view);
        EXPECT_EQ(view.target_stack_depth, 0);
        EXPECT_EQ(view.glide_ticks, c.ticks_after);
        TypeParam::step();
        EXPECT_EQ(view.glide_ticks, c.ticks_after + 1);
        EXPECT_EQ(script.calls, 0) << "a glide home draws nothing";
    }
}

// After a key pan, zoom or drag the float autopilot's next step sends the
// target home, so switched on again it glides home first.  The deep one keeps
// its target while it is off, and the step that switches it on searches the
// last frame (the view the keys left): the target a tenth of that view
// around the first hit, the stack emptied but for the second: it dives on.
TYPED_TEST(EitherNumbers, AfterKeyMovesTheFloatAutopilotGoesHomeAndTheDeepOneDivesOnFromTheView) {
    const ViewRect far_target = {0.25f, 0.125f, 0.125f, 0.0625f};
    const int first = index_of(8300), second = index_of(24500);
    this->counts.clear();
    this->counts.plant(first);
    this->counts.plant(second);
    const struct {
        const char* name;
        int steps_off;
    } cases[] = {{"switched on at once", 0}, {"switched on after three steps off", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam::place(square_view, far_target);
        TypeParam::stack_up({{2, 1, 2, 1}, {-1, -2, 1, 0}, {1, -1, 1, -1}});
        view.autopilot_on = 0;
        view.glide_ticks = 9;
        TypeParam::moved_by_keys();
        script = Script{};
        script.numbers = {8300, 24500};
        for (int i = 0; i < c.steps_off; ++i) {
            TypeParam::step();
            EXPECT_EQ(TypeParam::decision(), TypeParam::dives_on_after_keys ? "keep" : "return_home");
            EXPECT_EQ(TypeParam::target(), TypeParam::dives_on_after_keys ? far_target : home_view);
            EXPECT_EQ(view.target_stack_depth, TypeParam::dives_on_after_keys ? 3 : 0);
        }
        EXPECT_EQ(script.calls, 0) << "nothing is searched while the autopilot is off";
        request_autopilot_toggle();
        TypeParam::step();
        EXPECT_EQ(view.autopilot_on, 1);
        if (TypeParam::dives_on_after_keys) {
            EXPECT_EQ(TypeParam::decision(), "new_target");
            EXPECT_EQ(script.calls, 2);
            EXPECT_EQ(TypeParam::target_centre_x(), this->hit_x(first));
            EXPECT_EQ(TypeParam::target_centre_y(), this->hit_y(first));
            EXPECT_NEAR(TypeParam::target_width(), 1.0, 1e-12) << "a tenth of the moved view";
            ASSERT_EQ(view.target_stack_depth, 1);
            EXPECT_EQ(TypeParam::top_centre_x(), this->hit_x(second));
            EXPECT_EQ(TypeParam::top_centre_y(), this->hit_y(second));
        } else {
            EXPECT_EQ(TypeParam::decision(), "return_home");
            EXPECT_EQ(TypeParam::target(), home_view);
            EXPECT_EQ(view.target_stack_depth, 0);
            EXPECT_EQ(script.calls, 0);
        }
        EXPECT_EQ(view.glide_ticks, 1) << "a new target or the way home, and one glide";
    }
}

// A hit on the real axis (buffer row 120) counts as no hit, whether it comes
// first or second: the next hits make the target and the alternative.  The
// numbers come from the autopilot's source, not the generator.
TYPED_TEST(EitherNumbers, AHitOnTheRealAxisIsNoHitAndTheNumbersComeFromTheAutopilotsSource) {
    const struct {
        const char* name;
        std::vector<int> numbers;  // rows 120, 60 and 179 in some order
        int target_number, alternative_number;
    } cases[] = {{"first", {16400, 8300, 24500}, 8300, 24500}, {"second", {8300, 16400, 24500}, 8300, 24500}};
    ASSERT_EQ(row_of(index_of(16400)), 120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->counts.clear();
        for (int n : c.numbers) this->counts.plant(index_of(n));
        TypeParam::place(square_view, square_view);  // arrived
        view.target_stack_depth = 0;
        ASSERT_EQ(this->hit_y(index_of(16400)), 0.0);
        script = Script{};
        script.numbers = c.numbers;

        TypeParam::step();
        EXPECT_EQ(TypeParam::decision(), "new_target");
        EXPECT_EQ(script.calls, 3);
        EXPECT_EQ(random_state(), this->generator_before);
        const int t = index_of(c.target_number), a = index_of(c.alternative_number);
        EXPECT_EQ(TypeParam::target_centre_x(), this->hit_x(t));
        EXPECT_EQ(TypeParam::target_centre_y(), this->hit_y(t));
        ASSERT_EQ(view.target_stack_depth, 1);
        EXPECT_EQ(TypeParam::top_centre_x(), this->hit_x(a));
        EXPECT_EQ(TypeParam::top_centre_y(), this->hit_y(a));
        EXPECT_NEAR(TypeParam::target_width(), 1.0, 1e-12) << "a tenth of the view";
    }
}

// The second hit must come before the 2,000,000th try.  A search that fails
// sends the float target home; the deep one backs out one level (home from
// the top of the stack).  The float autopilot, arrived with a stack, draws
// one number first for its back-out (0: it searches).
TYPED_TEST(EitherNumbers, TheSearchStopsAtTheTwoMillionthTryAndFailsByItsKindsRule) {
    const int first = 100 * width + 161, second = 200 * width + 40;  // numbers 13722 and 27323
    ASSERT_EQ(index_of(13722), first);
    ASSERT_EQ(index_of(27323), second);
    const ViewRect entry_a = {1.0f, 0.5f, 1.0f, 0.5f}, entry_b = {-0.5f, -1.0f, 0.25f, -0.25f};
    const struct {
        const char* name;
        int depth;
        long second_at;  // the try that gives the second hit; 0: none
        bool found;
    } cases[] = {
        {"second hit on try 1999999", 0, 1999999, true},  {"second hit on try 2000000", 0, 2000000, false},
        {"no second hit", 0, 0, false},                   {"no second hit, stacked", 2, 0, false},
        {"second hit on try 1999999, stacked", 2, 1999999, true},
    };
    this->counts.clear();
    this->counts.plant(first);
    this->counts.plant(second);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam::place(square_view, square_view);
        TypeParam::stack_up({entry_a, entry_b});
        view.target_stack_depth = c.depth;
        view.glide_ticks = 7;
        const long back_out_draws = TypeParam::backs_out_at_random && c.depth > 0 ? 1 : 0;
        script = Script{};
        if (back_out_draws) script.numbers.push_back(0);
        script.numbers.push_back(13722);
        script.late = 27323;
        script.late_at = c.second_at ? back_out_draws + c.second_at : 0;
        view.autopilot_on = 0;  // the decision alone

        TypeParam::step();
        EXPECT_EQ(script.calls, back_out_draws + (c.found ? c.second_at : search_try_limit));
        EXPECT_EQ(view.glide_ticks, 0);
        EXPECT_EQ(random_state(), this->generator_before);
        if (c.found) {
            EXPECT_EQ(TypeParam::decision(), "new_target");
            EXPECT_EQ(view.target_stack_depth, c.depth + 1);
            EXPECT_EQ(TypeParam::target_centre_x(), this->hit_x(first));
            EXPECT_EQ(TypeParam::top_centre_y(), this->hit_y(second));
        } else if (TypeParam::failed_search_backs_out && c.depth > 0) {
            EXPECT_EQ(TypeParam::decision(), "search_failed");
            EXPECT_EQ(view.target_stack_depth, c.depth - 1);
            EXPECT_EQ(TypeParam::target(), entry_b);
        } else {
            EXPECT_EQ(TypeParam::decision(), "search_failed");
            EXPECT_EQ(view.target_stack_depth, 0);
            EXPECT_EQ(TypeParam::target(), home_view);
        }
    }
}

// Twenty-five searches on a full frame: the stack keeps the newest twenty
// alternatives, in the order they were pushed.
TYPED_TEST(EitherNumbers, APushOntoAFullStackDropsTheOldest) {
    this->counts.fill_interesting_everywhere();
    std::vector<ViewRect> pushed;
    view.autopilot_on = 0;  // the decision alone
    for (int i = 0; i < 25; ++i) {
        TypeParam::place(square_view, square_view);
        script = Script{};
        // Pixels a row apart for each search; the float autopilot's first
        // number (0) says search to its back-out.
        if (TypeParam::backs_out_at_random && view.target_stack_depth > 0) script.numbers.push_back(0);
        const int r = 1000 + 300 * i;
        script.numbers.push_back(r);
        script.numbers.push_back(r + 160);
        TypeParam::step();
        ASSERT_EQ(TypeParam::decision(), "new_target") << "search " << i;
        ASSERT_EQ(view.target_stack_depth, std::min(i + 1, target_stack_size));
        pushed.push_back(TypeParam::stack_entry(view.target_stack_depth - 1));
    }
    for (int i = 1; i < 25; ++i) ASSERT_NE(pushed[i], pushed[i - 1]) << "the pushes must be told apart";
    for (int i = 0; i < target_stack_size; ++i) EXPECT_EQ(TypeParam::stack_entry(i), pushed[5 + i]) << "entry " << i;
}

// From the 201st glide step on, the step says it is stuck: the spans before
// the glide, each pixel step's float copy beside the double it was made from
// (the steps of the view before the glide, which are not floats here), and
// the edges after the glide, left before right.
TYPED_TEST(EitherNumbers, AGlidePastItsTwoHundredthStepSaysItIsStuckInFourLines) {
    const ViewRect before = {1.5f, -1.5f, 1.0f, -0.5f};  // spans 3 and 1.5
    const ViewRect far_target = {0.25f, 0.125f, 0.5f, 0.375f};
    double dx = 0, dy = 0;
    TypeParam::pixel_steps_of(before, dx, dy);
    ASSERT_NE(double(float(dx)), dx);
    char pix[200];
    std::snprintf(pix, sizeof pix, "pix[%.11e,%.11e,%.11e,%.11e]\n", double(float(dx)), dx, double(float(dy)), dy);
    for (int ticks_before : {199, 200}) {
        SCOPED_TRACE(ticks_before);
        TypeParam::place(before, far_target);
        view.autopilot_on = 1;
        view.glide_ticks = ticks_before;
        testing::internal::CaptureStdout();
        TypeParam::step();
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(TypeParam::decision(), "keep");
        EXPECT_EQ(view.glide_ticks, ticks_before + 1);
        if (ticks_before < 200) {
            EXPECT_EQ(out, "");
            continue;
        }
        const ViewRect& now = view.current_view;
        EXPECT_NE(now, before);
        char edges[200];
        std::snprintf(edges, sizeof edges, "now[%.11e,%.11e,%.11e,%.11e]\n\n", double(now.x_min), double(now.x_max),
                      double(now.y_min), double(now.y_max));
        EXPECT_EQ(out, std::string("stuck!?\nwidth: 3.00000000000e+00, height: 1.50000000000e+00\n") + pix + edges);
    }
}

}  // namespace
