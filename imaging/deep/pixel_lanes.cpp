// The deep pixel lanes: the lanes' events and their scalar loop, and the
// AVX2 or AVX-512 rounds (pixel_lanes_avx2.cpp, pixel_lanes_avx512.cpp), or
// on the web page WebAssembly SIMD's (pixel_lanes_wasm.cpp),
// where the table of vector paths (imaging/fast/simd_paths.cpp) chooses
// them.  See pixel_lanes.h.
//
// [SECTION] steps and lanes: setting and starting a lane, floatexp hand-overs
// [SECTION] counts: a lane's count, its scalar loop (run_lane)
// [SECTION] rows: lane_events, the orbit's lane points, perturbed_counts_of_row
#include "imaging/deep/pixel_lanes.h"

#include <algorithm>
#include <cmath>

#include "imaging/deep/bla_table.h"
#include "imaging/deep/deep_counts.h"
#include "imaging/deep/direct_count.h"
#include "imaging/deep/floatexp_lanes.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes_state.h"
#include "imaging/deep/wide_lanes.h"
#include "imaging/frame_kernels.h"

// The rounds are built where the table of vector paths has AVX2 and AVX-512
// (imaging/fast/simd_paths.cpp); elsewhere it never chooses the lanes, and
// these stand in for them.
#if QUILLMERE_DEEP_AVX2
void run_lane_rounds_avx2(LaneRow& row);
#else
void run_lane_rounds_avx2(LaneRow&) {}
#endif
#if QUILLMERE_DEEP_AVX512
void run_lane_rounds_avx512(LaneRow& row);
#else
void run_lane_rounds_avx512(LaneRow&) {}
#endif
#if QUILLMERE_DEEP_WASM128
void run_lane_rounds_wasm128(LaneRow& row);
#else
void run_lane_rounds_wasm128(LaneRow&) {}
#endif

