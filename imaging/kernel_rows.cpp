// The fast pixel loops: threads over rows, vectors over the pixels of a row.
//
// The builder's thread copies what the loop reads into PixelLoopInputs; each
// plane row is then one task for the worker pool of kernel_pool.cpp (its
// threads are made at the first frame and kept until the process ends),
// handed out one at a time, since rows inside the set cost a hundred times
// more than rows outside it.  In Julia mode the rows of both images go out in
// one hand-out, the Mandelbrot image's first.  A worker writes only its row of
// the count and colour buffers and touches nothing else; fill_pixels_fast
// returns only when every row is done.  Nothing is allocated per frame: a row
// goes through stack arrays of `chunk` pixels.
#include <cstddef>

#include "imaging/escape.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/kernel_paths.h"
#include "imaging/kernel_pool.h"

namespace {

// The scalar evaluators as a PixelCounter: the path of CPUs without a vector
// path here.
void count_pixels_scalar(int mode, const float* px, int pixels, float py, float c_re, float c_im,
                         int32_t* counts) {
    for (int i = 0; i < pixels; ++i) {
        counts[i] = mode == 2 ? julia_escape(px[i], py, c_re, c_im) : mandelbrot_escape(px[i], py, mode == 0);
    }
}

SimdPath detect_widest_path() {
#if QUILLMERE_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdPath::avx2;
    return SimdPath::sse2;
#elif QUILLMERE_WASM_KERNELS
    return SimdPath::wasm128;
#else
    return SimdPath::none;
#endif
}

PixelCounter counter_of(SimdPath path) {
    switch (path) {
#if QUILLMERE_X86_KERNELS
        case SimdPath::avx2: return count_pixels_avx2;
        case SimdPath::sse2: return count_pixels_sse2;
#endif
#if QUILLMERE_WASM_KERNELS
        case SimdPath::wasm128: return count_pixels_wasm128;
#endif
        default: return count_pixels_scalar;
    }
}

const SimdPath widest_path = detect_widest_path();
SimdPath path_in_use = widest_path;

int mode_number(PixelLoopMode mode) {
    switch (mode) {
        case PixelLoopMode::mandelbrot_full: return 0;
        case PixelLoopMode::mandelbrot_alternative: return 1;
        case PixelLoopMode::julia: break;
    }
    return 2;
}

constexpr int chunk = 64;

// The colours of the pass counts 1 .. pass_limit under one frame's scheme and
// scale, made by colour_of_count on the builder's thread before the rows are
// handed out; the rows only copy them.  One table for each image of a
// hand-out serves every frame: they are rewritten only between frames.
struct ColourTable {
    int16_t rgb[pass_limit + 1][3];
};
ColourTable colour_tables[2];

void fill_colour_table(ColourTable& table, int scale, int scheme) {
    for (int n = 1; n <= pass_limit; ++n) colour_of_count(scale * n, scheme, table.rgb[n]);
}

struct ImageJob {
    const PixelLoopInputs* in;
    const ColourTable* colours;
};

// The rows of one image, or of two one after the other.
struct RowJob {
    PixelCounter counter;
    ImageJob images[2];
    int first_rows;  // rows of images[0]; the rest are images[1]'s
};

// Buffer row `buffer_row` (0 at the top, plane row height - 1).
void fill_row(PixelCounter counter, const ImageJob& job, int buffer_row) {
    const PixelLoopInputs& in = *job.in;
    const int mode = mode_number(in.mode);
    const int scale = mode == 2 ? 8 : 1;
    const int j = in.height - 1 - buffer_row;
    const float py = plane_coordinate(j, in.pixel_dy, in.y_min);
    int16_t* count = in.counts + std::size_t(buffer_row) * std::size_t(in.width);
    int16_t* rgb = in.rgb + std::size_t(buffer_row) * std::size_t(in.width) * 3;
    float px[chunk];
    int32_t passes[chunk];
    for (int first = 0; first < in.width; first += chunk) {
        const int pixels = in.width - first < chunk ? in.width - first : chunk;
        for (int i = 0; i < pixels; ++i) px[i] = plane_coordinate(first + i, in.pixel_dx, in.x_min);
        counter(mode, px, pixels, py, in.c_re, in.c_im, passes);
        for (int i = 0; i < pixels; ++i) {
            const int n = passes[i];
            int16_t* out = rgb + 3 * (first + i);
            count[first + i] = int16_t(scale * n);
            if (n >= 1 && n <= pass_limit) {
                out[0] = job.colours->rgb[n][0];
                out[1] = job.colours->rgb[n][1];
                out[2] = job.colours->rgb[n][2];
            } else {
                colour_of_count(scale * n, in.colour_scheme, out);
            }
        }
    }
}

void fill_row_task(const void* context, int row) {
    const RowJob& job = *static_cast<const RowJob*>(context);
    if (row < job.first_rows) {
        fill_row(job.counter, job.images[0], row);
    } else {
        fill_row(job.counter, job.images[1], row - job.first_rows);
    }
}

bool has_pixels(const PixelLoopInputs& in) { return in.height > 0 && in.width > 0; }

ImageJob image_job(const PixelLoopInputs& in, ColourTable& colours) {
    fill_colour_table(colours, in.mode == PixelLoopMode::julia ? 8 : 1, in.colour_scheme);
    return {&in, &colours};
}

}  // namespace

void expect_frame_pause(int milliseconds) { set_row_job_pause(milliseconds); }

int frame_worker_count() {
    const int threads = selected_thread_count();
    return threads > 0 ? threads : usable_core_count();
}

SimdPath widest_simd_path() { return widest_path; }
SimdPath simd_path_in_use() { return path_in_use; }

// Every path below the widest runs too, except that x86-64 and WebAssembly
// each know only their own.
bool use_simd_path(SimdPath path) {
    const bool runs = path == widest_path || path == SimdPath::none ||
                      (path == SimdPath::sse2 && widest_path == SimdPath::avx2);
    if (!runs) return false;
    path_in_use = path;
    return true;
}

void fill_pixels_fast(const PixelLoopInputs& in) {
    if (!has_pixels(in)) return;  // nothing to write
    const ImageJob image = image_job(in, colour_tables[0]);
    const RowJob job = {counter_of(path_in_use), {image, image}, in.height};
    run_rows(fill_row_task, &job, in.height, frame_worker_count() - 1);
}

void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second) {
    if (!has_pixels(first)) return fill_pixels_fast(second);
    if (!has_pixels(second)) return fill_pixels_fast(first);
    const RowJob job = {counter_of(path_in_use), {image_job(first, colour_tables[0]), image_job(second, colour_tables[1])},
                        first.height};
    run_rows(fill_row_task, &job, first.height + second.height, frame_worker_count() - 1);
}
