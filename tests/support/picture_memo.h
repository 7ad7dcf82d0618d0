// The pictures the fast loops have built lately, kept for the fuzz target,
// whose inputs fly the same frames again and again, and for the tests that
// fly as it does.  The programs never link it: it reaches the fast loops
// only through use_picture_memo (imaging/frame_kernels.h).
//
// A picture's counts depend on its inputs alone (size, origin, steps, step
// divisor, mode and Julia parameter; the scheme only colours them), so a
// picture whose inputs equal a kept one's, bit for bit, takes that one's
// counts and colours them under its own scheme: the same buffers as a fresh
// build.  Nothing is allocated after remember_pictures: the fuzzer counts
// allocations that an input leaves behind as leaks.
#pragma once

// Keeps the counts of the last `pictures` pictures the fast loops build (of
// at most 320 x 240 samples each, about 150 kB a picture) and copies them
// into any later picture with the same inputs.  0 keeps none, frees the
// memory and takes the memo out of the loops; returns false, keeping none,
// when the memory cannot be had.
bool remember_pictures(int pictures);

// The pictures copied from kept ones since remember_pictures was called.
long long pictures_recalled();
