// The page's deep pixel lanes (WebAssembly SIMD, imaging/deep/pixel_lanes_wasm.cpp)
// against the scalar loop, in node: every pixel of the deep fixtures' views
// (tests/deep/deep_views.txt and boundary_views.txt; in double wherever the
// step allows it and in floatexp, under both escape tests) and grids made to
// reach the lanes' edges (the pass limit, a reference its pixels outlive,
// the orbit of 0, rows of fewer pixels than lanes or not a whole number of
// vectors), row by row through perturbed_counts_of_row on the wasm128 path
// and pixel by pixel through perturbed_count; then the same frame grid
// under the scalar and the fast kernel.  Prints each view's time in both and
// one line with the mismatches; exits 1 on any.  Built with the page's
// one-thread build (tools/web.sh) as deep_lanes.js:
//
//   node build/web-cmake/tests/web/deep_lanes.js tests/deep/deep_views.txt tests/deep/boundary_views.txt
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/pixel_lanes.h"
#include "imaging/deep/pixel_lanes_state.h"
#include "imaging/deep/reference_orbit.h"
#include "imaging/frame_kernels.h"
#include "tests/deep/deep_views.h"

namespace {

using namespace deep_views;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Tally {
    long pixels = 0, unlike = 0;
    double lanes_ms = 0, scalar_ms = 0;
};

// The grid's rows through the lanes and pixel by pixel; the first few
// pixels that differ are printed.
void compare_rows(const char* name, const ReferenceOrbit& orbit, floatexp first_re, floatexp first_im, floatexp step,
                  int width, int height, int full, bool in_floatexp, Tally& tally) {
    std::vector<LaneOrbitPoint> points(size_t(orbit.length));
    make_lane_orbit_points(orbit, points.data());
    std::vector<int32_t> lanes(size_t(width) * height), scalar(size_t(width) * height);
    Clock::time_point start = Clock::now();
    for (int j = 0; j < height; ++j)
        perturbed_counts_of_row(orbit, points.data(), first_re, step, width, deep_pixel_offset(first_im, step, j),
                                in_floatexp, full, lanes.data() + size_t(j) * width);
    tally.lanes_ms += ms_since(start);
    start = Clock::now();
    for (int j = 0; j < height; ++j) {
        const floatexp dc_im = deep_pixel_offset(first_im, step, j);
        for (int i = 0; i < width; ++i) {
            const floatexp dc_re = deep_pixel_offset(first_re, step, i);
            scalar[size_t(j) * width + i] =
                in_floatexp ? perturbed_count(orbit, dc_re, dc_im, full)
                            : perturbed_count(orbit, to_double(dc_re), to_double(dc_im), full);
        }
    }
    tally.scalar_ms += ms_since(start);
    for (size_t p = 0; p < lanes.size(); ++p)
        if (lanes[p] != scalar[p] && ++tally.unlike <= 5)
            std::printf("%s (%s, %s): pixel (%d, %d): lanes %d, scalar %d\n", name,
                        in_floatexp ? "floatexp" : "double", full ? "full" : "alternative", int(p % width),
                        int(p / width), lanes[p], scalar[p]);
    tally.pixels += long(lanes.size());
}

struct EdgeCase {
    const char* name;
    double centre_re, centre_im;
    int pass_limit;
    double first_re, first_im, step;  // dc of pixel (0, 0) and between pixels
    int width, height;
};

const EdgeCase edge_cases[] = {
    {"inside the cardioid, every pixel at the limit", -0.1, 0.1, 60, -0.03, -0.03, 0.002, 30, 30},
    {"the limit amid the counts", -0.75, 0.1, 40, -0.02, -0.02, 0.001, 40, 40},
    {"reference escaping early, pixels inside outlive it", 0.3, 0.0, 200, -0.2, -0.15, 0.01, 40, 30},
    {"the orbit of 0 over the whole set", 0.0, 0.0, 100, -2.2, -1.3, 0.1, 32, 26},
    {"one pixel a row", -0.75, 0.1, 300, 0.0, -0.01, 0.001, 1, 20},
    {"three pixels a row", -0.75, 0.1, 300, -0.001, -0.01, 0.001, 3, 20},
    {"one pixel more than the lanes", -0.75, 0.1, 300, -0.004, -0.01, 0.001, wasm128_lane_count + 1, 20},
    {"along the real axis near -2", -1.9, 0.001, 150, -0.05, -0.002, 0.0005, 64, 8},
    {"seahorse valley at 1e-6", -0.7454, 0.1130, 2000, -4e-7, -3e-7, 2.5e-8, 33, 24},
};

}  // namespace

