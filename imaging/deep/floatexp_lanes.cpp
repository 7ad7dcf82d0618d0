// The floatexp part in lanes: the batch, the scalar loop for the lanes'
// counts, and the AVX2 or AVX-512 rounds (floatexp_lanes_avx2.cpp,
// floatexp_lanes_avx512.cpp) where the table of vector paths
// (imaging/fast/simd_paths.cpp) chooses the deep lanes.  See floatexp_lanes.h.
#include "imaging/deep/floatexp_lanes.h"

#include "imaging/deep/bla_table.h"
#include "imaging/frame_kernels.h"

#if QUILLMERE_DEEP_AVX2
void run_floatexp_lanes_avx2(const FloatexpBatch& batch);
#else
void run_floatexp_lanes_avx2(const FloatexpBatch&) {}
#endif
#if QUILLMERE_DEEP_AVX512
void run_floatexp_lanes_avx512(const FloatexpBatch& batch);
#else
void run_floatexp_lanes_avx512(const FloatexpBatch&) {}
#endif

void floatexp_lane_counted(const FloatexpBatch& batch, int i, DeepPixelState at) {
    batch.counts[i] =
        perturbed_count_in_floatexp(*batch.orbit, batch.dc_re[i], batch.dc_im, batch.full_escape_test, at);
    batch.at[i] = at;
}

void floatexp_parts_of_pixels(const ReferenceOrbit& orbit, const floatexp* dc_re, floatexp dc_im, int pixels,
                              int full_escape_test, DeepPixelState* at, int32_t* counts) {
    const DeepLanes lanes = deep_lanes_in_use();
    // These lanes are AVX2's and AVX-512's; on any other path (none, and the
    // web page's) the pixels go one at a time, to the same numbers.
    if (lanes != DeepLanes::avx2 && lanes != DeepLanes::avx512) {
        for (int i = 0; i < pixels; ++i) {
            at[i] = {{0.0, 0}, {0.0, 0}, 0, 0, {0.0, 0}};
            counts[i] = perturbed_count_in_floatexp(orbit, dc_re[i], dc_im, full_escape_test, at[i]);
        }
        return;
    }
    FloatexpBatch batch;
    batch.orbit = &orbit;
    batch.full_escape_test = full_escape_test;
    batch.pixels = pixels < floatexp_batch_capacity ? pixels : floatexp_batch_capacity;
    batch.step_entries = orbit.step_levels > 0 ? linear_step_count(orbit.length) : 0;
    batch.dc_im = dc_im;
    for (int i = 0; i < batch.pixels; ++i) {
        batch.dc_re[i] = dc_re[i];
        batch.dc_size[i] = abs(dc_re[i]) + abs(dc_im);
    }
    batch.at = at;
    batch.counts = counts;
    if (lanes == DeepLanes::avx512)
        run_floatexp_lanes_avx512(batch);
    else
        run_floatexp_lanes_avx2(batch);
}
