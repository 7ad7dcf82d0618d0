// A fixture for the imaging tests: the view state as right after start-up,
// the scalar pixel loops (the definition of every count and colour), and the
// same clean state left behind for the next test.
#pragma once

#include <gtest/gtest.h>

#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"

class ScalarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        restore_start_values_for_testing();
        reset_view();
        select_frame_kernel(FrameKernel::scalar, 1);
    }
    void TearDown() override {
        restore_start_values_for_testing();
        reset_view();
    }
};
