// The instruction-set paths of the fast pixel loops, each in a file of its
// own; the pick between them is the table of simd_paths.cpp.  Internal to
// imaging/: the row driver (rows.cpp), the table and the tests are the only
// users.
#pragma once

#include <cstdint>

// Pass counts (1..256, not yet scaled for Julia) of `pixels` pixels of one
// plane row.  mode: 0 the full test, 1 the real-part test, 2 Julia with the
// parameter (c_re, c_im).  px: the pixels' real parts; py: the row's
// imaginary part.
using PixelCounter = void (*)(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                              int32_t* counts);

// Two doubles a vector; every x86-64 has it.
void count_pixels_sse2(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                       int32_t* counts);
// Two doubles a vector on WebAssembly SIMD (the web page).
void count_pixels_wasm128(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                          int32_t* counts);
// Four doubles a vector; only called once the CPU has been seen to have AVX2.
void count_pixels_avx2(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                       int32_t* counts);

// The counter of the path in use (simd_path_in_use), from the table of
// simd_paths.cpp: the scalar evaluators on the path none.
PixelCounter pixel_counter_in_use();
