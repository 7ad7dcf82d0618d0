// The target decision: home test, arrival test, back out, the random search
// and the interesting-pixel test, on hand-made escape counts and a steered
// generator.
//
// [SECTION] draws and decisions: the generator, keep, back out, the failed search, the back-out threshold
// [SECTION] hits: the first draw, the tenth of the view around a hit, the pixel steps, the zero row
// [SECTION] tries and stack: the two-million try limit, the full stack
// [SECTION] home and arrival: the home test's equalities, arrival within 35 steps
// [SECTION] interesting pixels: the pixel patch, the border, the largest number
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "imaging/view_state.h"
#include "tests/support/autopilot_test_support.h"

using namespace autopilot_testing;

namespace {

// A view whose edge differences need more than 24 bits, so that the rounded
// spans and the unrounded differences give different pixel steps.
constexpr ViewRect uneven_view = {0x1.000036p+0f, -0x1.333374p-2f, 0x1.4p-1f, -0x1.99999ap-3f};

ViewRect twice(const ViewRect& v) { return {v.x_max * 2.0f, v.x_min * 2.0f, v.y_max * 2.0f, v.y_min * 2.0f}; }

class TargetSearch : public AutopilotTest {
protected:
    // The view sits on its target, as after a finished glide, and the last
    // glide moved every edge.
    void arrive_at(const ViewRect& v) {
        view.current_view = v;
        view.target_view = v;
        view.previous_view = twice(v);
    }

    void stack_up(const std::vector<ViewRect>& entries) {
        for (size_t i = 0; i < entries.size(); ++i) view.target_stack[i] = entries[i];
        view.target_stack_depth = int32_t(entries.size());
    }

