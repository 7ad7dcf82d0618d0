// The detail picture: the shown image at K times the resolution in each
// direction, for screens larger than the 320 x 240 picture.  It is a record
// of its own beside the view state, which knows nothing of it: the 320 x 240
// buffers, counts and marker stay exactly as the builders make them, and the
// detail picture is one more picture made from the same rules at a finer step.
//
// Sample (i, j), column i in 0 .. K * image_width - 1 and plane row j in
// 0 .. K * image_height - 1, lies at the plane point
//     px = i * (pixel_dx / K) + x_min,  py = j * (pixel_dy / K) + y_min,
// each rounded to float as the evaluators round a pixel's point; its count and
// colour come from the same evaluator and colour scheme as the image's
// pixels, with the same steps and Julia parameter as that image in the same
// frame.  For K a power of two the step divided by K is exact, so sample
// (iK, jK) is pixel (i, j) of the 320 x 240 image, bit for bit.  With the
// target marker on, each marked pixel of the Mandelbrot image covers its
// K x K block of samples, channel 0 set to 255 as in frame_rgb.
//
// A window (set_detail_window, the recorder's --size): the detail picture is
// then only the centred width x height part of that 320K x 240K picture,
// its samples the whole picture's at the same indices, bit for bit, and
// only they are built.  Its column 0 is the whole picture's column `left`,
// its buffer row 0 the whole picture's buffer row `top`, with left =
// (320K - width) / 2 and top = (240K - height) / 2, rounded down.
//
// The memory is made when K changes (set_detail_scale, set_detail_window),
// never per frame.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int detail_scale_max = 16;
// The largest K of a window: the finest step a window of 7680 samples
// across the 240 rows asks for.
constexpr int detail_window_scale_max = 32;

struct DetailPicture {
    int32_t scale;   // K, 1 .. 16 (1 .. 32 with a window); 0 while there is no detail picture
    int32_t width;   // K * image_width: 320 K; with a window, its width
    int32_t height;  // K * image_height: 240 K; with a window, its height
    // width x height screen pixels, row after row, row 0 at the top of the
    // picture: bytes 0, 1, 2 of each 32-bit pixel are the low bytes of
    // channels 0, 1, 2 of the sample's colour (shown as blue, green, red, as
    // the 320 x 240 screen shows them), byte 3 is 0.  So the memory can go to
    // a 32-bit XRGB texture (SDL_PIXELFORMAT_RGB888) unchanged, pitch 4 * width.
    uint32_t* pixels;
    // width x height counts of the samples, in the same order: Mandelbrot
    // 1 .. 256, Julia 8 .. 2048 (8 x the pass count), as in the count buffers.
    int16_t* counts;
    int32_t julia;  // 1 when the last build was of the Julia image, else 0
    // 1 while the builds leave the picture as it is, 0 while they make it
    // (the default, and whenever set_detail_scale makes the memory anew).
    // Set by the recorder between frames: a frame whose picture no output
    // writes costs only the 320 x 240 images.
    int32_t on_hold;
    // The window's place in the whole picture: the whole picture's column
    // of its column 0, and buffer row (from the top) of its row 0; 0 and 0
    // without a window.
    int32_t left;
    int32_t top;
};

// The single instance.  Written by set_detail_scale and the detail builds;
// read by the display and the recorder between frames.
extern DetailPicture detail;

// Makes the detail picture for K = scale (1 .. 16; 0 gives the memory back
// and leaves no detail picture).  Nothing happens when K does not change.
// When the memory cannot be had, it falls back to K = 1 with one line on
// standard error (and to no detail picture when even that fails); it never
// ends the program.  Returns the K in effect (detail.scale).  Called by the
// host at start-up and when the window's size changes, by the recorder for
// --scale, by the bench and the tests.  The pixels hold zeros until a build.
int set_detail_scale(int scale);

// Makes the detail picture the centred width x height window of the
// 320K x 240K picture, K = scale (2 .. detail_window_scale_max), with
// memory for the window's samples alone.  False, with no detail picture
// left and nothing said, when the window does not fit in the picture at
// that K or its memory cannot be had.  Called by the recorder for --size;
// set_detail_scale takes the window away.
bool set_detail_window(int scale, int width, int height);

// The whole picture's plane row (from the bottom) of the window's plane
// row 0, its bottom row: 240K - top - height (for the image fitted last);
// 0 without a window.
int32_t detail_first_plane_row();

// Sets width and height for an image of image_width x image_height pixels
// (320 x 240 in the explorer; other sizes in tests) and says whether the
// memory holds that many samples; with a window, its size and place in the
// image's K-fold picture, and whether it fits there.  Called by the
// builds, between frames.
bool fit_detail_picture(int image_width, int image_height);

// Test hook: making more than `bytes` of detail memory at once fails;
// SIZE_MAX lifts the limit.
void limit_detail_memory_for_testing(std::size_t bytes);