namespace {

// --- [SECTION] steps and lanes -------------------------------------------------

// Lane l's pixel in double from (dz, m, k), before iterate k is tested,
// with its error estimate.
void set_lane(LaneRow& row, int l, double dz_re, double dz_im, int64_t m, int64_t k, double error = 0.0) {
    row.dz_re[l] = dz_re;
    row.dz_im[l] = dz_im;
    row.m[l] = m;
    row.k[l] = k;
    row.error[l] = error;
}

// The floatexp loop of lane l's pixel from `at`: true with the lane set
// where the differences go on in double, false when the pixel has its count.
bool floatexp_part(LaneRow& row, int l, DeepPixelState at) {
    const int count = perturbed_count_in_floatexp(*row.orbit, row.dc_re_exp[l], row.dc_im_exp, row.full_escape_test, at);
    if (count >= 0) {
        row.counts[row.pixel[l]] = count;
        return false;
    }
    set_lane(row, l, to_double(at.dz_re), to_double(at.dz_im), at.m, at.k, to_double(at.error));
    return true;
}

// Lane l's new pixel on a grid in floatexp, from its floatexp part as the
// row's batch has it (the batch taken from this pixel on when it is past
// the batch): true with the lane set where it goes on in double, false when
// the pixel has its count.
bool batched_floatexp_part(LaneRow& row, int l) {
    const int i = row.pixel[l];
    if (i >= row.batch_end) {
        const int n = std::min(floatexp_batch_capacity, row.pixels - i);
        floatexp dc_re[floatexp_batch_capacity];
        for (int j = 0; j < n; ++j) dc_re[j] = deep_pixel_offset(row.first_re, row.step_re, i + j);
        floatexp_parts_of_pixels(*row.orbit, dc_re, row.dc_im_exp, n, row.full_escape_test, row.batch_at,
                                 row.batch_counts);
        row.batch_first = i;
        row.batch_end = i + n;
    }
    const int32_t count = row.batch_counts[i - row.batch_first];
    if (count >= 0) {
        row.counts[i] = count;
        return false;
    }
    const DeepPixelState& at = row.batch_at[i - row.batch_first];
    set_lane(row, l, to_double(at.dz_re), to_double(at.dz_im), at.m, at.k, to_double(at.error));
    return true;
}

// The row's next pixel into lane l (dz = 0 before iterate 0 from Z_0; on a
// grid in floatexp, from where its floatexp loop hands over to double,
// pixels that have their count before that taking none), or the lane idle.
void start_lane(LaneRow& row, int l) {
    while (row.next_pixel < row.pixels) {
        const floatexp dc_re = deep_pixel_offset(row.first_re, row.step_re, row.next_pixel);
        const double dc_re_d = to_double(dc_re);
        row.dc_re[l] = dc_re_d;
        row.dc_size[l] = std::fabs(dc_re_d) + std::fabs(row.dc_im);
        row.dc_re_exp[l] = row.in_floatexp ? dc_re : to_floatexp(dc_re_d);
        row.pixel[l] = row.next_pixel++;
        if (row.in_floatexp && !batched_floatexp_part(row, l)) continue;
        if (!row.in_floatexp) set_lane(row, l, 0.0, 0.0, 0, 0);
        row.busy[l] = -1;
        ++row.busy_lanes;
        return;
    }
    row.busy[l] = 0;
    row.pixel[l] = -1;
    set_lane(row, l, 0.0, 0.0, 0, 0);
}

// Lane l's pixel, whose iterate k is due with max(|Re dz|, |Im dz|) <
// 2^-600, back in floatexp with its error estimate: true with the lane set
// where it comes back to double, false when the pixel has its count (the
// lane then has the row's next pixel, or is idle).
bool back_to_floatexp(LaneRow& row, int l, double dz_re, double dz_im, int64_t m, int64_t k, double error) {
    if (floatexp_part(row, l, {to_floatexp(dz_re), to_floatexp(dz_im), m, int(k), to_floatexp(error)})) return true;
    --row.busy_lanes;
    start_lane(row, l);
    return false;
}

// A step's own rounding in the error estimate: its tolerance of 32 units a
// pass, squared, d the largest part of the dz after it.
inline double step_rounding(int level, double dz_re, double dz_im) {
    const double d = double(int64_t(32) << level) * std::max(std::fabs(dz_re), std::fabs(dz_im));
    return d * d;
}

inline bool small_enough_for_floatexp(double dz_re, double dz_im) {
    return std::max(std::fabs(dz_re), std::fabs(dz_im)) < 0x1p-600;
}

// --- [SECTION] counts ----------------------------------------------------------

// The second counts of n pixels (dc and where each count goes) in the second
// count's lanes, and where such a count is at risk too the direct count, as
// perturbed_count_wide gives them (n at most WaitingPixels::capacity).
void count_second(const ReferenceOrbit& orbit, const double* dc_re, const double* dc_im, int32_t* const* place,
                  int n, int full_escape_test) {
    EstimatedCount second[WaitingPixels::capacity];
    perturbed_counts_wide_estimated(orbit, dc_re, dc_im, n, full_escape_test, second);
    for (int i = 0; i < n; ++i)
        *place[i] = second[i].at_risk
                        ? direct_count_near(orbit, to_floatexp(dc_re[i]), to_floatexp(dc_im[i]), full_escape_test)
                        : second[i].count;
}

static_assert(WaitingPixels::batch - 1 + lane_row_waiting_capacity <= WaitingPixels::capacity,
              "a row's waiting pixels fit beside those gathered");

// The row's waiting pixels: counted now, or handed to the grid's gathering,
// which is counted here when they bring it to its batch.
void count_waiting(LaneRow& row) {
    if (row.waiting == 0) return;
    double dc_re[WaitingPixels::capacity], dc_im[WaitingPixels::capacity];
    int32_t* place[WaitingPixels::capacity];
    int n = 0;
    if (row.gathered != nullptr) {
        WaitingPixels& w = *row.gathered;
        std::lock_guard<std::mutex> hold(w.lock);
        for (int i = 0; i < row.waiting; ++i) {
            w.dc_re[w.count] = row.waiting_dc_re[i];
            w.dc_im[w.count] = row.waiting_dc_im[i];
            w.place[w.count] = row.counts + row.waiting_pixel[i];
            ++w.count;
        }
        if (w.count >= WaitingPixels::batch) {
            n = w.count;
            for (int i = 0; i < n; ++i) {
                dc_re[i] = w.dc_re[i];
                dc_im[i] = w.dc_im[i];
                place[i] = w.place[i];
            }
            w.count = 0;
        }
    } else {
        n = row.waiting;
        for (int i = 0; i < n; ++i) {
            dc_re[i] = row.waiting_dc_re[i];
            dc_im[i] = row.waiting_dc_im[i];
            place[i] = row.counts + row.waiting_pixel[i];
        }
    }
    row.waiting = 0;
    count_second(*row.orbit, dc_re, dc_im, place, n, row.full_escape_test);
}

// The count of lane l, whose iterate z_k failed a test (or reached the
// limit), with the loop's error estimate at that test: a pixel at risk is
// counted again in wider differences, as perturbed_count does (the escaped
// tail's passes grow the estimate by 4 each); in double it waits for that
// count with the row's others (its first count stands in meanwhile).
int count_of(LaneRow& row, int l, double error) {
    const int limit = int(row.pass_limit);
    const int k = int(row.before_k[l]);
    const double z_re = row.z_re[l], z_im = row.z_im[l];
    int count;
    if (row.full_escape_test != 0) {
        count = z_re * z_re + z_im * z_im < 4.0 ? limit : k + 1;
    } else if (!(z_re < 2.0)) {
        count = k;
    } else if (k >= limit) {
        count = limit;
    } else {
        count = escaped_alternative_count({to_floatexp(z_re), to_floatexp(z_im)},
                                          {to_floatexp(row.orbit->centre_re) + row.dc_re_exp[l],
                                           to_floatexp(row.orbit->centre_im) + row.dc_im_exp},
                                          k, limit);
        if (k > 0 && count > k) error = error * std::ldexp(1.0, 2 * std::min(count - k, 600));
    }
    if (!(error <= risky_error_estimate)) {
        if (row.in_floatexp)
            return perturbed_count_wide(*row.orbit, row.dc_re_exp[l], row.dc_im_exp, row.full_escape_test);
        if (row.waiting == lane_row_waiting_capacity) count_waiting(row);
        row.waiting_dc_re[row.waiting] = row.dc_re[l];
        row.waiting_dc_im[row.waiting] = row.dc_im;
        row.waiting_pixel[row.waiting] = row.pixel[l];
        ++row.waiting;
    }
    return count;
}

// Lane l's pixel from dz at reference index m before iterate k is tested,
// by the scalar loop, through its steps, up to and including its next
// single pass (or, when it has its count, the same for the row's next pixel
// in the lane): the lane goes back to the vector rounds where they would
// take it next, a single pass or an event.
void run_lane(LaneRow& row, int l, double dz_re, double dz_im, int64_t m, int64_t k, double error) {
    const ReferenceOrbit& orbit = *row.orbit;
    const int64_t last = row.last;
    const double dc_im = row.dc_im;
    for (;;) {
        if (row.in_floatexp && small_enough_for_floatexp(dz_re, dz_im)) {
            back_to_floatexp(row, l, dz_re, dz_im, m, k, error);
            if (row.busy[l] == 0) return;
            dz_re = row.dz_re[l];
            dz_im = row.dz_im[l];
            m = row.m[l];
            k = row.k[l];
            error = row.error[l];
            continue;
        }
        const double z_re = orbit.re[m] + dz_re;
        const double z_im = orbit.im[m] + dz_im;
        const double z_norm = z_re * z_re + z_im * z_im;
        const bool done = row.full_escape_test != 0 ? !(z_norm < 4.0) || k + 1 >= row.pass_limit
                                                    : !(z_re < 2.0) || k >= row.pass_limit || !(z_norm < 4.0);
        if (done) {
            row.z_re[l] = z_re;
            row.z_im[l] = z_im;
            row.before_k[l] = k;
            row.counts[row.pixel[l]] = count_of(row, l, error);
            --row.busy_lanes;
            start_lane(row, l);
            if (row.busy[l] == 0) return;
            dz_re = row.dz_re[l];
            dz_im = row.dz_im[l];
            m = row.m[l];
            k = row.k[l];
            error = row.error[l];
            continue;
        }
        const double dz_part = std::max(std::fabs(dz_re), std::fabs(dz_im));
        error = (error + dz_part * dz_part) * (4.0 * z_norm);
        if (m == last || std::max(std::fabs(z_re), std::fabs(z_im)) < dz_part) {
            error = error + 4.0 * (dz_part * dz_part);
            dz_re = z_re;
            dz_im = z_im;
            m = 0;
        }
        const double dc_re = row.dc_re[l];
        if ((m & 1) == 0) {
            const int level = usable_step_level(orbit, m, k, std::fabs(dz_re) + std::fabs(dz_im), row.dc_size[l]);
            if (level > 0) {
                const LinearStep& s = orbit.steps[orbit.step_offset[level] + (m >> level)];
                const double next_re = (s.a_re * dz_re - s.a_im * dz_im) + (s.b_re * dc_re - s.b_im * dc_im);
                const double next_im = (s.a_re * dz_im + s.a_im * dz_re) + (s.b_re * dc_im + s.b_im * dc_re);
                dz_re = next_re;
                dz_im = next_im;
                error = error * ((s.a_re * s.a_re + s.a_im * s.a_im) / (4.0 * z_norm)) +
                        step_rounding(level, dz_re, dz_im);
                m += int64_t(1) << level;
                k += int64_t(1) << level;
                continue;
            }
        }
        const double a_re = 2.0 * orbit.re[m] + dz_re;
        const double a_im = 2.0 * orbit.im[m] + dz_im;
        row.dz_re[l] = (a_re * dz_re - a_im * dz_im) + dc_re;
        row.dz_im[l] = (a_re * dz_im + a_im * dz_re) + dc_im;
        row.m[l] = m + 1;
        row.k[l] = k + 1;
        row.error[l] = error;
        return;
    }
}

}  // namespace

