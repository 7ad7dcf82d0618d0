// The target marker: where the 3 x 3 blocks land, what they change (channel 0
// only), the pixel steps it recomputes, and the views in which it can place
// nothing at all.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/target_marker.h"
#include "imaging/view_state.h"
#include "tests/support/scalar_view_fixture.h"

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr int values = width * height * 3;
constexpr float inf = std::numeric_limits<float>::infinity();
const float nan_value = std::nanf("");

using Pixel = std::pair<int, int>;  // column, buffer row
using PixelSet = std::set<Pixel>;

// A colour buffer in which no value is 255.
void fill_pattern() {
    for (int i = 0; i < values; ++i) view.frame_rgb[i] = int16_t((i * 7) % 250 - 20);
}

// The pixels whose channel 0 became 255; any other change is a failure.
PixelSet marked_pixels() {
    PixelSet out;
    for (int i = 0; i < values; ++i) {
        const int16_t before = int16_t((i * 7) % 250 - 20);
        if (view.frame_rgb[i] == before) continue;
        const int pixel = i / 3;
        if (i % 3 != 0) {
            ADD_FAILURE() << "channel " << i % 3 << " of column " << pixel % width << " buffer row " << pixel / width
                          << " changed";
        } else if (view.frame_rgb[i] != 255) {
            ADD_FAILURE() << "channel 0 set to " << view.frame_rgb[i];
        } else {
            out.insert({pixel % width, pixel / width});
        }
    }
    return out;
}

PixelSet block(std::vector<int> columns, std::vector<int> rows) {
    PixelSet out;
    for (int y : rows)
        for (int x : columns) out.insert({x, y});
    return out;
}

// A rectangle of the given half size around (re, im).
ViewRect around(float re, float im, float half = 0.5f) { return {re + half, re - half, im + half, im - half}; }

class TargetMarkerTest : public ScalarViewTest {
protected:
    void SetUp() override {
        ScalarViewTest::SetUp();
        fill_pattern();
    }
};

struct PlaceCase {
    const char* name;
    ViewRect target;
    PixelSet expected;
};

