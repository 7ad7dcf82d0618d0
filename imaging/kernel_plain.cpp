// The fast pixel loops of a build without the fast kernels: no vectors, no
// threads, the reference loop of the builders on the builder's thread.
#include "imaging/frame_kernels.h"

int frame_worker_count() { return 1; }
void expect_frame_pause(int) {}
SimdPath widest_simd_path() { return SimdPath::none; }
SimdPath simd_path_in_use() { return SimdPath::none; }
bool use_simd_path(SimdPath path) { return path == SimdPath::none; }

void fill_pixels_fast(const PixelLoopInputs& in) { fill_pixels_scalar(in); }

void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second) {
    fill_pixels_scalar(first);
    fill_pixels_scalar(second);
}

void fill_pixels_fast(const PixelLoopInputs* const* pictures, int count) {
    for (int p = 0; p < count; ++p) fill_pixels_scalar(*pictures[p]);
}