// --- [SECTION] rows ------------------------------------------------------------

void lane_events(LaneRow& row, int lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
        const int l = __builtin_ctz(unsigned(lanes));
        if (row.back[l] != 0) {
            back_to_floatexp(row, l, row.start_re[l], row.start_im[l], row.start_m[l], row.before_k[l],
                             row.start_error[l]);
            if (row.busy[l] != 0) run_lane(row, l, row.dz_re[l], row.dz_im[l], row.m[l], row.k[l], row.error[l]);
            continue;
        }
        if (row.done[l] != 0) {
            row.counts[row.pixel[l]] = count_of(row, l, row.start_error[l]);
            --row.busy_lanes;
            start_lane(row, l);
            if (row.busy[l] != 0) run_lane(row, l, row.dz_re[l], row.dz_im[l], row.m[l], row.k[l], row.error[l]);
            continue;
        }
        const double dz_re = row.before_re[l], dz_im = row.before_im[l];
        const double dc_re = row.dc_re[l], dc_im = row.dc_im;
        const int64_t m = row.before_m[l], k = row.before_k[l];
        const int level = usable_step_level(*row.orbit, m, k, std::fabs(dz_re) + std::fabs(dz_im), row.dc_size[l]);
        if (level == 0) continue;  // the round's pass stands
        const LinearStep& s = row.orbit->steps[row.orbit->step_offset[level] + (m >> level)];
        const double next_re = (s.a_re * dz_re - s.a_im * dz_im) + (s.b_re * dc_re - s.b_im * dc_im);
        const double next_im = (s.a_re * dz_im + s.a_im * dz_re) + (s.b_re * dc_im + s.b_im * dc_re);
        const double z_norm = row.z_re[l] * row.z_re[l] + row.z_im[l] * row.z_im[l];
        const double error = row.before_error[l] * ((s.a_re * s.a_re + s.a_im * s.a_im) / (4.0 * z_norm)) +
                             step_rounding(level, next_re, next_im);
        run_lane(row, l, next_re, next_im, m + (int64_t(1) << level), k + (int64_t(1) << level), error);
    }
}

