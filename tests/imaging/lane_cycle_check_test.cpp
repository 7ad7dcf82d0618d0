// The cycle check of the fast escape loops, on one lane of plain doubles: when
// a lane may stop as cycled, and when its saved point moves.  Orbits that
// reach most of these cases through real passes are in fast_kernels_test.cpp.
// A lane back at its saved point whose next test fails would need an exact
// cycle of the rounded passes through a point outside the bound, which no
// view is known to give, so that case is shown here only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "imaging/fast/lanes.h"

namespace {

// A vector of one double lane; a mask is all ones or all zeros.
struct OneLane {
    using D = double;
    static std::uint64_t bits(D v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static D from_bits(std::uint64_t b) {
        D v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    static D mask(bool set) { return from_bits(set ? ~std::uint64_t(0) : 0); }
    static D equal(D a, D b) { return mask(a == b); }
    static D both(D a, D b) { return from_bits(bits(a) & bits(b)); }
    static D either(D a, D b) { return from_bits(bits(a) | bits(b)); }
    static D but_not(D a, D b) { return from_bits(bits(a) & ~bits(b)); }
    static D all_set() { return mask(true); }
    static bool is_set(D m) { return bits(m) != 0; }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct CheckCase {
    const char* name;
    int passes;
    double x, y, saved_x, saved_y;
    bool live, next_test_passes;
    bool cycled_after, live_after;
};

const CheckCase check_cases[] = {
    {"back_and_next_test_passes", 8, 0.25, -0.5, 0.25, -0.5, true, true, true, false},
    {"back_but_next_test_fails", 8, 0.25, -0.5, 0.25, -0.5, true, false, false, true},
    {"back_after_failing_its_test", 8, 0.25, -0.5, 0.25, -0.5, false, true, false, false},
    {"y_elsewhere", 8, 0.25, -0.5, 0.25, 0.5, true, true, false, true},
    {"x_elsewhere", 8, 0.25, -0.5, -0.25, -0.5, true, true, false, true},
    {"back_up_to_the_sign_of_zero", 12, 0.0, -0.0, -0.0, 0.0, true, true, true, false},
    {"nan_is_never_back", 8, nan, 0.0, nan, 0.0, true, true, false, true},
    {"no_check_between_fourth_passes", 7, 0.25, -0.5, 0.25, -0.5, true, true, false, true},
};

TEST(LaneCycleCheck, CycledOnlyWhenBackWithEveryTestPassed) {
    for (const CheckCase& c : check_cases) {
        double x = c.x, y = c.y, saved_x = c.saved_x, saved_y = c.saved_y;
        double live = OneLane::mask(c.live), cycled = OneLane::mask(false);
        lane_kernels::watch_for_cycles<OneLane, 1>(c.passes, &x, &y, &saved_x, &saved_y, &live, &cycled,
                                                   [&](int) { return OneLane::mask(c.next_test_passes); });
        EXPECT_EQ(OneLane::is_set(cycled), c.cycled_after) << c.name;
        EXPECT_EQ(OneLane::is_set(live), c.live_after) << c.name;
    }
}

TEST(LaneCycleCheck, SavesTheOrbitAfterPowersOfTwoPasses) {
    for (int passes = 1; passes <= 256; ++passes) {
        double x = passes, y = -passes, saved_x = 0.5, saved_y = 0.75;
        double live = OneLane::mask(true), cycled = OneLane::mask(false);
        lane_kernels::watch_for_cycles<OneLane, 1>(passes, &x, &y, &saved_x, &saved_y, &live, &cycled,
                                                   [](int) { return OneLane::all_set(); });
        const bool power_of_two = (passes & (passes - 1)) == 0;
        EXPECT_EQ(saved_x, power_of_two ? double(passes) : 0.5) << passes;
        EXPECT_EQ(saved_y, power_of_two ? double(-passes) : 0.75) << passes;
    }
}

}  // namespace