    // update_target must not move the view; every test checks it.
    TargetDecision decide() {
        const ViewRect current = view.current_view;
        const ViewRect previous = view.previous_view;
        update_target();
        EXPECT_EQ(view.current_view, current);
        EXPECT_EQ(view.previous_view, previous);
        return last_target_decision();
    }
};

const ViewRect entry_a = {1.0f, 0.5f, 1.0f, 0.5f};
const ViewRect entry_b = {-0.5f, -1.0f, 0.25f, -0.25f};

// Two numbers that pick pixels whose patches fit inside the image and do not
// touch, and whose hits at `v` do not lie at y = 0.0.
bool two_clean_hits(const std::vector<int>& r, const ViewRect& v) {
    const int a = index_of(r[0]), b = index_of(r[1]);
    return inside_border(a) && inside_border(b) && apart(a, b) && hit_point(v, a).y != 0.0f &&
           hit_point(v, b).y != 0.0f;
}

// Ways to get a half size wrong: rounded to float, or made with the factor
// 0.05f, on one axis at a time.
enum class WrongHalf { x_as_float, y_as_float, x_float_factor, y_float_factor };

ViewRect tenth_with_wrong_half(const ViewRect& v, HitPoint p, WrongHalf wrong) {
    const double span_x = double(float(double(v.x_max) - double(v.x_min)));
    const double span_y = double(float(double(v.y_max) - double(v.y_min)));
    double half_x = span_x * 0.05, half_y = span_y * 0.05;
    switch (wrong) {
        case WrongHalf::x_as_float: half_x = double(float(half_x)); break;
        case WrongHalf::y_as_float: half_y = double(float(half_y)); break;
        case WrongHalf::x_float_factor: half_x = span_x * double(0.05f); break;
        case WrongHalf::y_float_factor: half_y = span_y * double(0.05f); break;
    }
    return {float(double(p.x) + half_x), float(double(p.x) - half_x), float(double(p.y) + half_y),
            float(double(p.y) - half_y)};
}

// ---------------------------------------------------------------- generator

// --- [SECTION] draws and decisions ---------------------------------------------

// The tests steer the search through seeds worked out with their own copy of
// the generator's rule; the two must agree.  Seed 1 gives 16838 first, as the
// classic rand of this rule does.
TEST(TargetSearchGenerator, LookAheadAgreesWithTheGenerator) {
    seed_random(1);
    EXPECT_EQ(draw_random(), 16838);
    const uint32_t seed = seed_giving(13107, 0x1abcd);
    seed_random(seed);
    const std::vector<int> ahead = draws_from(seed, 1000);
    EXPECT_EQ(ahead[0], 13107);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(draw_random(), ahead[i]) << "draw " << i;
    EXPECT_EQ(random_state(), state_after(seed, 1000));
}

// ---------------------------------------------------------------- outcomes

TEST_F(TargetSearch, FirstStepAfterResetSearchesAtOnce) {
    counts.fill_interesting_everywhere();
    seed_random(7);
    EXPECT_EQ(decide(), TargetDecision::new_target);
    EXPECT_EQ(view.target_stack_depth, 1);
    EXPECT_EQ(double(view.target_view.x_max) - double(view.target_view.x_min), 1.0);
}

TEST_F(TargetSearch, ReturnHomeEmptiesTheStackWithoutDrawing) {
    counts.fill_interesting_everywhere();
    arrive_at(uneven_view);
    view.previous_view = view.current_view;  // as a key pan leaves it
    stack_up({entry_a, entry_b, entry_a});
    view.glide_ticks = 7;
    seed_random(99);

    EXPECT_EQ(decide(), TargetDecision::return_home);
    EXPECT_EQ(view.target_view, home_view);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(random_state(), 99u);
}

TEST_F(TargetSearch, KeepLeavesTargetStackAndTicksWhileGliding) {
    counts.fill_interesting_everywhere();
    const ViewRect far_target = {3.0f, 2.5f, 3.0f, 2.5f};
    view.target_view = far_target;
    stack_up({entry_a, entry_b});
    view.glide_ticks = 7;
    seed_random(99);

    EXPECT_EQ(decide(), TargetDecision::keep);
    EXPECT_EQ(view.target_view, far_target);
    EXPECT_EQ(view.target_stack_depth, 2);
    EXPECT_EQ(view.target_stack[1], entry_b);
    EXPECT_EQ(view.glide_ticks, 7);
    EXPECT_EQ(random_state(), 99u);
}

TEST_F(TargetSearch, BackOutPopsTheTopEntryWithOneDraw) {
    counts.fill_interesting_everywhere();
    arrive_at(uneven_view);
    stack_up({entry_a, entry_b});
    view.glide_ticks = 7;
    const uint32_t seed = seed_giving(20000);
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::back_out);
    EXPECT_EQ(view.target_view, entry_b);
    EXPECT_EQ(view.target_stack_depth, 1);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(random_state(), state_after(seed, 1));
}

struct FailedSearchCase {
    const char* name;
    int depth;
    long draws;  // the back-out number, if any, and 2,000,000 tries
};

class FailedSearch : public TargetSearch, public ::testing::WithParamInterface<FailedSearchCase> {};

TEST_P(FailedSearch, GoesHomeAfterTwoMillionTries) {
    counts.clear();  // a flat frame: nothing is interesting
    arrive_at(uneven_view);
    stack_up({entry_a, entry_b});
    view.target_stack_depth = GetParam().depth;
    view.glide_ticks = 7;
    const uint32_t seed = seed_giving(13106, 4321);
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::search_failed);
    EXPECT_EQ(view.target_view, home_view);
    EXPECT_EQ(view.target_stack_depth, 0);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(random_state(), state_after(seed, GetParam().draws));
}