void count_waiting_piece(const WaitingPixels& waiting, int p) {
    const int first = p * WaitingPixels::piece;
    const int n = std::min(WaitingPixels::piece, waiting.count - first);
    if (n > 0)
        count_second(*waiting.orbit, waiting.dc_re + first, waiting.dc_im + first, waiting.place + first, n,
                     waiting.full_escape_test);
}

void make_lane_orbit_points(const ReferenceOrbit& orbit, LaneOrbitPoint* points) {
    const int64_t entries = orbit.step_levels > 0 ? (orbit.length - 1) >> 1 : 0;
    for (int64_t m = 0; m < orbit.length; ++m) {
        points[m] = {orbit.re[m], orbit.im[m], 0.0, 0.0};
        if ((m & 1) == 0 && m != 0 && (m >> 1) < entries) {
            const LinearStep& s = orbit.steps[orbit.step_offset[1] + (m >> 1)];
            points[m].radius = s.radius;
            points[m].beta = s.beta;
        }
    }
}

void perturbed_counts_of_row(const ReferenceOrbit& orbit, const LaneOrbitPoint* points, floatexp first_re,
                             floatexp step_re, int pixels, floatexp dc_im, bool in_floatexp, int full_escape_test,
                             int32_t* counts, WaitingPixels* waiting) {
    if (pixels <= 0) return;
    const DeepLanes lanes = deep_lanes_in_use();
    if (lanes == DeepLanes::none) {
        for (int i = 0; i < pixels; ++i) {
            const floatexp dc_re = deep_pixel_offset(first_re, step_re, i);
            counts[i] = in_floatexp ? perturbed_count(orbit, dc_re, dc_im, full_escape_test)
                                    : perturbed_count(orbit, to_double(dc_re), to_double(dc_im), full_escape_test);
        }
        return;
    }
    LaneRow row;
    row.orbit = &orbit;
    row.points = points;
    row.last = orbit.length - 1;
    row.pass_limit = orbit.pass_limit;
    row.full_escape_test = full_escape_test;
    row.first_re = first_re;
    row.step_re = step_re;
    row.dc_im = to_double(dc_im);
    row.in_floatexp = in_floatexp;
    row.dc_im_exp = in_floatexp ? dc_im : to_floatexp(row.dc_im);
    row.pixels = pixels;
    row.counts = counts;
    row.next_pixel = 0;
    row.busy_lanes = 0;
    row.gathered = waiting;
    row.waiting = 0;
    row.batch_first = row.batch_end = 0;
    row.lanes = lanes == DeepLanes::avx512    ? avx512_lane_count
                : lanes == DeepLanes::wasm128 ? wasm128_lane_count
                                              : avx2_lane_count;
    for (int l = 0; l < row.lanes; ++l) {
        row.dc_re[l] = row.dc_size[l] = 0.0;
        row.dc_re_exp[l] = {0.0, 0};
        start_lane(row, l);
    }
    if (lanes == DeepLanes::avx512)
        run_lane_rounds_avx512(row);
    else if (lanes == DeepLanes::wasm128)
        run_lane_rounds_wasm128(row);
    else
        run_lane_rounds_avx2(row);
    count_waiting(row);
}
