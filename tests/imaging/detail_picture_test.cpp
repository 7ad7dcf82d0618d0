// The detail picture: the shown image at K samples per pixel step.
//
// - The fast loops give the scalar loop's detail picture, byte for byte, for
//   K = 1, 2, 3, 4, 5 and 8, over a table of views, on 1, 2 and every thread.
// - At K = 1 the detail picture is the 320 x 240 picture as the screen shows it.
// - For K a power of two, sample (iK, jK) is pixel (i, j) of the shown image,
//   count and colour, over seeded flights with keys through the offscreen
//   host: both images, both escape tests, the target marker on.
// - The marker's pixels cover their K x K blocks.
// - A window (the recorder's --size) is its part of the whole picture, sample
//   for sample, on both kernels; one that does not fit is refused.
// - Memory is made when K changes; when it cannot be had, K falls back to 1.
//
// [SECTION] helpers: copies of the detail picture, the fixture
// [SECTION] kernels: the fast detail picture against the scalar one, the anchors, scale one
// [SECTION] flights: flights at powers of two: sample (iK, jK) is pixel (i, j)
// [SECTION] marker and memory: the marker's blocks, memory made on a scale change, the fallback
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flight/player.h"
#include "host/frame_cycle.h"
#include "imaging/colour_schemes.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "platform/platform.h"

namespace {

// --- [SECTION] helpers ---------------------------------------------------------

struct DetailCopy {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> counts;
};

DetailCopy copy_of_detail() {
    const std::size_t n = std::size_t(detail.width) * std::size_t(detail.height);
    return {detail.width, detail.height, {detail.pixels, detail.pixels + n}, {detail.counts, detail.counts + n}};
}

// A pattern over all the memory, so that a sample a loop forgets shows.
void fill_detail_pattern() {
    const std::size_t n = std::size_t(320 * detail.scale) * std::size_t(240 * detail.scale);
    for (std::size_t i = 0; i < n; ++i) {
        detail.pixels[i] = 0xa5a5a5a5u ^ uint32_t(i & 0xffff);
        detail.counts[i] = int16_t(0x5a5a ^ int(i & 0xff));
    }
}

// "" when equal, else where they first differ.
std::string first_difference(const DetailCopy& a, const DetailCopy& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i] || a.counts[i] != b.counts[i])
            return "sample " + std::to_string(i % std::size_t(a.width)) + ", buffer row " +
                   std::to_string(i / std::size_t(a.width)) + ": count " + std::to_string(a.counts[i]) + " vs " +
                   std::to_string(b.counts[i]) + ", pixel " + std::to_string(a.pixels[i]) + " vs " +
                   std::to_string(b.pixels[i]);
    }
    return "";
}

class DetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        restore_start_values_for_testing();
        reset_view();
    }
    void TearDown() override {
        set_detail_scale(0);
        limit_detail_memory_for_testing(SIZE_MAX);
        select_frame_kernel(FrameKernel::fast, 0);
        restore_start_values_for_testing();
        reset_view();
    }
};

// --- fast against scalar ------------------------------------------------------

// --- [SECTION] kernels ---------------------------------------------------------

struct DetailScene {
    const char* name;
    ViewRect rect;  // x_max, x_min, y_max, y_min
    int width;      // of the 320 x 240 image; the detail picture is K times that
    int height;
    int full_escape_test;
    int julia_mode;
    int marker;
    int colour_scheme;
    double stale_steps;  // 0: the steps of the edges; else they times this, left over from another view
};