INSTANTIATE_TEST_SUITE_P(Stacks, FailedSearch,
                         ::testing::Values(FailedSearchCase{"EmptyStackDrawsOnlyForTheSearch", 0, 2000000},
                                           FailedSearchCase{"StackedDrawsOnceToBackOut", 2, 2000001}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- back out

struct BackOutCase {
    int r;
    TargetDecision expected;
};

class BackOutThreshold : public TargetSearch, public ::testing::WithParamInterface<BackOutCase> {};

TEST_P(BackOutThreshold, BacksOutAboveFourTenths) {
    counts.fill_interesting_everywhere();
    arrive_at(uneven_view);
    stack_up({entry_a, entry_b});
    seed_random(seed_giving(GetParam().r));

    EXPECT_EQ(decide(), GetParam().expected);
    if (GetParam().expected == TargetDecision::back_out) {
        EXPECT_EQ(view.target_stack_depth, 1);
        EXPECT_EQ(view.target_view, entry_b);
    } else {
        EXPECT_EQ(view.target_stack_depth, 3);
        EXPECT_EQ(view.target_stack[1], entry_b);
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, BackOutThreshold,
                         ::testing::Values(BackOutCase{0, TargetDecision::new_target},
                                           BackOutCase{13106, TargetDecision::new_target},
                                           BackOutCase{13107, TargetDecision::back_out},
                                           BackOutCase{32767, TargetDecision::back_out}),
                         [](const auto& p) { return "r" + std::to_string(p.param.r); });

// --- [SECTION] hits ------------------------------------------------------------

TEST_F(TargetSearch, EmptyStackGivesTheFirstDrawToTheSearch) {
    const uint32_t seed = find_seed(2, [](const std::vector<int>& r) { return two_clean_hits(r, home_view); });
    const std::vector<int> r = draws_from(seed, 2);
    counts.plant(index_of(r[0]));
    counts.plant(index_of(r[1]));
    arrive_at(home_view);
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::new_target);
    EXPECT_EQ(view.target_view, tenth_of_view_around(home_view, hit_point(home_view, index_of(r[0]))));
    EXPECT_EQ(view.target_stack[0], tenth_of_view_around(home_view, hit_point(home_view, index_of(r[1]))));
    EXPECT_EQ(random_state(), state_after(seed, 2));
}

// ---------------------------------------------------------------- new target

TEST_F(TargetSearch, HitAtHomeGivesATenthOfTheViewOneStepAboveThePixel) {
    // Buffer row 100, column 161 was sampled at (0.03125, 139/30 - 4); its
    // hit lies one pixel step higher, at (0.03125, 140/30 - 4 = 0x1.555556p-1).
    const int first = 100 * width + 161;  // r = 13722
    const int second = 200 * width + 40;  // r = 27323: (-3.75, 40/30 - 4)
    ASSERT_EQ(index_of(13722), first);
    ASSERT_EQ(index_of(27323), second);
    counts.plant(first);
    counts.plant(second);
    arrive_at(home_view);
    const uint32_t seed = seed_giving_pair(13722, 27323);
    ASSERT_EQ(draws_from(seed, 2), (std::vector<int>{13722, 27323}));
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::new_target);
    // Half sizes 10 * 0.05 and 8 * 0.05 in double.
    EXPECT_EQ(view.target_view, (ViewRect{0x1.1p-1f, -0x1.ep-2f, 0x1.111112p+0f, 0x1.111112p-2f}));
    EXPECT_EQ(view.target_stack_depth, 1);
    EXPECT_EQ(view.target_stack[0], (ViewRect{-3.25f, -4.25f, -0x1.222222p+1f, -0x1.88888ap+1f}));
}

TEST_F(TargetSearch, NewTargetAndPushedAlternativeAroundTheHitsOfAnUnevenView) {
    const ViewRect v = uneven_view;
    // The first number goes to the back-out decision (and says search), the
    // next two pick the hits.
    // Hits at which each wrong half size would show in some edge.
    auto telling = [&](int a, int b) {
        for (WrongHalf wrong : {WrongHalf::x_as_float, WrongHalf::y_as_float, WrongHalf::x_float_factor,
                                WrongHalf::y_float_factor}) {
            if (tenth_with_wrong_half(v, hit_point(v, a), wrong) == tenth_of_view_around(v, hit_point(v, a)) &&
                tenth_with_wrong_half(v, hit_point(v, b), wrong) == tenth_of_view_around(v, hit_point(v, b)))
                return false;
        }
        return true;
    };
    const uint32_t seed = find_seed(3, [&](const std::vector<int>& r) {
        return r[0] <= 13106 && two_clean_hits({r[1], r[2]}, v) && telling(index_of(r[1]), index_of(r[2]));
    });
    const std::vector<int> r = draws_from(seed, 3);
    const int first = index_of(r[1]), second = index_of(r[2]);
    counts.plant(first);
    counts.plant(second);
    arrive_at(v);
    stack_up({entry_a, entry_b});
    view.glide_ticks = 7;
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::new_target);
    const ViewRect expected_target = tenth_of_view_around(v, hit_point(v, first));
    const ViewRect expected_alternative = tenth_of_view_around(v, hit_point(v, second));
    EXPECT_EQ(view.target_view, expected_target);
    EXPECT_EQ(view.target_stack_depth, 3);
    EXPECT_EQ(view.target_stack[1], entry_b);
    EXPECT_EQ(view.target_stack[2], expected_alternative);
    EXPECT_EQ(view.glide_ticks, 0);
    EXPECT_EQ(random_state(), state_after(seed, 3));

    // A hit leaves the pixel steps of the unrounded edge differences for the
    // frame; they differ from the steps of the rounded spans in this view.
    const double unrounded_dx = (double(v.x_max) - double(v.x_min)) / width;
    const double unrounded_dy = (double(v.y_max) - double(v.y_min)) / height;
    EXPECT_EQ(view.pixel_dx, unrounded_dx);
    EXPECT_EQ(view.pixel_dy, unrounded_dy);
    ASSERT_NE(unrounded_dx, double(float(double(v.x_max) - double(v.x_min))) / width);
    ASSERT_NE(unrounded_dy, double(float(double(v.y_max) - double(v.y_min))) / height);

    // The target's size comes from the rounded spans: a tenth of the view.
    EXPECT_NEAR(double(view.target_view.x_max) - double(view.target_view.x_min),
                0.1 * (double(v.x_max) - double(v.x_min)), 1e-6);
}

