/*
 * Checks the horizontal pixel step after a reset.
 */
#include <gtest/gtest.h>

#include "imaging/view_state.h"

TEST(ViewState, Smoke) {
    restore_start_values_for_testing();
    reset_view();
    // 0.03125 is 1/32, exact in binary, so no tolerance is needed.
    EXPECT_EQ(view.pixel_dx, 0.03125);
}
