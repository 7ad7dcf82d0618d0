#include "imaging/deep/deep_counts.h"

#include <algorithm>
#include <vector>

#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes.h"
#include "imaging/frame_kernels.h"

#if QUILLMERE_DEEP_POOL
#include "imaging/fast/pool.h"
#endif

namespace {

struct GridJob {
    const DeepPixelGrid* grid;
    int32_t* counts;
    bool in_floatexp;
    const LaneOrbitPoint* lane_points;  // non-null: rows through the pixel lanes
    WaitingPixels* waiting;              // the lanes' pixels at risk, gathered for their second counts
};

void count_row(const void* context, int j) {
    const GridJob& job = *static_cast<const GridJob*>(context);
    const DeepPixelGrid& grid = *job.grid;
    const floatexp dc_im = deep_pixel_offset(grid.first_im, grid.step_im, j);
    int32_t* out = job.counts + int64_t(j) * grid.width;
    if (job.lane_points != nullptr) {
        perturbed_counts_of_row(*grid.orbit, job.lane_points, grid.first_re, grid.step_re, grid.width, dc_im,
                                job.in_floatexp, grid.full_escape_test, out, job.waiting);
        return;
    }
    for (int i = 0; i < grid.width; ++i) {
        const floatexp dc_re = deep_pixel_offset(grid.first_re, grid.step_re, i);
        out[i] = job.in_floatexp ? perturbed_count(*grid.orbit, dc_re, dc_im, grid.full_escape_test)
                                 : perturbed_count(*grid.orbit, to_double(dc_re), to_double(dc_im),
                                                   grid.full_escape_test);
    }
}

void count_waiting_pixels(const void* context, int p) {
    count_waiting_piece(*static_cast<const WaitingPixels*>(context), p);
}

}  // namespace

int deep_count_threads() {
#if QUILLMERE_DEEP_POOL
    return usable_core_count();
#else
    return 1;
#endif
}

void build_deep_counts(const DeepPixelGrid& grid, int32_t* counts, int threads) {
    if (grid.width <= 0 || grid.height <= 0) return;
    const bool in_floatexp = step_needs_floatexp(grid.step_re) || step_needs_floatexp(grid.step_im);
    // The lanes' copy of the orbit, kept from grid to grid (only its length
    // changes its size): no allocation per frame once it is as long as the
    // orbits shown.
    static std::vector<LaneOrbitPoint> lane_points;
    const bool in_lanes = selected_frame_kernel() == FrameKernel::fast;
    if (in_lanes) {
        lane_points.resize(size_t(grid.orbit->length));
        make_lane_orbit_points(*grid.orbit, lane_points.data());
    }
    WaitingPixels waiting;
    waiting.orbit = grid.orbit;
    waiting.full_escape_test = grid.full_escape_test;
    const GridJob job{&grid, counts, in_floatexp, in_lanes ? lane_points.data() : nullptr, &waiting};
    // Then the pixels at risk the rows left gathered, in pieces.
    const auto pieces = [&waiting] { return (waiting.count + WaitingPixels::piece - 1) / WaitingPixels::piece; };
#if QUILLMERE_DEEP_POOL
    // Each row one task of the pixel loops' pool: the calling thread and up
    // to threads - 1 of its workers take rows until none is left.
    if (threads > grid.height) threads = grid.height;
    run_rows(count_row, &job, grid.height, threads - 1);
    if (pieces() > 0) run_rows(count_waiting_pixels, &waiting, pieces(), std::min(threads, pieces()) - 1);
#else
    (void)threads;
    for (int j = 0; j < grid.height; ++j) count_row(&job, j);
    for (int p = 0; p < pieces(); ++p) count_waiting_pixels(&waiting, p);
#endif
}
