// The second count's lanes: their events (a lane's count settled, its next
// pixel started) and the choice between the AVX2 and AVX-512 rounds
// (wide_lanes_avx2.cpp, wide_lanes_avx512.cpp) and the scalar count.  See
// wide_lanes.h.
#include "imaging/deep/wide_lanes.h"

#include "imaging/deep/wide_lanes_state.h"
#include "imaging/frame_kernels.h"

// The rounds are built where the table of vector paths has AVX2 and AVX-512
// (imaging/fast/simd_paths.cpp); elsewhere it never chooses the lanes, and
// these stand in for them.
#if QUILLMERE_DEEP_AVX2
void run_wide_rounds_avx2(WideLaneRow& row);
#else
void run_wide_rounds_avx2(WideLaneRow&) {}
#endif
#if QUILLMERE_DEEP_AVX512
void run_wide_rounds_avx512(WideLaneRow& row);
#else
void run_wide_rounds_avx512(WideLaneRow&) {}
#endif

namespace {

// The next pixel into lane l, from the start table's jump, or the lane idle
// (at Z_0 with dz = 0, where its rounds read the orbit in bounds).
void start_wide_lane(WideLaneRow& row, int l) {
    if (row.next_pixel < row.pixels) {
        const int i = row.next_pixel++;
        const double dc_re = row.pixel_dc_re[i], dc_im = row.pixel_dc_im[i];
        const WideCountStart s = perturbed_count_wide_start(*row.orbit, dc_re, dc_im);
        row.dz_re_hi[l] = s.dz_re_hi;
        row.dz_re_lo[l] = s.dz_re_lo;
        row.dz_im_hi[l] = s.dz_im_hi;
        row.dz_im_lo[l] = s.dz_im_lo;
        row.dc_re[l] = dc_re;
        row.dc_im[l] = dc_im;
        row.error[l] = s.error;
        row.m[l] = s.m;
        row.k[l] = s.k;
        row.busy[l] = -1;
        row.pixel[l] = i;
        ++row.busy_lanes;
        return;
    }
    row.dz_re_hi[l] = row.dz_re_lo[l] = row.dz_im_hi[l] = row.dz_im_lo[l] = 0.0;
    row.dc_re[l] = row.dc_im[l] = row.error[l] = 0.0;
    row.m[l] = row.k[l] = 0;
    row.busy[l] = 0;
    row.pixel[l] = -1;
}

}  // namespace

void wide_lane_events(WideLaneRow& row, int lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
        const int l = __builtin_ctz(unsigned(lanes));
        row.out[row.pixel[l]] = perturbed_count_wide_end(*row.orbit, row.dc_re[l], row.dc_im[l], row.full_escape_test,
                                                         int(row.k[l]), row.z_re[l], row.z_im[l], row.error[l]);
        --row.busy_lanes;
        start_wide_lane(row, l);
    }
}

void perturbed_counts_wide_estimated(const ReferenceOrbit& orbit, const double* dc_re, const double* dc_im,
                                     int pixels, int full_escape_test, EstimatedCount* out) {
    if (pixels <= 0) return;
    const DeepLanes lanes = deep_lanes_in_use();
    // These lanes are AVX2's and AVX-512's; on any other path (none, and the
    // web page's) the pixels go one at a time, to the same numbers.
    if (lanes != DeepLanes::avx2 && lanes != DeepLanes::avx512) {
        for (int i = 0; i < pixels; ++i)
            out[i] = perturbed_count_wide_estimated(orbit, dc_re[i], dc_im[i], full_escape_test);
        return;
    }
    WideLaneRow row;
    row.orbit = &orbit;
    row.last = orbit.length - 1;
    row.pass_limit = orbit.pass_limit;
    row.full_escape_test = full_escape_test;
    row.pixel_dc_re = dc_re;
    row.pixel_dc_im = dc_im;
    row.pixels = pixels;
    row.out = out;
    row.next_pixel = 0;
    row.busy_lanes = 0;
    const int count = lanes == DeepLanes::avx512 ? wide_avx512_lane_count : wide_avx2_lane_count;
    for (int l = 0; l < wide_lane_capacity; ++l) {
        if (l < count) {
            start_wide_lane(row, l);
        } else {
            const int next = row.next_pixel;
            row.next_pixel = row.pixels;  // lanes past the vector stay idle
            start_wide_lane(row, l);
            row.next_pixel = next;
        }
    }
    if (lanes == DeepLanes::avx512)
        run_wide_rounds_avx512(row);
    else
        run_wide_rounds_avx2(row);
}
