// Frame builders and colour schemes: the colours of known counts, the pixel
// order of the buffers, the request step, the Julia parameter and the pixel
// steps the builders read.  The scalar loops are the reference here.
//
// [SECTION] helpers: pixel indices, the schemes as described, views and fills
// [SECTION] colours: every scheme's colours and ranges, every pixel's count and place
// [SECTION] requests: next scheme, escape test and marker requests
// [SECTION] julia and steps: the Julia parameter and pass count, the stored pixel steps, an empty image
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "imaging/colour_schemes.h"
#include "imaging/escape.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "tests/support/scalar_view_fixture.h"

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr int pixel_count = width * height;

// --- [SECTION] helpers ---------------------------------------------------------

// Index of plane column i, plane row j (row 0 at y_min) in a count buffer.
int pixel_index(int i, int j) { return (height - 1 - j) * width + i; }

// The colour table as the scheme descriptions give it, written out afresh.
void described_colour(int k, int scheme, int out[3]) {
    const int d = 2 * k;
    const int r = 256 % d;
    const bool limit = k == 256;
    switch (scheme) {
        case 0: {
            const int v = (d + r) % 256;
            out[0] = v, out[1] = v + 16, out[2] = 2 * v + 16;
            break;
        }
        case 1: out[0] = limit ? 0 : std::abs(128 - d), out[1] = 256 - d, out[2] = (d + r) % 256; break;
        case 2: out[0] = d, out[1] = 256 - d, out[2] = r; break;
        case 3: out[0] = limit ? 0 : (256 - d) / 2, out[1] = d % 256, out[2] = d + 128; break;
        case 4: out[0] = limit ? 0 : (256 - d) / 2, out[1] = d % 256, out[2] = 256 - d; break;
        case 5: out[0] = out[1] = out[2] = 2 * d; break;
    }
}

void set_view(ViewRect v) {
    view.current_view = v;
    view.pixel_dx = (double(v.x_max) - double(v.x_min)) / width;
    view.pixel_dy = (double(v.y_max) - double(v.y_min)) / height;
}

void fill(int16_t* buffer, int values, int16_t with) {
    for (int i = 0; i < values; ++i) buffer[i] = with;
}

class FrameBuilderTest : public ScalarViewTest {};

// --- [SECTION] colours ---------------------------------------------------------

struct ColourCase {
    int k, scheme;
    int16_t channels[3];
    uint8_t screen[3];  // the low bytes the display shows
};

TEST_F(FrameBuilderTest, ColoursOfKnownCountsInEveryScheme) {
    const ColourCase cases[] = {
        {2, 0, {4, 20, 24}, {4, 20, 24}},
        {2, 1, {124, 252, 4}, {124, 252, 4}},
        {2, 2, {4, 252, 0}, {4, 252, 0}},
        {2, 3, {126, 4, 132}, {126, 4, 132}},
        {2, 4, {126, 4, 252}, {126, 4, 252}},
        {2, 5, {8, 8, 8}, {8, 8, 8}},
        {100, 0, {0, 16, 16}, {0, 16, 16}},
        {100, 1, {72, 56, 0}, {72, 56, 0}},
        {100, 2, {200, 56, 56}, {200, 56, 56}},
        {100, 3, {28, 200, 328}, {28, 200, 72}},
        {100, 4, {28, 200, 56}, {28, 200, 56}},
        {100, 5, {400, 400, 400}, {144, 144, 144}},
        {256, 0, {0, 16, 16}, {0, 16, 16}},
        {256, 1, {0, -256, 0}, {0, 0, 0}},
        {256, 2, {512, -256, 256}, {0, 0, 0}},
        {256, 3, {0, 0, 640}, {0, 0, 128}},
        {256, 4, {0, 0, -256}, {0, 0, 0}},
        {256, 5, {1024, 1024, 1024}, {0, 0, 0}},
        // Julia pixels that never leave: stored 2048, not singled out as 256.
        {2048, 1, {3968, -3840, 0}, {128, 0, 0}},
        {2048, 3, {-1920, 0, 4224}, {128, 0, 128}},
        // Julia pass count 32 is stored as 256 and counts as the limit.
        {256, 1, {0, -256, 0}, {0, 0, 0}},
        // A negative value shows as its two's-complement low byte.
        {150, 3, {-22, 44, 428}, {234, 44, 172}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "k " << c.k << " scheme " << c.scheme);
        int16_t got[3] = {-1, -1, -1};
        colour_of_count(c.k, c.scheme, got);
        int described[3];
        described_colour(c.k, c.scheme, described);
        for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(got[m], c.channels[m]) << "channel " << m;
            EXPECT_EQ(described[m], c.channels[m]) << "channel " << m;
            EXPECT_EQ(uint8_t(got[m]), c.screen[m]) << "channel " << m;
        }
    }
}

