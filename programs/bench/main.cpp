// quillmere-bench: the frame builders, scalar and fast, on one thread and on
// every core, at the home view, a deep boundary view and a view inside the
// set, for the Mandelbrot and the Julia image; and the two builds of a frame
// sequence in Julia mode, as the sequence makes them, with the worst
// sequence, right after one another and after an idle pause like the frame
// timer's.
//
//   quillmere-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// And the frame sequence's builds with the detail picture (build_frames_with_detail)
// at K = 1, 2, 4 and 8: the Mandelbrot image at the deep boundary view and
// inside, and Julia mode at the deep boundary view (the 320 x 240 images and
// the detail picture of the Julia image), on one thread and on every core:
//
//   quillmere-bench --benchmark_filter=detail --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// And the deep views' frames (build_deep_counts, imaging/deep/deep_counts.h)
// at the boundary views of deep_views.txt, 1e-20 to 1e-1000 wide, and the
// seahorse valley view of the peer comparison (docs/deep.md), each centred
// on its reference orbit (made once per case, untimed: orbit_ms), 320 x 240
// and 1280 x 960, on one thread and on every core, and 320 x 240 on one
// thread under the scalar kernel (the pixel loop the lanes must equal):
//
//   quillmere-bench --benchmark_filter=^deep/ --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Times are wall-clock (the workers are other threads).  pixel_iterations/s
// counts the passes the frame's pixels survived, per second; x_float_detail,
// on the deep frames of 1280 x 960, is a frame's wall time over that of the
// float view's detail frame of the same size in the same run
// (deep/float_detail/1280x960/all_threads, which the filter must take too),
// and the label names the vector path of the deep lanes.
//
// [SECTION] views: the float views and the kernel choices
// [SECTION] float benchmarks: the Mandelbrot, Julia, Julia mode and detail benchmarks
// [SECTION] deep benchmarks: the deep views and their frames
// [SECTION] registration: every benchmark's name and arguments; main
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/deep/deep_counts.h"
#include "imaging/deep/reference_orbit.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"

