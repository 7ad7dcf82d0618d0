// The explorer's detail mode and frame times through the offscreen backend:
// which K a display gets, the picture the display is handed as the display's
// size changes, the fall-back when memory runs out, and the frame-times file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/detail_display.h"
#include "host/frame_cycle.h"
#include "host/frame_times.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "platform/platform.h"

namespace {

class DetailDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        restore_start_values_for_testing();
        use_fixed_seed(20261222);
        select_frame_kernel(FrameKernel::scalar, 1);
        offscreen_reset();
    }
    void TearDown() override {
        configure_detail(0);
        limit_detail_memory_for_testing(SIZE_MAX);
    }

    void open_on(int width, int height) {
        offscreen_set_output_size(width, height);
        window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr) << platform_error();
    }

    void tick() { platform_dispatch_message(Message{window, WM_TIMER, frame_timer_id, 0}); }

    WindowHandle window = nullptr;
};

TEST(DetailScale, IsTheLargestWholeNumberThatFitsFromOneToSixteen) {
    // width, height, K
    const int cases[][3] = {
        {320, 240, 1},   {639, 480, 1},   {640, 479, 1},   {640, 480, 2},    {1280, 960, 4},   {1920, 1080, 4},
        {2560, 1440, 6}, {3840, 2160, 9}, {5120, 3840, 16}, {9000, 9000, 16}, {100, 100, 1},    {0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail_scale_for(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
}

// The display shows the detail picture of this K, and the screen memory
// still holds the 320 x 240 picture: for K a power of two, sample (iK, jK) is
// pixel (i, j), plane rows counted from the bottom (so screen row y is
// detail row yK + K - 1 from the top).
::testing::AssertionResult display_shows_detail_of(int scale) {
    if (detail.scale != scale) return ::testing::AssertionFailure() << "K is " << detail.scale;
    if (offscreen_detail_pixels() != detail.pixels || offscreen_detail_width() != 320 * scale ||
        offscreen_detail_height() != 240 * scale)
        return ::testing::AssertionFailure() << "the display was handed " << offscreen_detail_width() << " x "
                                             << offscreen_detail_height();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const size_t row = size_t(y) * scale + size_t(scale) - 1;
            const uint32_t sample = detail.pixels[row * size_t(detail.width) + size_t(x) * scale];
            for (int c = 0; c < 3; ++c)
                if (uint8_t(sample >> (8 * c)) != offscreen_screen_byte(x, y, c))
                    return ::testing::AssertionFailure() << "sample of pixel (" << x << ", " << y << ") byte " << c;
        }
    return ::testing::AssertionSuccess();
}

TEST_F(DetailDisplayTest, FollowsTheDisplaysSizeFromFrameToFrame) {
    configure_detail(detail_fit_display);
    open_on(1280, 960);
    EXPECT_TRUE(display_shows_detail_of(4));
    offscreen_set_output_size(700, 500);
    tick();
    EXPECT_TRUE(display_shows_detail_of(2));
    // A display of the picture's own size shows the screen memory itself.
    offscreen_set_output_size(320, 240);
    tick();
    EXPECT_EQ(detail.scale, 0);
    EXPECT_EQ(offscreen_detail_pixels(), nullptr);
    offscreen_set_output_size(2560, 1920);
    tick();
    EXPECT_TRUE(display_shows_detail_of(8));
}

TEST_F(DetailDisplayTest, AGivenScaleThatFitsKeepsToItselfAndOneIsThePlainPicture) {
    configure_detail(2);
    open_on(640, 480);
    EXPECT_TRUE(display_shows_detail_of(2));
    offscreen_set_output_size(1280, 960);
    tick();
    EXPECT_TRUE(display_shows_detail_of(2));

    configure_detail(1);
    tick();
    EXPECT_EQ(detail.scale, 0);
    EXPECT_EQ(offscreen_detail_pixels(), nullptr);
}

// A given K that the display cannot hold is lowered to the largest that fits,
// up to the given K again as the display grows; each change of the K shown
// says so in one line, and frames that keep it say nothing.
TEST_F(DetailDisplayTest, AGivenScaleTooLargeIsLoweredToWhatFitsWithALinePerChange) {
    struct Step {
        int requested, width, height, scale;
        std::string said;
    };
    const Step steps[] = {
        {16, 1280, 960, 4,
         "quillmere: --detail 16 does not fit the 1280 x 960 display: the picture is shown at K = 4 (1280 x 960)\n"},
        {16, 1280, 960, 4, ""},
        {16, 1400, 1000, 4, ""},
        {16, 700, 500, 2,
         "quillmere: --detail 16 does not fit the 700 x 500 display: the picture is shown at K = 2 (640 x 480)\n"},
        {16, 320, 240, 1,
         "quillmere: --detail 16 does not fit the 320 x 240 display: the picture is shown at K = 1 (320 x 240)\n"},
        {4, 1280, 960, 4, ""},
        {4, 700, 500, 2,
         "quillmere: --detail 4 does not fit the 700 x 500 display: the picture is shown at K = 2 (640 x 480)\n"},
        {4, 2000, 1500, 4, "quillmere: --detail 4 fits the 2000 x 1500 display: the picture is shown at K = 4 (1280 x 960)\n"},
        {4, 2600, 1950, 4, ""},
    };
    int requested = 0;
    for (const Step& step : steps) {
        ::testing::internal::CaptureStderr();
        if (step.requested != requested) {
            requested = step.requested;
            configure_detail(requested);
        }
        offscreen_set_output_size(step.width, step.height);
        if (window)
            tick();
        else
            open_on(step.width, step.height);
        const std::string said = ::testing::internal::GetCapturedStderr();
        const std::string where = "--detail " + std::to_string(step.requested) + " on " + std::to_string(step.width) +
                                  " x " + std::to_string(step.height);
        EXPECT_EQ(said, step.said) << where;
        if (step.scale == 1) {
            EXPECT_EQ(detail.scale, 0) << where;
            EXPECT_EQ(offscreen_detail_pixels(), nullptr) << where;
        } else {
            EXPECT_TRUE(display_shows_detail_of(step.scale)) << where;
        }
    }
}

TEST_F(DetailDisplayTest, WithoutTheMemoryThePictureStaysAtItsOwnSizeAndSaysSoOnce) {
    limit_detail_memory_for_testing(320 * 240 * 4 * 4 - 1);  // less than K = 2 needs
    configure_detail(detail_fit_display);
    ::testing::internal::CaptureStderr();
    open_on(1280, 960);
    tick();
    tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(detail.scale, 0);
    EXPECT_EQ(offscreen_detail_pixels(), nullptr);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Another size is tried afresh.
    limit_detail_memory_for_testing(SIZE_MAX);
    offscreen_set_output_size(640, 480);
    tick();
    EXPECT_TRUE(display_shows_detail_of(2));
}

struct FrameLine {
    long long arrived, built, presented;
    std::string cause;
};

TEST_F(DetailDisplayTest, FrameTimesWriteALinePerFrameInOrder) {
    const std::string path = ::testing::TempDir() + "frame_times_test.txt";
    std::string error;
    ASSERT_TRUE(open_frame_times(path, error)) << error;
    open_on(320, 240);
    tick();
    platform_dispatch_message(Message{window, WM_KEYDOWN, 'C', 0});  // a key that runs a frame
    tick();
    close_frame_times();

    std::ifstream in(path);
    std::string line;
    std::vector<FrameLine> lines;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        FrameLine f;
        ASSERT_TRUE(fields >> f.arrived >> f.built >> f.presented >> f.cause) << line;
        lines.push_back(f);
    }
    ASSERT_EQ(lines.size(), 4u);
    const char* causes[] = {"start", "timer", "input", "timer"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].cause, causes[i]);
        EXPECT_LE(lines[i].arrived, lines[i].built);
        EXPECT_LE(lines[i].built, lines[i].presented);
        if (i > 0) {
            EXPECT_LE(lines[i - 1].presented, lines[i].arrived);
        }
    }
    std::remove(path.c_str());
}

TEST(FrameTimes, AFileThatCannotBeWrittenIsAnError) {
    std::string error;
    EXPECT_FALSE(open_frame_times("/nonexistent-folder/times.txt", error));
    EXPECT_NE(error.find("/nonexistent-folder/times.txt"), std::string::npos) << error;
}

}  // namespace