// Small odd image sizes leave partial vector blocks at the end of detail rows.
const DetailScene detail_scenes[] = {
    {"home", home_view, 320, 240, 1, 0, 1, 0, 0},
    {"shallow_boundary_real_part", {-0.5f, -1.0f, 0.3f, -0.1f}, 61, 29, 0, 0, 1, 3, 0},
    {"deep_boundary", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}, 67, 31, 1, 0, 0, 4, 0},
    {"deeper_than_float", {-0.7436437f, -0.7436441f, 0.1318261f, 0.1318258f}, 53, 17, 1, 0, 1, 1, 0},
    {"all_inside", {-0.2f, -0.4f, 0.1f, -0.1f}, 41, 23, 1, 0, 0, 0, 0},
    {"period_two_bulb_real_part", {-0.8f, -1.2f, 0.2f, -0.2f}, 37, 19, 0, 0, 0, 1, 0},
    {"infinite_left_edge", {1.0f, -INFINITY, 1.0f, -1.0f}, 21, 5, 1, 0, 0, 4, 0},
    {"nan_bottom_edge", {1.0f, -1.0f, 1.0f, NAN}, 21, 5, 0, 0, 0, 1, 0},
    {"julia_rabbit", {1.377f, -1.623f, 2.245f, -0.755f}, 71, 37, 1, 1, 1, 2, 0},
    {"julia_deep_boundary", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}, 45, 21, 1, 1, 0, 5, 0},
    {"julia_at_negative_zero", {0.8f, -1.6f, -0.0f, -0.0f}, 21, 7, 1, 1, 0, 1, 0},
    // The marker stores the steps of the edges before the Julia image is made.
    {"julia_marker_after_stale_steps", {1.377f, -1.623f, 2.245f, -0.755f}, 45, 21, 1, 1, 1, 3, 1.03},
    {"marker_after_stale_steps", {-0.5f, -1.0f, 0.3f, -0.1f}, 45, 21, 1, 0, 1, 0, 0.97},
};

void set_scene(const DetailScene& s) {
    restore_start_values_for_testing();
    reset_view();
    view.current_view = s.rect;
    view.image_width = s.width;
    view.image_height = s.height;
    const double stale = s.stale_steps != 0 ? s.stale_steps : 1.0;
    view.pixel_dx = (double(s.rect.x_max) - double(s.rect.x_min)) / s.width * stale;
    view.pixel_dy = (double(s.rect.y_max) - double(s.rect.y_min)) / s.height * stale;
    view.full_escape_test = s.full_escape_test;
    view.julia_mode = s.julia_mode;
    view.show_target_marker = s.marker;
    view.colour_scheme = s.colour_scheme;
    // A target and a stacked one inside the view, so that the marker shows.
    const float cx = 0.5f * (s.rect.x_max + s.rect.x_min), cy = 0.5f * (s.rect.y_max + s.rect.y_min);
    view.target_view = {cx, cx, cy, cy};
    view.target_stack[0] = {s.rect.x_min, s.rect.x_min, s.rect.y_max, s.rect.y_max};
    view.target_stack_depth = 1;
}

DetailCopy detail_built_by(const DetailScene& s, FrameKernel kernel, int threads) {
    set_scene(s);
    fill_detail_pattern();
    select_frame_kernel(kernel, threads);
    build_frames_with_detail();
    return copy_of_detail();
}

class FastDetail : public DetailTest, public ::testing::WithParamInterface<int> {};

TEST_P(FastDetail, GivesTheScalarPictureOnEveryThreadCount) {
    const int k = GetParam();
    ASSERT_EQ(set_detail_scale(k), k);
    for (const DetailScene& s : detail_scenes) {
        const DetailCopy scalar = detail_built_by(s, FrameKernel::scalar, 1);
        ASSERT_EQ(scalar.width, s.width * k);
        for (int threads : {1, 2, 0}) {
            EXPECT_EQ(first_difference(scalar, detail_built_by(s, FrameKernel::fast, threads)), "")
                << s.name << ", K = " << k << ", " << threads << " threads (0: all)";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, FastDetail, ::testing::Values(1, 2, 3, 4, 5, 8),
                         [](const ::testing::TestParamInfo<int>& p) { return "K" + std::to_string(p.param); });

// --- the detail picture and the 320 x 240 picture -----------------------------

// Sample (iK, jK) against pixel (i, j) of the image shown, and every sample
// of a pixel the marker changed: "" when all agree.
std::string anchors_disagree(int k) {
    const int w = view.image_width, h = view.image_height;
    const bool julia = view.julia_mode != 0;
    const int16_t* counts = julia ? view.julia_counts : view.frame_counts;
    const int16_t* rgb = julia ? view.julia_rgb : view.frame_rgb;
    if (detail.width != w * k || detail.height != h * k || detail.julia != (julia ? 1 : 0)) return "wrong picture";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int p = y * w + x;
            // Plane row j = h - 1 - y; plane row jK lies at buffer row yK + K - 1.
            const std::size_t s = std::size_t(y * k + k - 1) * std::size_t(detail.width) + std::size_t(x * k);
            const uint32_t want = screen_pixel_of(rgb + 3 * p);
            if (detail.counts[s] != counts[p] || detail.pixels[s] != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): count " +
                       std::to_string(counts[p]) + ", sample's " + std::to_string(detail.counts[s]);
            int16_t unmarked[3];
            colour_of_count(counts[p], view.colour_scheme, unmarked);
            if (julia || unmarked[0] == rgb[3 * p]) continue;
            for (int r = y * k; r < (y + 1) * k; ++r)
                for (int c = x * k; c < (x + 1) * k; ++c)
                    if ((detail.pixels[std::size_t(r) * std::size_t(detail.width) + std::size_t(c)] & 0xff) != 0xff)
                        return "marked pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") leaves sample (" +
                               std::to_string(c) + ", " + std::to_string(r) + ") unmarked";
        }
    }
    return "";
}