TEST_F(TargetSearch, WithoutAHitThePixelStepsComeFromTheRoundedSpans) {
    const ViewRect v = uneven_view;
    view.current_view = v;
    view.target_view = {3.0f, 2.5f, 3.0f, 2.5f};  // far away: keep
    EXPECT_EQ(decide(), TargetDecision::keep);
    EXPECT_EQ(view.pixel_dx, double(float(double(v.x_max) - double(v.x_min))) / width);
    EXPECT_EQ(view.pixel_dy, double(float(double(v.y_max) - double(v.y_min))) / height);
}

// A hit at y = 0.0 leaves its candidate empty, and the next hit fills that
// same candidate.  At the home view buffer row 120 gives exactly y = 0.0.
struct ZeroRowCase {
    const char* name;
    int zero_draw;  // which of the three draws lands on row 120
};

class ZeroRow : public TargetSearch, public ::testing::WithParamInterface<ZeroRowCase> {};

TEST_P(ZeroRow, HitAtYZeroLeavesTheCandidateEmpty) {
    const int z = GetParam().zero_draw;
    const uint32_t seed = find_seed(3, [&](const std::vector<int>& r) {
        std::vector<int> others;
        for (int i = 0; i < 3; ++i)
            if (i != z) others.push_back(r[i]);
        const int zero = index_of(r[z]);
        return row_of(zero) == 120 && inside_border(zero) && two_clean_hits(others, home_view) &&
               apart(zero, index_of(others[0])) && apart(zero, index_of(others[1]));
    });
    const std::vector<int> r = draws_from(seed, 3);
    std::vector<int> hits;
    for (int i = 0; i < 3; ++i) {
        counts.plant(index_of(r[i]));
        if (i != z) hits.push_back(index_of(r[i]));
    }
    ASSERT_EQ(hit_point(home_view, index_of(r[z])).y, 0.0f);
    arrive_at(home_view);
    seed_random(seed);

    EXPECT_EQ(decide(), TargetDecision::new_target);
    EXPECT_EQ(view.target_view, tenth_of_view_around(home_view, hit_point(home_view, hits[0])));
    EXPECT_EQ(view.target_stack[0], tenth_of_view_around(home_view, hit_point(home_view, hits[1])));
    EXPECT_EQ(random_state(), state_after(seed, 3));
}