namespace {

// --- [SECTION] views -----------------------------------------------------------

struct BenchView {
    const char* name;
    ViewRect rect;  // x_max, x_min, y_max, y_min
};

// The inside view keeps both images inside their sets: the Mandelbrot set's
// main cardioid, and the filled Julia set of its centre, -0.3.
const BenchView bench_views[] = {
    {"home", home_view},
    {"deep_boundary", {-0.74362f, -0.74366f, 0.13185f, 0.13182f}},
    {"all_inside", {-0.2f, -0.4f, 0.1f, -0.1f}},
};

struct KernelChoice {
    const char* name;
    FrameKernel kernel;
    int threads;  // 0: every core
    SimdPath path;
};

const KernelChoice kernel_choices[] = {
    {"scalar", FrameKernel::scalar, 1, SimdPath::none},
    {"fast_1_thread", FrameKernel::fast, 1, SimdPath::avx2},
    {"fast_all_threads", FrameKernel::fast, 0, SimdPath::avx2},
};

void set_view(const BenchView& v, const KernelChoice& k) {
    restore_start_values_for_testing();
    reset_view();
    view.current_view = v.rect;
    view.pixel_dx = (double(v.rect.x_max) - double(v.rect.x_min)) / view.image_width;
    view.pixel_dy = (double(v.rect.y_max) - double(v.rect.y_min)) / view.image_height;
    select_frame_kernel(k.kernel, k.threads);
    if (!use_simd_path(k.path)) use_simd_path(widest_simd_path());
}

// --- [SECTION] float benchmarks ------------------------------------------------

double passes_in(const int16_t* counts, int scale) {
    double passes = 0;
    for (int i = 0; i < view.image_width * view.image_height; ++i) passes += counts[i] / scale;
    return passes;
}

void set_counters(benchmark::State& state, double passes_per_frame) {
    state.counters["pixel_iterations/s"] =
        benchmark::Counter(passes_per_frame * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = frame_worker_count();
}

void bench_mandelbrot(benchmark::State& state, BenchView v, KernelChoice k) {
    set_view(v, k);
    for (auto _ : state) {
        build_mandelbrot_frame();
        benchmark::DoNotOptimize(view.frame_counts[0]);
        benchmark::ClobberMemory();
    }
    set_counters(state, passes_in(view.frame_counts, 1));
}

void bench_julia(benchmark::State& state, BenchView v, KernelChoice k) {
    set_view(v, k);
    for (auto _ : state) {
        build_julia_frame();
        benchmark::DoNotOptimize(view.julia_counts[0]);
        benchmark::ClobberMemory();
    }
    set_counters(state, passes_in(view.julia_counts, 8));
}

// Both builds of a frame sequence in Julia mode, as the sequence makes them
// (build_frames), each sequence timed on its own so that the slowest can be
// reported; idle_ms of sleep before each lets the pool's threads go to sleep
// as they do between frames.
void bench_julia_mode(benchmark::State& state, BenchView v, KernelChoice k, int idle_ms, bool pause_known) {
    set_view(v, k);
    expect_frame_pause(pause_known ? idle_ms : 0);
    view.julia_mode = 1;
    double worst = 0;
    for (auto _ : state) {
        if (idle_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        const auto start = std::chrono::steady_clock::now();
        build_frames();
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["threads"] = frame_worker_count();
}

// The float detail frame's wall time a frame in this run, from the case
// deep/float_detail/1280x960/all_threads (its last repetition), which runs
// before the deep cases; 0 until then.  The deep frames of its size give
// their time against it (the counter x_float_detail).
double float_detail_seconds = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One frame sequence's builds with the detail picture at K samples a pixel;
// with `reference`, its time a frame into float_detail_seconds.
void bench_detail(benchmark::State& state, BenchView v, KernelChoice k, int scale, int julia,
                  bool reference) {
    set_view(v, k);
    view.julia_mode = julia;
    if (set_detail_scale(scale) != scale) {
        state.SkipWithError("no memory for the detail picture");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        build_frames_with_detail();
        benchmark::DoNotOptimize(detail.pixels[0]);
        benchmark::ClobberMemory();
    }
    if (reference && state.iterations() > 0) float_detail_seconds = seconds_since(start) / double(state.iterations());
    const std::size_t samples = std::size_t(detail.width) * std::size_t(detail.height);
    double passes = 0;
    for (std::size_t i = 0; i < samples; ++i) passes += detail.counts[i] / (julia ? 8 : 1);
    set_counters(state, passes);
    state.counters["width"] = detail.width;
    set_detail_scale(0);
    view.julia_mode = 0;
}

// --- [SECTION] deep benchmarks -------------------------------------------------

// A deep view of deep_views.txt: its centre as hex text, the bits it holds,
// its width 10^-decades and its pass limit.
struct DeepBenchView {
    std::string name, centre_re, centre_im;
    long centre_bits = 0;
    int decades = 0;
    int pass_limit = 0;
};

std::vector<DeepBenchView> read_deep_views() {
    std::vector<DeepBenchView> views;
    std::ifstream in(QUILLMERE_BENCH_DEEP_VIEWS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        DeepBenchView v;
        if (fields >> word && word == "view" &&
            fields >> v.name >> v.centre_re >> v.centre_im >> v.centre_bits >> v.decades >> v.pass_limit)
            views.push_back(v);
    }
    return views;
}

// The width of the float detail frame that the deep frames of that width
// are timed against (K = 4).
constexpr int detail_reference_width = 1280;

// 10^-decades / pixels, near enough for a bench.
floatexp deep_step(int decades, int pixels) {
    const double log2_step = -double(decades) * std::log2(10.0) - std::log2(double(pixels));
    const double whole = std::floor(log2_step);
    return floatexp_of(std::exp2(log2_step - whole), int64_t(whole));
}

// One deep frame of width x height pixels centred on the view's reference,
// on `threads` threads (0: every core), under the fast kernel (the pixel
// lanes on `path`, or on the widest path where the CPU lacks it) or, with
// `scalar`, the scalar one (perturbed_count pixel by pixel).
void bench_deep(benchmark::State& state, DeepBenchView v, int width, int height, int threads, bool scalar,
                SimdPath path) {
    if (!use_simd_path(path)) use_simd_path(widest_simd_path());
    state.SetLabel(simd_path_name(simd_path_in_use()));
    const floatexp step = deep_step(v.decades, width);
    ReferenceOrbit orbit;
    const auto start = std::chrono::steady_clock::now();
    if (!compute_reference_orbit(orbit, v.centre_re.c_str(), v.centre_im.c_str(), v.centre_bits,
                                 orbit_precision(step), v.pass_limit)) {
        state.SkipWithError("no reference orbit");
        return;
    }
    const double orbit_ms = 1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DeepPixelGrid grid;
    grid.orbit = &orbit;
    grid.step_re = grid.step_im = step;
    grid.first_re = to_floatexp(double(-width / 2)) * step;
    grid.first_im = to_floatexp(double(-height / 2)) * step;
    grid.width = width;
    grid.height = height;
    if (threads == 0) threads = deep_count_threads();
    std::vector<int32_t> counts(size_t(width) * size_t(height));
    if (scalar) select_frame_kernel(FrameKernel::scalar, 1);
    const auto loop_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        build_deep_counts(grid, counts.data(), threads);
        benchmark::DoNotOptimize(counts[0]);
        benchmark::ClobberMemory();
    }
    const double seconds_per_frame = seconds_since(loop_start) / double(std::max<int64_t>(state.iterations(), 1));
    if (width == detail_reference_width && float_detail_seconds > 0)
        state.counters["x_float_detail"] = seconds_per_frame / float_detail_seconds;
    select_frame_kernel(FrameKernel::fast, 0);
    use_simd_path(widest_simd_path());
    double passes = 0;
    for (int32_t c : counts) passes += c;
    state.counters["pixel_iterations/s"] =
        benchmark::Counter(passes * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    state.counters["mean_count"] = passes / double(counts.size());
    state.counters["orbit_ms"] = orbit_ms;
}

// --- [SECTION] registration ----------------------------------------------------

double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void register_benchmarks() {
    for (const BenchView& v : bench_views) {
        for (const KernelChoice& k : kernel_choices) {
            const std::string tail = std::string(v.name) + "/" + k.name;
            benchmark::RegisterBenchmark(("mandelbrot/" + tail).c_str(), bench_mandelbrot, v, k)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("julia/" + tail).c_str(), bench_julia, v, k)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    struct DetailCase {
        const char* name;
        const BenchView* view;
        int julia;
    };
    const DetailCase detail_cases[] = {
        {"mandelbrot/deep_boundary", &bench_views[1], 0},
        {"mandelbrot/all_inside", &bench_views[2], 0},
        {"julia_mode/deep_boundary", &bench_views[1], 1},
    };
    for (const DetailCase& c : detail_cases) {
        for (int scale : {1, 2, 4, 8}) {
            for (const KernelChoice& k : {kernel_choices[1], kernel_choices[2]}) {
                const std::string name =
                    std::string("detail/") + c.name + "/K" + std::to_string(scale) + "/" + k.name;
                benchmark::RegisterBenchmark(name.c_str(), bench_detail, *c.view, k, scale, c.julia, false)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    // The SSE2 path, for CPUs without AVX2.
    const KernelChoice sse2 = {"fast_1_thread_sse2", FrameKernel::fast, 1, SimdPath::sse2};
    benchmark::RegisterBenchmark("mandelbrot/all_inside/fast_1_thread_sse2", bench_mandelbrot, bench_views[2], sse2)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    const KernelChoice all = kernel_choices[2];
    for (const BenchView& v : bench_views) {
        benchmark::RegisterBenchmark((std::string("julia_mode/") + v.name + "/fast_all_threads").c_str(),
                                     bench_julia_mode, v, all, 0, false)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->ComputeStatistics("max", largest);
    }
    benchmark::RegisterBenchmark("julia_mode/all_inside/fast_all_threads/after_20ms_idle", bench_julia_mode,
                                 bench_views[2], all, 20, false)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(100)
        ->ComputeStatistics("max", largest);
    // The deep frames: 320 x 240 on one thread and every core at each view,
    // 1280 x 960 on every core, and at the peer comparison's view (docs/deep.md)
    // on one thread too; 320 x 240 on one thread with the AVX2 lanes beside
    // the widest path's.  First the float view's detail frame of 1280 x 960
    // (K = 4 at the deep boundary view, every core), which a deep frame of
    // that size is measured against in the same run.
    benchmark::RegisterBenchmark("deep/float_detail/1280x960/all_threads", bench_detail, bench_views[1],
                                 kernel_choices[2], detail_reference_width / image_columns, 0, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const DeepBenchView& v : read_deep_views()) {
        struct Size {
            int width, height, threads;
            bool scalar;
            SimdPath path;
            const char* name;
        };
        const SimdPath widest = widest_simd_path();
        const Size sizes[] = {{320, 240, 1, false, widest, "1_thread"},
                              {320, 240, 1, false, SimdPath::avx2, "1_thread_avx2"},
                              {320, 240, 0, false, widest, "all_threads"},
                              {1280, 960, 0, false, widest, "all_threads"},
                              {1280, 960, 1, false, widest, "1_thread"},
                              {320, 240, 1, true, widest, "1_thread_scalar"}};
        for (const Size& z : sizes) {
            if (z.width > 320 && z.threads == 1 && v.name.rfind("seahorse", 0) != 0) continue;
            if (z.path != widest && z.path == SimdPath::avx2 && widest != SimdPath::avx512) continue;
            const std::string name = "deep/" + v.name + "/" + std::to_string(z.width) + "x" +
                                     std::to_string(z.height) + "/" + z.name;
            benchmark::RegisterBenchmark(name.c_str(), bench_deep, v, z.width, z.height, z.threads, z.scalar,
                                         z.path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // As in the explorer: the frame timer's pause, which the workers expect,
    // at the home view, where the frames are light and the workers sleep
    // through the pause, and at the two views with the most passes, where
    // they wake shortly before the next frame is due and watch for it.
    for (const BenchView& v : bench_views) {
        benchmark::RegisterBenchmark(
            (std::string("julia_mode/") + v.name + "/fast_all_threads/after_120ms_timer_pause").c_str(),
            bench_julia_mode, v, all, 120, true)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(30)
            ->ComputeStatistics("max", largest);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("widest_simd_path", simd_path_name(widest_simd_path()));
    select_frame_kernel(FrameKernel::fast, 0);
    benchmark::AddCustomContext("all_threads", std::to_string(frame_worker_count()));
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
