// The table of the vector paths: which paths this build has, which of them
// the CPU runs, and what every vector loop runs on each, the float images'
// counter and the deep pixel lanes' rounds (AVX2, AVX-512 or WebAssembly SIMD) alike.  The one place that
// chooses a vector path; built into every configuration (without the fast
// kernels only its last row is there).
#include "imaging/escape.h"
#include "imaging/fast/paths.h"
#include "imaging/frame_kernels.h"

namespace {

// The scalar evaluators as a PixelCounter: the path of CPUs without a vector
// path here, and of builds without the fast kernels.
void count_pixels_scalar(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                         int32_t* counts) {
    for (int i = 0; i < pixels; ++i) {
        counts[i] = mode == 2 ? julia_escape(px[i], py, c_re, c_im) : mandelbrot_escape(px[i], py, mode == 0);
    }
}

bool every_cpu() { return true; }

#if QUILLMERE_X86_KERNELS
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
}
constexpr PixelCounter avx2_counter = count_pixels_avx2;
constexpr PixelCounter sse2_counter = count_pixels_sse2;
#else
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512() { return false; }
constexpr PixelCounter avx2_counter = nullptr;
constexpr PixelCounter sse2_counter = nullptr;
#endif
#if QUILLMERE_WASM_KERNELS
constexpr PixelCounter wasm128_counter = count_pixels_wasm128;
#else
constexpr PixelCounter wasm128_counter = nullptr;
#endif

struct PathRow {
    SimdPath path;
    const char* name;
    PixelCounter counter;  // the float images' rows; null: not in this build
    bool (*cpu_runs)();
    // The deep pixel lanes' vector rounds (imaging/deep/pixel_lanes.h, four
    // or eight doubles a vector, two on WebAssembly), the second count's
    // (imaging/deep/wide_lanes.h) and the floatexp lanes' (floatexp_lanes.h,
    // four or eight floatexps, AVX2 and AVX-512 only); without them the deep
    // rows go pixel by pixel.
    DeepLanes deep_lanes;
};

// Widest first: a path runs where this build has it and the CPU runs it,
// and so does every narrower one that the build has (x86-64 and WebAssembly
// each have only their own).
// The float images have no AVX-512 counter of their own: on avx512 they
// take the AVX2 one, and only the deep lanes go eight doubles a vector.
const PathRow paths[] = {
    {SimdPath::avx512, "avx512", avx2_counter, cpu_has_avx512, DeepLanes::avx512},
    {SimdPath::avx2, "avx2", avx2_counter, cpu_has_avx2, DeepLanes::avx2},
    {SimdPath::sse2, "sse2", sse2_counter, every_cpu, DeepLanes::none},
    {SimdPath::wasm128, "wasm128", wasm128_counter, every_cpu, DeepLanes::wasm128},
    {SimdPath::none, "none", count_pixels_scalar, every_cpu, DeepLanes::none},
};
constexpr int path_count = int(sizeof paths / sizeof paths[0]);

int row_of(SimdPath path) {
    int r = 0;
    while (r < path_count - 1 && paths[r].path != path) ++r;
    return r;
}

int widest_row() {
    int r = 0;
    while (r < path_count - 1 && !(paths[r].counter && paths[r].cpu_runs())) ++r;
    return r;
}

const int widest = widest_row();
int in_use = widest;

}  // namespace

SimdPath widest_simd_path() { return paths[widest].path; }
SimdPath simd_path_in_use() { return paths[in_use].path; }

bool use_simd_path(SimdPath path) {
    const int r = row_of(path);
    if (paths[r].path != path || r < widest || !paths[r].counter) return false;
    in_use = r;
    return true;
}

const char* simd_path_name(SimdPath path) { return paths[row_of(path)].name; }

PixelCounter pixel_counter_in_use() { return paths[in_use].counter; }

DeepLanes deep_lanes_in_use() { return paths[in_use].deep_lanes; }
