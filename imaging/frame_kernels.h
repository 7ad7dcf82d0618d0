// The fast pixel loops of the frame builders (SIMD over pixels, threads over
// rows) and the switch between them and the plain scalar loops.  Both give
// the same buffers, bit for bit; the scalar loops are the definition.
//
// The fast loops run each plane row as one task on a pool of worker threads
// that lives as long as the process; the builder's thread takes part and
// returns only when every row is done.  Within a row, blocks of pixels go
// through the escape loops on vectors of double lanes (AVX2 where the CPU
// has it, else SSE2), with the scalar loops' roundings and no fused
// multiply-add.  Built with QUILLMERE_FAST_KERNELS=OFF, the fast loops are a
// plain loop over the scalar evaluators on the builder's thread.
#pragma once

#include <cstdint>

#include "imaging/colour_schemes.h"

enum class FrameKernel { scalar, fast };

// Chosen once at start-up by the explorer and the tools; tests switch freely.
// threads <= 0 means every core.  The default is the fast kernel on every core.
void select_frame_kernel(FrameKernel kernel, int threads);
FrameKernel selected_frame_kernel();
int selected_thread_count();

// How many threads the fast loops use under the current selection: every
// core the process may run on for threads <= 0; always 1 without the fast
// kernels.
int frame_worker_count();

// The pause the frame cycle leaves between frame sequences (its timer's
// period).  After a frame sequence heavy enough that waking sleeping threads
// would hold the next one up, the workers sleep through the pause and wake
// shortly before the next frame is due, so that it does not wait for them;
// after a light one they sleep until a frame wakes them, and a light frame
// wakes only a few.  Called by the start-up; without it the workers always
// sleep until a frame wakes them.
void expect_frame_pause(int milliseconds);

// The vector paths of the fast loops.  none: the scalar evaluators pixel by
// pixel (builds without the fast kernels, CPUs other than x86-64 and
// WebAssembly).  wasm128: WebAssembly SIMD, in the web page.
// avx512: the deep pixel lanes on AVX-512, the float images on AVX2 as there.
enum class SimdPath { none, sse2, avx2, avx512, wasm128 };

// The widest path this build and CPU can run; the fast loops use it unless
// told otherwise.
SimdPath widest_simd_path();
SimdPath simd_path_in_use();
// For the tests and the bench: use a narrower path.  Returns false, and
// changes nothing, when this build or CPU cannot run `path`.
bool use_simd_path(SimdPath path);
const char* simd_path_name(SimdPath path);  // "none", "sse2", "avx2", "avx512", "wasm128"
// The vector rounds the deep pixel lanes (imaging/deep/pixel_lanes.h) run on
// the path in use: AVX2's on avx2, AVX-512's on avx512, WebAssembly SIMD's on
// wasm128, none elsewhere (the deep rows then go pixel by pixel).  The same
// table as the float paths' says so (imaging/fast/simd_paths.cpp).
enum class DeepLanes { none, avx2, avx512, wasm128 };
DeepLanes deep_lanes_in_use();

enum class PixelLoopMode { mandelbrot_full, mandelbrot_alternative, julia };

// Everything one frame's pixel loop reads, copied out of the view state by
// the builder so that workers never touch the record.
struct PixelLoopInputs {
    int32_t width;
    int32_t height;
    float x_min;
    float y_min;
    double pixel_dx;
    double pixel_dy;
    PixelLoopMode mode;
    float c_re;  // Julia only
    float c_im;
    int32_t colour_scheme;
    int16_t* counts;  // width * height values, buffer row 0 at the top
    int16_t* rgb;     // width * height * 3 values; not written when screen is set
    // Samples per pixel step: 1 for the 320 x 240 images, K for the detail
    // picture, whose columns and rows lie pixel_dx / K and pixel_dy / K apart.
    int32_t step_divisor;
    // The index of the picture's column 0 and plane row 0 among the samples
    // of the whole picture at this step: sample (i, j) of the picture lies at
    // plane_coordinate(first_column + i, ...) and plane_coordinate(first_row +
    // j, ...).  0 but for a window of the detail picture (detail_picture.h).
    int32_t first_column;
    int32_t first_row;
    // When set, the colours go here instead, as 32-bit screen pixels (the low
    // bytes of channels 0, 1, 2 in bytes 0, 1, 2; byte 3 zero): width * height.
    uint32_t* screen;
};

// The distance between neighbouring samples: the pixel step divided by the
// step divisor, in double (exact when the divisor is a power of two).
inline double sample_step(double pixel_step, int32_t divisor) {
    return divisor > 1 ? pixel_step / double(divisor) : pixel_step;
}

// The screen pixel of three channel values: their low bytes.
inline uint32_t screen_pixel_of(const int16_t* rgb) {
    return uint32_t(uint8_t(rgb[0])) | uint32_t(uint8_t(rgb[1])) << 8 | uint32_t(uint8_t(rgb[2])) << 16;
}

// The reference loop over any picture: the scalar evaluators sample by
// sample, plane row from the top down, as the builders' scalar loops.
void fill_pixels_scalar(const PixelLoopInputs& in);

// Fills counts and rgb (or screen) exactly as fill_pixels_scalar does.
// Called by the builders when the fast kernel is selected.
void fill_pixels_fast(const PixelLoopInputs& in);

// Fills two images, as fill_pixels_fast on each in turn would, with the rows
// of both in one hand-out: the workers go from the one to the other without
// waiting for the last row of the first.  Their buffers must not overlap.
void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second);

// Fills up to max_pictures_per_hand_out pictures likewise, all their rows in
// one hand-out, in the order given.
constexpr int max_pictures_per_hand_out = 3;
void fill_pixels_fast(const PixelLoopInputs* const* pictures, int count);

// A store of recent pictures between the builders and the fast loops, for
// the fuzz target, whose inputs fly the same frames again and again
// (tests/support/picture_memo.h).  Every program leaves it out: the fast
// loops then build every picture.
struct PictureMemo {
    // Writes the counts and colours of `in` from a kept picture and returns
    // true, or returns false: the loops build it.
    bool (*recall)(const PixelLoopInputs& in);
    // Called with each picture the loops have just built.
    void (*keep)(const PixelLoopInputs& in);
};

// Null takes it out again.  Called by the fuzz target and the tests that fly
// as it does, between frames.
void use_picture_memo(const PictureMemo* memo);
// The one in use, or null.  Called by the fast loops on every hand-out.
const PictureMemo* picture_memo_in_use();