TEST_F(FrameBuilderTest, ColoursStayInsideTheirRanges) {
    for (int scheme = 0; scheme < 6; ++scheme) {
        for (int k = 1; k <= 256; ++k) {
            for (int stored : {k, 8 * k}) {
                int described[3];
                described_colour(stored, scheme, described);
                int16_t got[3];
                colour_of_count(stored, scheme, got);
                for (int m = 0; m < 3; ++m) {
                    ASSERT_EQ(got[m], described[m]) << "stored " << stored << " scheme " << scheme;
                    if (stored == k) {
                        ASSERT_GE(got[m], -256);
                        ASSERT_LE(got[m], 1024);
                    } else {
                        ASSERT_GE(got[m], -3840);
                        ASSERT_LE(got[m], 8192);
                    }
                }
            }
        }
    }
}

// Every pixel of both images, in buffer order, for a few views, two schemes
// each: the count of its column and plane row, and that count's colours.
TEST_F(FrameBuilderTest, EveryPixelHoldsTheCountAndColoursOfItsPlace) {
    const ViewRect views[] = {
        home_view,
        {0.5f, -1.5f, 1.0f, 0.0f},
        {-0.74362f, -0.74366f, 0.131841f, 0.131811f},
    };
    for (int index = 0; index < 3; ++index) {
        const ViewRect& v = views[index];
        SCOPED_TRACE(::testing::Message() << "view x_min " << v.x_min);
        set_view(v);
        const float c_re = float((double(v.x_max) + double(v.x_min)) * 0.5);
        const float c_im = float((double(v.y_max) + double(v.y_min)) * 0.5);
        std::vector<int16_t> mandelbrot(pixel_count), julia(pixel_count);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                mandelbrot[pixel_index(i, j)] = int16_t(mandelbrot_count(i, j));
                julia[pixel_index(i, j)] = int16_t(julia_count(i, j, c_re, c_im));
            }
        }
        for (int scheme : {2 * index, 2 * index + 1}) {
            view.colour_scheme = scheme;
            fill(view.frame_counts, pixel_count, -7);
            fill(view.frame_rgb, pixel_count * 3, -7);
            fill(view.julia_counts, pixel_count, -7);
            fill(view.julia_rgb, pixel_count * 3, -7);
            build_mandelbrot_frame();
            build_julia_frame();
            int bad = 0;
            for (int p = 0; p < pixel_count && bad < 5; ++p) {
                int m_colour[3], j_colour[3];
                described_colour(mandelbrot[p], scheme, m_colour);
                described_colour(julia[p], scheme, j_colour);
                bool same = view.frame_counts[p] == mandelbrot[p] && view.julia_counts[p] == julia[p];
                for (int m = 0; m < 3; ++m) {
                    same = same && view.frame_rgb[3 * p + m] == m_colour[m] && view.julia_rgb[3 * p + m] == j_colour[m];
                }
                if (!same) {
                    ++bad;
                    ADD_FAILURE() << "scheme " << scheme << " pixel " << p << ": counts " << view.frame_counts[p]
                                  << "/" << view.julia_counts[p] << ", expected " << mandelbrot[p] << "/" << julia[p];
                }
            }
        }
    }
}

