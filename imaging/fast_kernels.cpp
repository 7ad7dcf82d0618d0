// The switch between the scalar and the fast pixel loops.  The fast loops
// themselves are in fast/rows.cpp (or fast/plain.cpp in a build without
// them).
#include "imaging/frame_kernels.h"

namespace {
FrameKernel kernel_in_use = FrameKernel::fast;
int threads_in_use = 0;
const PictureMemo* memo_in_use = nullptr;
}  // namespace

void use_picture_memo(const PictureMemo* memo) { memo_in_use = memo; }
const PictureMemo* picture_memo_in_use() { return memo_in_use; }

void select_frame_kernel(FrameKernel kernel, int threads) {
    kernel_in_use = kernel;
    threads_in_use = threads;
}

FrameKernel selected_frame_kernel() { return kernel_in_use; }
int selected_thread_count() { return threads_in_use; }