// At K = 1 the samples are the pixels themselves, marker and all.
TEST_F(DetailTest, AtScaleOneIsThePictureTheScreenShows) {
    ASSERT_EQ(set_detail_scale(1), 1);
    for (const DetailScene& s : detail_scenes) {
        set_scene(s);
        select_frame_kernel(FrameKernel::scalar, 1);
        build_frames_with_detail();
        EXPECT_EQ(anchors_disagree(1), "") << s.name;
    }
}

// A window: K, and how many samples narrower and lower than the K-fold
// picture of the scene's image it is (odd and even margins, one sample
// wide, one row high, the whole width, the whole picture).
struct WindowCase {
    int k, fewer_columns, fewer_rows;
};
const WindowCase window_cases[] = {{2, 0, 1}, {3, 5, 2}, {5, 7, 8}, {4, 4 * 20, 3}, {3, 0, 0}, {3, 1, 10},
                                   {2, -1, -1}};

// The window's samples, each against the whole picture's at the same
// indices: "" when every one agrees.
std::string window_disagrees(const DetailCopy& whole, const DetailCopy& window, int left, int top) {
    for (int r = 0; r < window.height; ++r) {
        for (int c = 0; c < window.width; ++c) {
            const std::size_t w = std::size_t(r) * std::size_t(window.width) + std::size_t(c);
            const std::size_t o = std::size_t(r + top) * std::size_t(whole.width) + std::size_t(c + left);
            if (window.pixels[w] != whole.pixels[o] || window.counts[w] != whole.counts[o])
                return "sample (" + std::to_string(c) + ", " + std::to_string(r) + "): count " +
                       std::to_string(window.counts[w]) + ", the whole picture's " + std::to_string(whole.counts[o]);
        }
    }
    return "";
}

// The recorder's --size: the centred window of the K-fold picture is that
// picture's samples, marker and Julia image too, on both kernels.
TEST_F(DetailTest, AWindowIsItsPartOfTheWholePictureOnEveryKernel) {
    for (const WindowCase& c : window_cases) {
        for (const DetailScene& s : detail_scenes) {
            const int width = s.width * c.k - c.fewer_columns, height = s.height * c.k - c.fewer_rows;
            // The 320 x 240 image at K = 2 only (the recorder's tests
            // fly the larger ones): the small ones hold every edge case.
            if (width < 1 || height < 1 || (s.width == 320 && c.k > 2)) continue;
            ASSERT_EQ(set_detail_scale(c.k), c.k);
            set_scene(s);
            select_frame_kernel(FrameKernel::scalar, 1);
            build_frames_with_detail();
            const DetailCopy whole = copy_of_detail();
            const std::string label = std::string(s.name) + ", K = " + std::to_string(c.k) + ", " +
                                      std::to_string(width) + " x " + std::to_string(height);
            const bool fits = c.fewer_columns >= 0 && c.fewer_rows >= 0;
            ASSERT_EQ(set_detail_window(c.k, width, height), width <= 320 * c.k && height <= 240 * c.k) << label;
            if (!detail.pixels) continue;
            for (const auto& [kernel, threads] : {std::pair{FrameKernel::scalar, 1}, {FrameKernel::fast, 1},
                                                  {FrameKernel::fast, 3}}) {
                set_scene(s);
                const std::size_t n = std::size_t(width) * std::size_t(height);
                for (std::size_t i = 0; i < n; ++i) {
                    detail.pixels[i] = 0xa5a5a5a5u ^ uint32_t(i & 0xffff);
                    detail.counts[i] = int16_t(0x5a5a ^ int(i & 0xff));
                }
                select_frame_kernel(kernel, threads);
                build_frames_with_detail();
                if (!fits) {
                    // Larger than the image's K-fold picture: no picture is built.
                    EXPECT_EQ(detail.counts[0], int16_t(0x5a5a)) << label;
                    continue;
                }
                EXPECT_EQ(detail.left, c.fewer_columns / 2) << label;
                EXPECT_EQ(detail.top, c.fewer_rows / 2) << label;
                EXPECT_EQ(window_disagrees(whole, copy_of_detail(), detail.left, detail.top), "")
                    << label << ", " << (kernel == FrameKernel::fast ? "fast" : "scalar") << " kernel, "
                    << threads << " threads";
            }
        }
    }
}