// The first value is the top-left pixel (column 0, plane row 239), the last
// the bottom-right one (column 319, plane row 0).  In this view the four
// corners have different counts, so a flipped or transposed order shows.
TEST_F(FrameBuilderTest, FirstAndLastPixelAreTopLeftAndBottomRight) {
    set_view({0.5f, -1.5f, 1.0f, 0.0f});
    const float c_re = julia_parameter_re(view.current_view);
    const float c_im = julia_parameter_im(view.current_view);
    const int top_left = mandelbrot_count(0, 239);
    const int bottom_right = mandelbrot_count(319, 0);
    EXPECT_EQ(top_left, 3);
    EXPECT_EQ(bottom_right, 6);
    EXPECT_EQ(mandelbrot_count(319, 239), 4);  // top-right
    EXPECT_EQ(mandelbrot_count(0, 0), 256);    // bottom-left, -1.5 on the real axis
    const int julia_top_left = julia_count(0, 239, c_re, c_im);
    const int julia_bottom_right = julia_count(319, 0, c_re, c_im);
    EXPECT_EQ(julia_top_left, 16);
    EXPECT_EQ(julia_bottom_right, 2048);
    EXPECT_NE(julia_count(319, 239, c_re, c_im), julia_top_left);
    EXPECT_NE(julia_count(0, 0, c_re, c_im), julia_top_left);
    EXPECT_NE(julia_count(319, 239, c_re, c_im), julia_bottom_right);
    EXPECT_NE(julia_count(0, 0, c_re, c_im), julia_bottom_right);

    view.colour_scheme = 2;  // channel 0 is d = 2k
    build_mandelbrot_frame();
    build_julia_frame();
    EXPECT_EQ(view.frame_counts[0], top_left);
    EXPECT_EQ(view.frame_counts[pixel_count - 1], bottom_right);
    EXPECT_EQ(view.julia_counts[0], julia_top_left);
    EXPECT_EQ(view.julia_counts[pixel_count - 1], julia_bottom_right);
    // The colours follow their own pixel: k = 3 gives 6, k = 6 gives 12.
    EXPECT_EQ(view.frame_rgb[0], 6);
    EXPECT_EQ(view.frame_rgb[3 * (pixel_count - 1)], 12);
}

// --- [SECTION] requests --------------------------------------------------------

// Home: the top-left pixel has k = 2, whose colours tell the scheme apart.
void expect_top_left_in_scheme(int scheme) {
    int expected[3];
    described_colour(2, scheme, expected);
    ASSERT_EQ(view.frame_counts[0], 2);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(view.frame_rgb[m], expected[m]) << "scheme " << scheme << " channel " << m;
}

TEST_F(FrameBuilderTest, SixNextSchemeRequestsComeBackRound) {
    view.colour_scheme = 2;
    const int expected[] = {3, 4, 5, 0, 1, 2};
    for (int scheme : expected) {
        view.next_scheme_request = 1;
        build_mandelbrot_frame();
        EXPECT_EQ(view.next_scheme_request, 0);
        EXPECT_EQ(view.colour_scheme, scheme);
        expect_top_left_in_scheme(scheme);  // the new scheme colours this very frame
    }
    build_mandelbrot_frame();  // no request: the scheme stays
    EXPECT_EQ(view.colour_scheme, 2);
}

TEST_F(FrameBuilderTest, RequestAtSchemeFiveGivesSchemeZeroInThatFrame) {
    view.colour_scheme = 5;
    view.next_scheme_request = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.colour_scheme, 0);
    EXPECT_EQ(view.frame_rgb[0], 4);
    EXPECT_EQ(view.frame_rgb[1], 20);
    EXPECT_EQ(view.frame_rgb[2], 24);
}

// The Julia builder uses the scheme as it stands and leaves requests alone.
TEST_F(FrameBuilderTest, JuliaBuilderIgnoresTheRequests) {
    view.colour_scheme = 4;
    view.next_scheme_request = 1;
    view.escape_test_toggle_request = 1;
    view.marker_toggle_request = 1;
    build_julia_frame();
    EXPECT_EQ(view.colour_scheme, 4);
    EXPECT_EQ(view.next_scheme_request, 1);
    EXPECT_EQ(view.escape_test_toggle_request, 1);
    EXPECT_EQ(view.marker_toggle_request, 1);
    EXPECT_EQ(view.full_escape_test, 1);
    EXPECT_EQ(view.show_target_marker, 0);
}