INSTANTIATE_TEST_SUITE_P(Candidates, ZeroRow,
                         ::testing::Values(ZeroRowCase{"FirstCandidate", 0}, ZeroRowCase{"SecondCandidate", 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- the try limit

// --- [SECTION] tries and stack -------------------------------------------------

// Whether the 2,000,000th try may still fill the second hit cannot be set up
// through the seed: every number turns up about 61 times in 2,000,000 draws,
// the first hit's number among them.  A scripted source gives the first hit's
// number once, a miss after it, and the second hit's number at a chosen try.
struct Script {
    long calls = 0;
    long second_at = 0;  // 0: never
    int first = 0, second = 0, miss = 0;
};
Script script;

int scripted_number() {
    ++script.calls;
    if (script.calls == 1) return script.first;
    if (script.calls == script.second_at) return script.second;
    return script.miss;
}

struct TryLimitCase {
    const char* name;
    long second_at;
    TargetDecision expected;
    long calls;
};

class TryLimit : public TargetSearch, public ::testing::WithParamInterface<TryLimitCase> {};

TEST_P(TryLimit, SecondHitMustComeBeforeTheTwoMillionthTry) {
    const int first = 100 * width + 161, second = 200 * width + 40;
    counts.plant(first);
    counts.plant(second);
    script = Script{};
    script.first = 13722;
    script.second = 27323;
    script.miss = 0;  // index 0, a corner
    script.second_at = GetParam().second_at;
    arrive_at(uneven_view);
    view.glide_ticks = 7;
    draw_target_numbers_from_for_testing(scripted_number);

    EXPECT_EQ(decide(), GetParam().expected);
    EXPECT_EQ(script.calls, GetParam().calls);
    if (GetParam().expected == TargetDecision::search_failed) {
        EXPECT_EQ(view.target_view, home_view);
        EXPECT_EQ(view.target_stack_depth, 0);
    } else {
        EXPECT_EQ(view.target_view, tenth_of_view_around(uneven_view, hit_point(uneven_view, first)));
        EXPECT_EQ(view.target_stack[0], tenth_of_view_around(uneven_view, hit_point(uneven_view, second)));
        EXPECT_EQ(view.target_stack_depth, 1);
    }
    EXPECT_EQ(view.glide_ticks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tries, TryLimit,
    ::testing::Values(TryLimitCase{"SecondHitOnTry1999999", 1999999, TargetDecision::new_target, 1999999},
                      TryLimitCase{"SecondHitOnTry2000000", 2000000, TargetDecision::search_failed, 2000000},
                      TryLimitCase{"OnlyTheFirstHit", 0, TargetDecision::search_failed, 2000000}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- full stack

TEST_F(TargetSearch, PushOntoAFullStackDropsTheOldestAndKeepsTheNewestTwenty) {
    counts.fill_interesting_everywhere();
    std::vector<ViewRect> pushed;
    const auto* first_buffer = view.frame_rgb;
    for (int i = 0; i < 25; ++i) {
        arrive_at(home_view);
        // Number 0 says search to the back-out decision; the low bits make
        // every search draw other pixels.
        seed_random(seed_giving(0, uint32_t(1000 + 37 * i)));
        ASSERT_EQ(decide(), TargetDecision::new_target) << "search " << i;
        ASSERT_EQ(view.target_stack_depth, std::min(i + 1, target_stack_size));
        pushed.push_back(view.target_stack[view.target_stack_depth - 1]);
    }
    for (int i = 1; i < 25; ++i) ASSERT_NE(pushed[i], pushed[i - 1]) << "the pushes must be told apart";
    for (int i = 0; i < target_stack_size; ++i) EXPECT_EQ(view.target_stack[i], pushed[5 + i]) << "entry " << i;
    EXPECT_EQ(view.frame_rgb, first_buffer);  // the field after the stack is intact
}

// ---------------------------------------------------------------- home test

// --- [SECTION] home and arrival ------------------------------------------------

struct HomeTestCase {
    const char* name;
    void (*make_true)();
    TargetDecision expected;
};

// Spans 10 and 7.5: both pixel steps are 0.03125, which a float holds exactly.
constexpr ViewRect even_view = {6.0f, -4.0f, 3.5f, -4.0f};

const HomeTestCase home_test_cases[] = {
    {"NoneHolds", [] {}, TargetDecision::new_target},
    {"PixelDxRepeatsItsFloatCopy", [] { view.previous_pixel_dx = 0.03125f; }, TargetDecision::return_home},
    {"PixelDyRepeatsItsFloatCopy", [] { view.previous_pixel_dy = 0.03125f; }, TargetDecision::return_home},
    {"TargetWithoutWidth", [] { view.target_view.x_min = view.target_view.x_max; }, TargetDecision::return_home},
    {"TargetWithoutHeight", [] { view.target_view.y_max = view.target_view.y_min; }, TargetDecision::return_home},
    {"LeftEdgeStayed", [] { view.previous_view.x_min = view.current_view.x_min; }, TargetDecision::return_home},
    {"RightEdgeStayed", [] { view.previous_view.x_max = view.current_view.x_max; }, TargetDecision::return_home},
    {"BottomEdgeStayed", [] { view.previous_view.y_min = view.current_view.y_min; }, TargetDecision::return_home},
    {"TopEdgeStayed", [] { view.previous_view.y_max = view.current_view.y_max; }, TargetDecision::return_home},
    // One float step off is not equal.
    {"PixelDxOneFloatStepOff", [] { view.previous_pixel_dx = std::nextafter(0.03125f, 1.0f); },
     TargetDecision::new_target},
};

class HomeTest : public TargetSearch, public ::testing::WithParamInterface<HomeTestCase> {};

TEST_P(HomeTest, AnyEqualityGoesHomeBeforeArrivalAndSearch) {
    counts.fill_interesting_everywhere();
    arrive_at(even_view);  // arrived, so without the home test it would draw
    stack_up({entry_a, entry_b});
    view.glide_ticks = 7;
    const uint32_t seed = seed_giving(0);
    seed_random(seed);
    GetParam().make_true();

    EXPECT_EQ(decide(), GetParam().expected);
    if (GetParam().expected == TargetDecision::return_home) {
        EXPECT_EQ(view.target_view, home_view);
        EXPECT_EQ(view.target_stack_depth, 0);
        EXPECT_EQ(view.glide_ticks, 0);
        EXPECT_EQ(random_state(), seed) << "no number is drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Equalities, HomeTest, ::testing::ValuesIn(home_test_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- arrival test

// Spans 10 and 6: tolerances of 35 steps of 0.03125 and 0.025, that is
// 1.09375 and 0.875.
constexpr ViewRect arrival_view = {6.0f, -4.0f, 2.0f, -4.0f};
constexpr float tolerance_x = 1.09375f;
constexpr float tolerance_y = 0.875f;
// The same spans after rounding, with the right and top edges at -2^-30: a
// target edge at minus the tolerance lies 2^-30 less than the tolerance
// away, and that difference rounds to the tolerance itself.
constexpr ViewRect low_view = {-0x1p-30f, -10.0f, -0x1p-30f, -6.0f};
// The same with the left and bottom edges at +2^-30.
constexpr ViewRect high_view = {10.0f, 0x1p-30f, 6.0f, 0x1p-30f};

struct ArrivalCase {
    const char* name;
    ViewRect current;
    float ViewRect::*edge;
    float target_edge;
    bool arrived;
};

const ArrivalCase arrival_cases[] = {
    {"RightEdgeExactlyTolerance", arrival_view, &ViewRect::x_max, 6.0f - tolerance_x, false},
    {"RightEdgeJustInside", arrival_view, &ViewRect::x_max, 6.0f - tolerance_x + 0x1p-21f, true},
    {"LeftEdgeExactlyToleranceBelow", arrival_view, &ViewRect::x_min, -4.0f - tolerance_x, false},
    {"LeftEdgeJustInsideBelow", arrival_view, &ViewRect::x_min, -4.0f - tolerance_x + 0x1p-20f, true},
    {"TopEdgeExactlyToleranceAbove", arrival_view, &ViewRect::y_max, 2.0f + tolerance_y, false},
    {"TopEdgeJustInsideAbove", arrival_view, &ViewRect::y_max, 2.0f + tolerance_y - 0x1p-21f, true},
    {"BottomEdgeExactlyTolerance", arrival_view, &ViewRect::y_min, -4.0f + tolerance_y, false},
    {"BottomEdgeJustInside", arrival_view, &ViewRect::y_min, -4.0f + tolerance_y - 0x1p-21f, true},
    // Differences that lie below the tolerance but round up to it.
    {"RightDifferenceRoundsUpToTolerance", low_view, &ViewRect::x_max, -tolerance_x, false},
    {"RightDifferenceOneFloatStepInside", low_view, &ViewRect::x_max, -(tolerance_x - 0x1p-23f), true},
    {"TopDifferenceRoundsUpToTolerance", low_view, &ViewRect::y_max, -tolerance_y, false},
    {"TopDifferenceOneFloatStepInside", low_view, &ViewRect::y_max, -(tolerance_y - 0x1p-24f), true},
    {"LeftDifferenceRoundsUpToTolerance", high_view, &ViewRect::x_min, tolerance_x, false},
    {"BottomDifferenceRoundsUpToTolerance", high_view, &ViewRect::y_min, tolerance_y, false},
    {"BottomDifferenceOneFloatStepInside", high_view, &ViewRect::y_min, tolerance_y - 0x1p-24f, true},
};

class Arrival : public TargetSearch, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrival, EveryEdgeStrictlyWithinThirtyFivePixelSteps) {
    const ArrivalCase& c = GetParam();
    ASSERT_EQ(float(6.0 / 240 * 35.0), tolerance_y);
    counts.fill_interesting_everywhere();
    arrive_at(c.current);
    view.target_view.*c.edge = c.target_edge;
    seed_random(5);
    EXPECT_EQ(decide(), c.arrived ? TargetDecision::new_target : TargetDecision::keep);
}

INSTANTIATE_TEST_SUITE_P(Edges, Arrival, ::testing::ValuesIn(arrival_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- pixel test

// --- [SECTION] interesting pixels ----------------------------------------------

// Patches in reading order: up-left, up, up-right, left, centre, right,
// down-left, down, down-right.
struct PatchCase {
    const char* name;
    int patch[9];
    int expected;
};

const PatchCase patch_cases[] = {
    {"AllDifferent", {1, 2, 3, 4, 60, 5, 6, 7, 8}, 1},
    {"Count48", {1, 2, 3, 4, 48, 5, 6, 7, 8}, 0},
    {"Count49", {1, 2, 3, 4, 49, 5, 6, 7, 8}, 1},
    {"Count95", {1, 2, 3, 4, 95, 5, 6, 7, 8}, 1},
    {"Count96", {1, 2, 3, 4, 96, 5, 6, 7, 8}, 0},
    {"UpLeftEqualsCentre", {60, 2, 3, 4, 60, 5, 6, 7, 8}, 0},
    {"UpEqualsCentre", {1, 60, 3, 4, 60, 5, 6, 7, 8}, 0},
    {"UpRightEqualsCentre", {1, 2, 60, 4, 60, 5, 6, 7, 8}, 0},
    {"LeftEqualsCentre", {1, 2, 3, 60, 60, 5, 6, 7, 8}, 0},
    {"RightEqualsCentre", {1, 2, 3, 4, 60, 60, 6, 7, 8}, 0},
    {"DownLeftEqualsCentre", {1, 2, 3, 4, 60, 5, 60, 7, 8}, 0},
    {"DownEqualsCentre", {1, 2, 3, 4, 60, 5, 6, 60, 8}, 0},
    {"DownRightEqualsCentre", {1, 2, 3, 4, 60, 5, 6, 7, 60}, 0},
    {"DownLeftEqualsDownRight", {1, 2, 3, 4, 60, 5, 6, 7, 6}, 0},
    {"DownLeftEqualsUpLeft", {6, 2, 3, 4, 60, 5, 6, 7, 8}, 0},
    {"DownRightEqualsUpRight", {1, 2, 8, 4, 60, 5, 6, 7, 8}, 0},
    {"UpLeftEqualsUpRight", {1, 2, 1, 4, 60, 5, 6, 7, 8}, 1},
    {"UpEqualsDown", {1, 2, 3, 4, 60, 5, 6, 2, 8}, 1},
    {"LeftEqualsRight", {1, 2, 3, 4, 60, 4, 6, 7, 8}, 1},
    {"NeighboursInsideTheRangeToo", {50, 51, 52, 53, 60, 54, 55, 56, 57}, 1},
};

class PixelPatch : public TargetSearch, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PixelPatch, CentreMustStandOutFromItsNeighbours) {
    const int index = 57 * width + 211;
    counts.set_patch(index, GetParam().patch);
    EXPECT_EQ(is_interesting_pixel(index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Patches, PixelPatch, ::testing::ValuesIn(patch_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct BorderCase {
    const char* name;
    int index;
    int expected;
};

const BorderCase border_cases[] = {
    {"TopLeftCorner", 0, 0},
    {"FirstRow", 100, 0},
    {"FirstColumn", 7 * width, 0},
    {"LastColumn", 7 * width + width - 1, 0},
    {"LastRow", (height - 1) * width + 100, 0},
    {"BottomRightCorner", pixels - 1, 0},
    {"OnePastTheLastPixel", pixels, 0},
    {"SecondRowSecondColumn", width + 1, 1},
    {"LastButOneRowAndColumn", (height - 2) * width + width - 2, 1},
};

class BorderPixel : public TargetSearch, public ::testing::WithParamInterface<BorderCase> {};

// Every count, the frame outside the image included, makes its pixel
// interesting to a reader that takes neighbours by flat offset, so only not
// reading them gives 0 on the border.
TEST_P(BorderPixel, BorderPixelsAreRejectedWithoutReading) {
    counts.fill_interesting_everywhere();
    EXPECT_EQ(is_interesting_pixel(GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Border, BorderPixel, ::testing::ValuesIn(border_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// r = 32767 picks index 76800, one past the last pixel; its column is 0, so
// it is rejected although the counts beyond the image would pass the test.
int largest_number() { return 32767; }

TEST_F(TargetSearch, LargestNumberPicksNoPixelEvenWhenEveryCountIsInteresting) {
    counts.fill_interesting_everywhere();
    arrive_at(home_view);
    draw_target_numbers_from_for_testing(largest_number);
    EXPECT_EQ(decide(), TargetDecision::search_failed);
}

}  // namespace