TEST_F(DetailTest, AWindowOutsideItsPictureOrBeyondItsMemoryIsRefused) {
    EXPECT_FALSE(set_detail_window(4, 1281, 960));
    EXPECT_FALSE(set_detail_window(4, 1280, 961));
    EXPECT_FALSE(set_detail_window(1, 200, 100));
    EXPECT_FALSE(set_detail_window(detail_window_scale_max + 1, 320, 240));
    EXPECT_EQ(detail.pixels, nullptr);
    EXPECT_TRUE(set_detail_window(detail_window_scale_max, 16, 7680));
    EXPECT_EQ(detail.width, 16);
    EXPECT_EQ(detail.left, (320 * detail_window_scale_max - 16) / 2);
    EXPECT_EQ(detail.top, 0);
    limit_detail_memory_for_testing(1920 * 1080 * 4 - 1);
    EXPECT_FALSE(set_detail_window(6, 1920, 1080));
    EXPECT_EQ(detail.pixels, nullptr);
    EXPECT_EQ(detail.scale, 0);
    // set_detail_scale takes the window away, also at the window's K.
    limit_detail_memory_for_testing(SIZE_MAX);
    ASSERT_TRUE(set_detail_window(6, 1920, 1080));
    EXPECT_EQ(detail.top, 180);
    EXPECT_EQ(set_detail_scale(6), 6);
    EXPECT_EQ(std::pair(detail.width, detail.height), std::pair(1920, 1440));
    EXPECT_EQ(std::pair(detail.left, detail.top), std::pair(0, 0));
    build_frames_with_detail();
    EXPECT_EQ(std::pair(detail.width, detail.height), std::pair(1920, 1440));
}

// --- [SECTION] flights ---------------------------------------------------------

// Flown by the recorder's player: the keys before their ticks, and after
// the last tick the destroy message.
struct Flight {
    FlightPlayer player;
    int k = 0;
    int frames = 0;
    int julia_frames = 0, alternative_frames = 0, marker_frames = 0;
    std::vector<std::string> faults;
};

void end_flight(void*) { offscreen_post(WM_DESTROY); }

void check_frame(DisplayUpdate what, uint32_t, uintptr_t, void* context) {
    Flight& f = *static_cast<Flight*>(context);
    if (what != DisplayUpdate::frame) return;
    ++f.frames;
    f.julia_frames += view.julia_mode != 0;
    f.alternative_frames += view.julia_mode == 0 && view.full_escape_test == 0;
    f.marker_frames += view.julia_mode == 0 && view.show_target_marker != 0;
    const std::string fault = anchors_disagree(f.k);
    if (!fault.empty() && f.faults.size() < 3) f.faults.push_back("frame " + std::to_string(f.frames) + ": " + fault);
}

// Marker on, the real-part test, Julia mode (with the real-part test, which
// the Julia image ignores, then the full test), and back, with a new colour
// scheme on the way.
std::vector<ScriptInput> flight_keys() {
    std::vector<ScriptInput> keys;
    for (const auto& [tick, key] : std::vector<std::pair<uint64_t, uint32_t>>{
             {4, 'T'}, {12, 'S'}, {20, 'C'}, {24, 'F'}, {30, 'S'}, {36, 'F'}, {42, 'T'}, {46, 'C'}, {48, 'S'}})
        keys.push_back(ScriptInput{tick, WM_KEYDOWN, key, 0, 0});
    return keys;
}

class DetailFlights : public DetailTest, public ::testing::WithParamInterface<int> {};

