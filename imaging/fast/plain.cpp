// The fast pixel loops of a build without the fast kernels: no vectors, no
// threads, the reference loop of the builders on the builder's thread.
#include "imaging/frame_kernels.h"

int frame_worker_count() { return 1; }
void expect_frame_pause(int) {}

void fill_pixels_fast(const PixelLoopInputs& in) {
    const PixelLoopInputs* pictures[] = {&in};
    fill_pixels_fast(pictures, 1);
}

void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second) {
    const PixelLoopInputs* pictures[] = {&first, &second};
    fill_pixels_fast(pictures, 2);
}

void fill_pixels_fast(const PixelLoopInputs* const* pictures, int count) {
    const PictureMemo* memo = picture_memo_in_use();
    for (int p = 0; p < count; ++p) {
        if (memo && memo->recall(*pictures[p])) continue;
        fill_pixels_scalar(*pictures[p]);
        if (memo) memo->keep(*pictures[p]);
    }
}