// The current view is home: a column is 1/32 wide, a buffer row 1/30 high,
// buffer row 0 at the top (imaginary part 4).
TEST_F(TargetMarkerTest, BlockLandsOnTheCellOfTheCentre) {
    const PlaceCase cases[] = {
        {"home, right after a reset", home_view, block({159, 160, 161}, {119, 120, 121})},
        {"centre on the right edge: column 320", {5.5f, 4.5f, 0.5f, -0.5f}, block({319}, {119, 120, 121})},
        {"real part -5.02 truncates to column 0", {-4.52f, -5.52f, 0.5f, -0.5f}, block({0, 1}, {119, 120, 121})},
        {"real part -5 - 1/32: column -1", around(-5.03125f, 0.0f), block({0}, {119, 120, 121})},
        {"real part -5 - 2/32: column -2", around(-5.0625f, 0.0f), {}},
        {"on a cell boundary: column 10 exactly", around(-4.6875f, 0.0f), block({9, 10, 11}, {119, 120, 121})},
        {"imaginary part 4.02 truncates to buffer row 0", around(0.0f, 4.02f), block({159, 160, 161}, {0, 1})},
        {"imaginary part -4: buffer row 240", around(0.0f, -4.0f), block({159, 160, 161}, {239})},
        {"bottom-right corner", around(5.0f, -4.0f), block({319}, {239})},
        {"imaginary part 1: buffer row 90", around(0.0f, 1.0f), block({159, 160, 161}, {89, 90, 91})},
        {"far outside", {1000.0f, 900.0f, 1000.0f, 900.0f}, {}},
        {"far outside on the left only", around(-40.0f, 0.0f), {}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_pattern();
        mark_view_centre(c.target);
        EXPECT_EQ(marked_pixels(), c.expected);
    }
}

// Views that give no usable column or row: nothing is marked, nothing else
// changes, and nothing overflows (the sanitizer build runs these too).
struct HostileCase {
    const char* name;
    ViewRect current;
    ViewRect target;
};

TEST_F(TargetMarkerTest, UnplaceableCentresMarkNothing) {
    const HostileCase cases[] = {
        {"current view of zero width", {1.0f, 1.0f, 4.0f, -4.0f}, home_view},
        {"zero width, centre on its edge (0 / 0)", {1.0f, 1.0f, 4.0f, -4.0f}, around(1.0f, 0.0f)},
        {"current view of zero height", {5.0f, -5.0f, 2.0f, 2.0f}, home_view},
        {"current view of zero size", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"NaN current view", {nan_value, nan_value, nan_value, nan_value}, home_view},
        {"NaN target", home_view, {nan_value, nan_value, 0.5f, -0.5f}},
        {"NaN target row only", home_view, {0.5f, -0.5f, nan_value, -0.5f}},
        {"infinite target", home_view, {inf, inf, inf, inf}},
        {"target at +inf and -inf at once", home_view, {inf, -inf, inf, -inf}},
        {"huge target", home_view, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
        {"huge negative target", home_view, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"infinite current view", {inf, -inf, inf, -inf}, home_view},
        {"tiny current view, target a little off", {1.0e-30f, 0.0f, 1.0e-30f, 0.0f}, around(1.0f, 1.0f)},
        // One step per unit: column 2147483647, whose right neighbour is past the int range.
        {"column at the largest int", {192.5f, -127.5f, 120.0f, -120.0f}, {2147483520.0f, 2147483520.0f, 0.0f, 0.0f}},
        // Column -2147483648, whose left neighbour is past the int range.
        {"column at the smallest int", {320.5f, 0.5f, 120.0f, -120.0f}, {-2147483648.0f, -2147483648.0f, 0.0f, 0.0f}},
        {"column just past the int range", {192.5f, -127.5f, 120.0f, -120.0f}, {2147483648.0f, 2147483648.0f, 0.0f, 0.0f}},
        {"buffer row at the largest int", {160.0f, -160.0f, 127.5f, -112.5f}, {0.0f, 0.0f, -2147483520.0f, -2147483520.0f}},
        {"buffer row at the smallest int", {160.0f, -160.0f, -0.5f, -240.5f}, {0.0f, 0.0f, 2147483648.0f, 2147483648.0f}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_pattern();
        view.current_view = c.current;
        view.target_view = c.target;
        mark_view_centre(c.target);
        draw_target_marker();
        EXPECT_TRUE(marked_pixels().empty());
    }
}

// The steps come from current_view at the moment of marking, not from what
// was stored before: stale steps would put this block near column 1.
TEST_F(TargetMarkerTest, MarkingRecomputesThePixelSteps) {
    view.current_view = {1.0f, -1.0f, 1.0f, -1.0f};
    view.pixel_dx = 1.0;
    view.pixel_dy = 1.0;
    mark_view_centre(around(0.0f, 0.0f, 0.25f));
    EXPECT_EQ(view.pixel_dx, 2.0 / 320);
    EXPECT_EQ(view.pixel_dy, 2.0 / 240);
    EXPECT_EQ(marked_pixels(), block({159, 160, 161}, {119, 120, 121}));

    // Also when nothing can be placed.
    view.current_view = {3.0f, 3.0f, 2.0f, -2.0f};
    view.pixel_dx = 7.0;
    mark_view_centre(home_view);
    EXPECT_EQ(view.pixel_dx, 0.0);
    EXPECT_EQ(view.pixel_dy, 4.0 / 240);
}

// The differences of the edges are taken in double before the division.
TEST_F(TargetMarkerTest, StepsUseTheEdgeDifferenceInDouble) {
    view.current_view = {1.0f + 0x1p-23f, -1.0e-8f, 1.0f, 0.1f};
    mark_view_centre(view.current_view);
    EXPECT_EQ(view.pixel_dx, (double(1.0f + 0x1p-23f) + 1.0e-8f) / 320);
    EXPECT_NE(view.pixel_dx, double((1.0f + 0x1p-23f) - (-1.0e-8f)) / 320);
    EXPECT_EQ(view.pixel_dy, (1.0 - double(0.1f)) / 240);
}

TEST_F(TargetMarkerTest, StackOfDepthThreeDrawsFourBlocks) {
    view.target_view = around(-4.0f, 3.0f);          // column 32, buffer row 30
    view.target_stack[0] = around(0.0f, 0.0f);       // 160, 120
    view.target_stack[1] = around(4.0f, -3.0f);      // 288, 210
    view.target_stack[2] = around(-5.03125f, 1.0f);  // -1, 90: only column 0
    view.target_stack[3] = around(2.0f, 2.0f);       // beyond the depth: not drawn
    view.target_stack_depth = 3;
    draw_target_marker();
    PixelSet expected = block({31, 32, 33}, {29, 30, 31});
    for (const Pixel& p : block({159, 160, 161}, {119, 120, 121})) expected.insert(p);
    for (const Pixel& p : block({287, 288, 289}, {209, 210, 211})) expected.insert(p);
    for (const Pixel& p : block({0}, {89, 90, 91})) expected.insert(p);
    EXPECT_EQ(marked_pixels(), expected);
}

TEST_F(TargetMarkerTest, OverlappingBlocksMarkTheirUnion) {
    view.target_view = home_view;
    view.target_stack[0] = home_view;
    view.target_stack[1] = around(0.03125f, 0.0f);  // one column to the right
    view.target_stack_depth = 2;
    draw_target_marker();
    EXPECT_EQ(marked_pixels(), block({159, 160, 161, 162}, {119, 120, 121}));
}

// Drawn over the finished frame: only channel 0 of the nine pixels differs
// from the same frame without the marker.
TEST_F(TargetMarkerTest, MarkerIsDrawnOverTheFinishedFrame) {
    view.colour_scheme = 2;
    build_mandelbrot_frame();
    const std::vector<int16_t> plain(view.frame_rgb, view.frame_rgb + values);

    view.show_target_marker = 1;
    build_mandelbrot_frame();
    const PixelSet expected = block({159, 160, 161}, {119, 120, 121});
    for (int i = 0; i < values; ++i) {
        const int pixel = i / 3;
        const bool in_block = expected.count({pixel % width, pixel / width}) > 0;
        if (in_block && i % 3 == 0) {
            EXPECT_EQ(view.frame_rgb[i], 255);
        } else {
            ASSERT_EQ(view.frame_rgb[i], plain[i]) << "value " << i;
        }
    }
    // The marker goes into the Mandelbrot image only.
    build_julia_frame();
    EXPECT_NE(view.julia_rgb[(120 * width + 160) * 3], 255);
}

// With the marker off the builder leaves the stored steps alone, however
// stale; with it on, they are recomputed from current_view.
TEST_F(TargetMarkerTest, MarkerOffLeavesThePixelStepsUntouched) {
    view.pixel_dx = 0.0625;
    view.pixel_dy = 0.125;
    build_mandelbrot_frame();
    EXPECT_EQ(view.pixel_dx, 0.0625);
    EXPECT_EQ(view.pixel_dy, 0.125);
    EXPECT_NE(view.frame_rgb[(120 * width + 160) * 3], 255);

    view.show_target_marker = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.pixel_dx, 0.03125);
    EXPECT_EQ(view.pixel_dy, 8.0 / 240);
}

}  // namespace