TEST_P(DetailFlights, SampleIKJKIsPixelIJForAPowerOfTwo) {
    const int k = GetParam();
    // K = 8 costs 16 times K = 2 a frame: one flight, and a shorter one.
    const std::vector<uint32_t> seeds = k >= 8 ? std::vector<uint32_t>{20261222u}
                                               : std::vector<uint32_t>{7u, 20261222u, 4000000000u};
    for (uint32_t seed : seeds) {
        restore_start_values_for_testing();
        use_fixed_seed(seed);
        select_frame_kernel(FrameKernel::fast, 0);
        ASSERT_EQ(set_detail_scale(k), k);
        OffscreenConfig config;
        config.keep_record = false;
        offscreen_reset(config);
        Flight flight;
        flight.player.inputs = flight_keys();
        flight.player.length = k >= 8 ? 30 : 60;
        flight.player.post = offscreen_post;
        flight.player.end = end_flight;
        flight.k = k;
        offscreen_set_tick_hook(player_before_tick, &flight.player);
        offscreen_set_show_hook(check_frame, &flight);
        WindowHandle window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr);
        platform_show_window(window);
        EXPECT_EQ(offscreen_run_loop(), 0);
        platform_close_window(window);
        offscreen_set_show_hook(nullptr, nullptr);
        offscreen_set_tick_hook(nullptr, nullptr);
        const std::string label = "seed " + std::to_string(seed) + ", K = " + std::to_string(k);
        EXPECT_TRUE(flight.faults.empty()) << label << ": " << flight.faults[0];
        EXPECT_GT(flight.julia_frames, 3) << label;
        EXPECT_GT(flight.alternative_frames, 3) << label;
        EXPECT_GT(flight.marker_frames, 3) << label;
    }
    use_clock_seed();
}

INSTANTIATE_TEST_SUITE_P(Scales, DetailFlights, ::testing::Values(2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& p) { return "K" + std::to_string(p.param); });

// --- [SECTION] marker and memory -----------------------------------------------

// Right after a reset the marker's block is columns 159 to 161 of buffer rows
// 119 to 121; in the detail picture it is their K x K blocks, byte 0 at 255,
// and nothing else is changed.
TEST_F(DetailTest, MarkerCoversTheBlocksOfItsPixels) {
    const int k = 3;
    ASSERT_EQ(set_detail_scale(k), k);
    select_frame_kernel(FrameKernel::fast, 0);
    build_frames_with_detail();
    const DetailCopy plain = copy_of_detail();
    view.show_target_marker = 1;
    build_frames_with_detail();
    const DetailCopy marked = copy_of_detail();
    int changed = 0;
    for (int r = 0; r < marked.height; ++r) {
        for (int c = 0; c < marked.width; ++c) {
            const std::size_t s = std::size_t(r) * std::size_t(marked.width) + std::size_t(c);
            const bool inside = c >= 159 * k && c < 162 * k && r >= 119 * k && r < 122 * k;
            const uint32_t want = inside ? (plain.pixels[s] & ~uint32_t(0xff)) | 0xff : plain.pixels[s];
            ASSERT_EQ(marked.pixels[s], want) << "sample (" << c << ", " << r << ")";
            ASSERT_EQ(marked.counts[s], plain.counts[s]);
            changed += marked.pixels[s] != plain.pixels[s];
        }
    }
    EXPECT_GT(changed, 0);
}

// --- memory -------------------------------------------------------------------

TEST_F(DetailTest, MemoryIsMadeWhenTheScaleChangesAndNotOtherwise) {
    EXPECT_EQ(detail.scale, 0);
    EXPECT_EQ(set_detail_scale(4), 4);
    EXPECT_EQ(detail.width, 1280);
    EXPECT_EQ(detail.height, 960);
    const uint32_t* pixels = detail.pixels;
    EXPECT_EQ(set_detail_scale(4), 4);
    EXPECT_EQ(detail.pixels, pixels);
    build_frames_with_detail();
    EXPECT_EQ(detail.pixels, pixels);
    EXPECT_EQ(set_detail_scale(16), 16);
    EXPECT_EQ(detail.width, 5120);
    EXPECT_EQ(detail.height, 3840);
    EXPECT_EQ(set_detail_scale(0), 0);
    EXPECT_EQ(detail.pixels, nullptr);
}

TEST_F(DetailTest, WithoutMemoryForKItFallsBackToOneWithALine) {
    limit_detail_memory_for_testing(320 * 240 * 4);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set_detail_scale(4), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "not enough memory for the 1280 x 960 detail picture: the picture stays at 320 x 240\n");
    EXPECT_EQ(detail.width, 320);
    select_frame_kernel(FrameKernel::fast, 0);
    build_frames_with_detail();
    EXPECT_EQ(anchors_disagree(1), "");

    // Not even K = 1: no detail picture, and the builds are the plain ones.
    limit_detail_memory_for_testing(0);
    set_detail_scale(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set_detail_scale(2), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(detail.pixels, nullptr);
    build_frames_with_detail();
}

}  // namespace
