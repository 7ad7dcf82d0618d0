// The pictures the fast loops have built lately, kept for the fuzz target.
// Internal to imaging/: the fast loops (fast/rows.cpp, fast/plain.cpp)
// are the only users; remember_pictures in frame_kernels.h turns it on.
//
// A picture's counts depend on its inputs alone (size, origin, steps, step
// divisor, mode and Julia parameter; the scheme only colours them), so a
// picture whose inputs equal a kept one's, bit for bit, takes that one's
// counts and colours them under its own scheme: the same buffers as a fresh
// build.  Nothing is allocated after remember_pictures: the fuzzer counts
// allocations that an input leaves behind as leaks.
#pragma once

#include "imaging/frame_kernels.h"

// Writes the counts and the colours of `in` from a kept picture and returns
// true, or returns false (nothing kept for these inputs, or keeping is off).
bool recall_picture(const PixelLoopInputs& in);

// Keeps the counts `in` has just been built with, in place of the picture
// used longest ago when every place is taken.  Pictures of more than
// 320 x 240 samples are not kept.
void keep_picture(const PixelLoopInputs& in);