TEST_F(FrameBuilderTest, EscapeTestRequestAppliesToTheWholeFrame) {
    std::vector<int16_t> full(pixel_count), alternative(pixel_count);
    int differing = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const float px = plane_coordinate(i, view.pixel_dx, view.current_view.x_min);
            const float py = plane_coordinate(j, view.pixel_dy, view.current_view.y_min);
            full[pixel_index(i, j)] = int16_t(mandelbrot_escape(px, py, 1));
            alternative[pixel_index(i, j)] = int16_t(mandelbrot_escape(px, py, 0));
            if (full[pixel_index(i, j)] != alternative[pixel_index(i, j)]) ++differing;
        }
    }
    ASSERT_GT(differing, 1000);

    const struct {
        int flag_before;
        int flag_after;
        const std::vector<int16_t>* counts;
    } steps[] = {
        {1, 0, &alternative},
        {0, 1, &full},
        {5, 0, &alternative},  // any non-zero flag counts as on, and a flip stores 0 or 1
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.flag_before);
        view.full_escape_test = s.flag_before;
        view.escape_test_toggle_request = 1;
        build_mandelbrot_frame();
        EXPECT_EQ(view.escape_test_toggle_request, 0);
        EXPECT_EQ(view.full_escape_test, s.flag_after);
        int mismatches = 0;
        for (int p = 0; p < pixel_count; ++p) mismatches += view.frame_counts[p] != (*s.counts)[p];
        EXPECT_EQ(mismatches, 0);
    }
}

// Channel 0 of the nine pixels around the home centre, 255 when marked.
bool home_block_marked() {
    for (int y = 119; y <= 121; ++y) {
        for (int x = 159; x <= 161; ++x) {
            if (view.frame_rgb[(y * width + x) * 3] != 255) return false;
        }
    }
    return true;
}

TEST_F(FrameBuilderTest, MarkerRequestShowsOrHidesTheMarkerAtOnce) {
    view.marker_toggle_request = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.marker_toggle_request, 0);
    EXPECT_EQ(view.show_target_marker, 1);
    EXPECT_TRUE(home_block_marked());

    build_mandelbrot_frame();  // stays on without a request
    EXPECT_TRUE(home_block_marked());

    view.marker_toggle_request = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_FALSE(home_block_marked());
    // The centre pixel is back to its scheme colour: k = 256, channel 0 is 0.
    EXPECT_EQ(view.frame_counts[120 * width + 160], 256);
    EXPECT_EQ(view.frame_rgb[(120 * width + 160) * 3], 0);

    view.show_target_marker = -3;  // on, though not stored by a flip
    view.marker_toggle_request = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.show_target_marker, 0);
    EXPECT_FALSE(home_block_marked());
}

// --- [SECTION] julia and steps -------------------------------------------------