int main(int argc, char** argv) {
    if (!use_simd_path(SimdPath::wasm128) || deep_lanes_in_use() != DeepLanes::wasm128) {
        std::fprintf(stderr, "deep_lanes: this build has no WebAssembly SIMD deep lanes\n");
        return 1;
    }
    Tally all;
    for (int a = 1; a < argc; ++a) {
        std::vector<View> views;
        std::string error;
        if (!read_views(argv[a], views, error)) {
            std::fprintf(stderr, "deep_lanes: %s: %s\n", argv[a], error.c_str());
            return 2;
        }
        for (const View& v : views) {
            Point c;
            centre_of(v, c.re, c.im);
            ReferenceOrbit orbit;
            if (!compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit)) {
                std::fprintf(stderr, "deep_lanes: %s: no reference orbit\n", v.name.c_str());
                return 1;
            }
            Tally view;
            for (bool in_floatexp : {false, true}) {
                if (!in_floatexp && step_needs_floatexp(step_of(v))) continue;
                for (int full : {1, 0})
                    compare_rows(v.name.c_str(), orbit, offset_of(v, 0, grid_width / 2),
                                 offset_of(v, 0, grid_height / 2), step_of(v), grid_width, grid_height, full,
                                 in_floatexp, view);
            }
            std::printf("%s: %ld pixels, lanes %.1f ms, scalar %.1f ms (%.2f times), %ld unlike\n", v.name.c_str(),
                        view.pixels, view.lanes_ms, view.scalar_ms, view.scalar_ms / view.lanes_ms, view.unlike);
            all.pixels += view.pixels;
            all.unlike += view.unlike;
            all.lanes_ms += view.lanes_ms;
            all.scalar_ms += view.scalar_ms;
        }
    }
    for (const EdgeCase& e : edge_cases) {
        Point centre(e.centre_re, e.centre_im);
        ReferenceOrbit orbit;
        if (!compute_reference_orbit(orbit, centre.re, centre.im, 64, e.pass_limit)) {
            std::fprintf(stderr, "deep_lanes: %s: no reference orbit\n", e.name);
            return 1;
        }
        for (bool in_floatexp : {false, true})
            for (int full : {1, 0})
                compare_rows(e.name, orbit, to_floatexp(e.first_re), to_floatexp(e.first_im), to_floatexp(e.step),
                             e.width, e.height, full, in_floatexp, all);
    }
    // The frame's grid of a view in double under both kernels.
    {
        std::vector<View> views;
        std::string error;
        if (argc > 1 && read_views(argv[1], views, error)) {
            const View* deepest = nullptr;
            for (const View& v : views)
                if (!step_needs_floatexp(step_of(v)) && (!deepest || step_of(v).exponent < step_of(*deepest).exponent))
                    deepest = &v;
            if (deepest) {
                Point c;
                centre_of(*deepest, c.re, c.im);
                ReferenceOrbit orbit;
                compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(*deepest)), deepest->pass_limit);
                DeepPixelGrid grid;
                grid.orbit = &orbit;
                grid.step_re = grid.step_im = step_of(*deepest);
                grid.first_re = offset_of(*deepest, 0, grid_width / 2);
                grid.first_im = offset_of(*deepest, 0, grid_height / 2);
                grid.width = grid_width;
                grid.height = grid_height;
                for (int full : {1, 0}) {
                    grid.full_escape_test = full;
                    std::vector<int32_t> scalar(size_t(grid_width) * grid_height, -1), fast(scalar.size(), -2);
                    select_frame_kernel(FrameKernel::scalar, 1);
                    build_deep_counts(grid, scalar.data(), 1);
                    select_frame_kernel(FrameKernel::fast, 1);
                    build_deep_counts(grid, fast.data(), 1);
                    if (fast != scalar) {
                        std::printf("%s: the frame's grid differs under the fast kernel\n", deepest->name.c_str());
                        ++all.unlike;
                    }
                }
            }
        }
    }
    std::printf("deep lanes on wasm128 (%d lanes): %ld pixels, lanes %.0f ms, scalar %.0f ms (%.2f times), %ld unlike\n",
                wasm128_lane_count, all.pixels, all.lanes_ms, all.scalar_ms, all.scalar_ms / all.lanes_ms, all.unlike);
    return all.unlike == 0 ? 0 : 1;
}