// The Julia parameter is the view's centre: the sum in double, halved, then
// rounded to float, so even the largest floats have a finite centre.
TEST_F(FrameBuilderTest, JuliaParameterIsTheCentreRoundedToFloat) {
    const struct {
        ViewRect v;
        float re, im;
    } cases[] = {
        {home_view, 0.0f, 0.0f},
        {{1.0f, 0.0f, -0.25f, -0.5f}, 0.5f, -0.375f},
        {{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}, FLT_MAX, -FLT_MAX},
        {{0.1f, 0.2f, 0.3f, 0.7f}, float((double(0.1f) + double(0.2f)) * 0.5), float((double(0.3f) + double(0.7f)) * 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.re);
        EXPECT_EQ(julia_parameter_re(c.v), c.re);
        EXPECT_EQ(julia_parameter_im(c.v), c.im);
    }

    // Home: parameter 0, the unit disc.  Centre pixel never leaves; the pixel
    // at 1.5 leaves after two passes.
    view.colour_scheme = 1;
    build_julia_frame();
    const int centre = pixel_index(160, 120);
    EXPECT_EQ(view.julia_counts[centre], 2048);
    EXPECT_EQ(view.julia_counts[pixel_index(208, 120)], 16);
    EXPECT_EQ(view.julia_rgb[3 * centre + 0], 3968);
    EXPECT_EQ(view.julia_rgb[3 * centre + 1], -3840);
    EXPECT_EQ(view.julia_rgb[3 * centre + 2], 0);
    view.colour_scheme = 3;
    build_julia_frame();
    EXPECT_EQ(view.julia_rgb[3 * centre + 0], -1920);
    EXPECT_EQ(view.julia_rgb[3 * centre + 1], 0);
    EXPECT_EQ(view.julia_rgb[3 * centre + 2], 4224);
}

// Julia pixels with the pass count 32 (stored 256) get 0 in channel 0 in the
// schemes that single out 256; their neighbours' counts do not.
TEST_F(FrameBuilderTest, JuliaPassCountThirtyTwoIsTakenForTheLimit) {
    set_view({-0.5f, -1.0f, 0.5f, 0.1f});
    for (int scheme : {1, 3, 4}) {
        SCOPED_TRACE(scheme);
        view.colour_scheme = scheme;
        build_julia_frame();
        int found = 0, others_zero = 0;
        for (int p = 0; p < pixel_count; ++p) {
            if (view.julia_counts[p] == 256) {
                ++found;
                EXPECT_EQ(view.julia_rgb[3 * p], 0);
            } else if (view.julia_counts[p] == 264 || view.julia_counts[p] == 248) {
                others_zero += view.julia_rgb[3 * p] == 0;
            }
        }
        EXPECT_GT(found, 100);
        EXPECT_EQ(others_zero, 0);
    }
}

// The builders read the pixel steps as stored; they do not recompute them.
// With the marker on, the marker recomputes them, and the Julia frame built
// after it in the same sequence uses the new ones.
TEST_F(FrameBuilderTest, BuildersReadThePixelStepsAsStored) {
    view.pixel_dx = 0.01;
    view.pixel_dy = 0.02;
    build_mandelbrot_frame();
    build_julia_frame();
    EXPECT_EQ(view.pixel_dx, 0.01);
    EXPECT_EQ(view.pixel_dy, 0.02);
    for (int j : {0, 100, 239}) {
        for (int i : {0, 150, 319}) {
            const float px = float(double(i) * 0.01 + -5.0);
            const float py = float(double(j) * 0.02 + -4.0);
            EXPECT_EQ(view.frame_counts[pixel_index(i, j)], mandelbrot_escape(px, py, 1));
            EXPECT_EQ(view.julia_counts[pixel_index(i, j)], 8 * julia_escape(px, py, 0.0f, 0.0f));
        }
    }

    view.pixel_dx = 0.01;
    view.pixel_dy = 0.02;
    view.show_target_marker = 1;
    build_mandelbrot_frame();
    EXPECT_EQ(view.pixel_dx, 0.03125);
    EXPECT_EQ(view.pixel_dy, 8.0 / 240);
    EXPECT_EQ(view.frame_counts[pixel_index(319, 0)], mandelbrot_escape(float(319 * 0.01 - 5.0), -4.0f, 1));
    build_julia_frame();
    EXPECT_EQ(view.julia_counts[pixel_index(208, 120)], 16);  // 1.5 on the real axis, home steps
}

// With no rows, or rows of no pixels, nothing is written.
TEST_F(FrameBuilderTest, EmptyImageWritesNothing) {
    const struct {
        int w, h;
    } sizes[] = {{320, 0}, {0, 240}, {320, -1}, {-5, 240}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h);
        fill(view.frame_counts, pixel_count, -7);
        fill(view.frame_rgb, pixel_count * 3, -7);
        fill(view.julia_counts, pixel_count, -7);
        fill(view.julia_rgb, pixel_count * 3, -7);
        view.image_width = s.w;
        view.image_height = s.h;
        build_mandelbrot_frame();
        build_julia_frame();
        int changed = 0;
        for (int p = 0; p < pixel_count; ++p) changed += view.frame_counts[p] != -7 || view.julia_counts[p] != -7;
        for (int p = 0; p < pixel_count * 3; ++p) changed += view.frame_rgb[p] != -7 || view.julia_rgb[p] != -7;
        EXPECT_EQ(changed, 0);
    }
}

}  // namespace
