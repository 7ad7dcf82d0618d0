// The fast pixel loops: threads over rows, vectors over the pixels of a row.
//
// The builder's thread copies what the loop reads into PixelLoopInputs; each
// plane row is then one task for the worker pool of pool.cpp (its
// threads are made at the first frame and kept until the process ends),
// handed out one at a time, since rows inside the set cost a hundred times
// more than rows outside it.  In Julia mode the rows of both images go out in
// one hand-out, the Mandelbrot image's first, and the rows of the detail
// picture follow in the same hand-out: its samples lie a step divisor closer
// together, and its colours are stored as screen pixels.  A worker writes
// only its row of the count and colour buffers and touches nothing else;
// fill_pixels_fast returns only when every row is done.  Nothing is
// allocated per frame: a row goes through stack arrays of `chunk` pixels.
//
// [SECTION] modes: the loop modes as the vector paths number them (the paths: simd_paths.cpp)
// [SECTION] colours: the colour tables of a frame and store_colour
// [SECTION] a row: distinct points, fill_row, the row task
// [SECTION] choices: the pause, the worker count
// [SECTION] hand-outs: fill_pixels_fast for one, two or more pictures
#include <cstddef>
#include <cstring>

#include "imaging/colour_schemes.h"
#include "imaging/escape.h"
#include "imaging/fast/paths.h"
#include "imaging/fast/pool.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"

namespace {

// --- [SECTION] modes -----------------------------------------------------------

int mode_number(PixelLoopMode mode) {
    switch (mode) {
        case PixelLoopMode::mandelbrot_full: return 0;
        case PixelLoopMode::mandelbrot_alternative: return 1;
        case PixelLoopMode::julia: break;
    }
    return 2;
}

// --- [SECTION] colours ---------------------------------------------------------

// Long enough that the points of a row that neighbours share fill whole
// vector blocks: each chunk's last block may be partly idle.
constexpr int chunk = 512;

// The colours of the pass counts 1 .. pass_limit under one frame's scheme and
// scale, made by colour_of_count on the builder's thread before the rows are
// handed out; the rows only copy them.  One table for each picture of a
// hand-out serves every frame: they are rewritten only between frames.
struct ColourTable {
    int16_t rgb[pass_limit + 1][3];
    uint32_t screen[pass_limit + 1];
};
ColourTable colour_tables[max_pictures_per_hand_out];

void fill_colour_table(ColourTable& table, int scale, int scheme) {
    for (int n = 1; n <= pass_limit; ++n) {
        colour_of_count(scale * n, scheme, table.rgb[n]);
        table.screen[n] = screen_pixel_of(table.rgb[n]);
    }
}

struct ImageJob {
    const PixelLoopInputs* in;
    const ColourTable* colours;
    double step_x;  // between neighbouring samples
    double step_y;
};

// The rows of up to three pictures, one after the other.
struct RowJob {
    PixelCounter counter;
    ImageJob images[max_pictures_per_hand_out];
    int end_row[max_pictures_per_hand_out];  // rows of images[0 .. p] together
};

void store_colour(const ImageJob& job, int scale, int n, int16_t* rgb, uint32_t* screen) {
    if (n >= 1 && n <= pass_limit) {
        if (screen) {
            *screen = job.colours->screen[n];
        } else {
            rgb[0] = job.colours->rgb[n][0];
            rgb[1] = job.colours->rgb[n][1];
            rgb[2] = job.colours->rgb[n][2];
        }
        return;
    }
    int16_t out[3];
    colour_of_count(scale * n, job.in->colour_scheme, out);
    if (screen) {
        *screen = screen_pixel_of(out);
    } else {
        rgb[0] = out[0];
        rgb[1] = out[1];
        rgb[2] = out[2];
    }
}

// --- [SECTION] a row -----------------------------------------------------------

// The real parts of columns first .. first + pixels - 1, where neighbours
// that round to the same float (the same bits) are one point: a count is a
// function of the point alone, and at deep zoom, or at a fine step, runs of
// neighbouring samples share their point.  px gets the points in order,
// point_of[i] the point of column first + i; returns how many points.
int distinct_points(int first, int pixels, double step, float origin, float* px, uint16_t* point_of) {
    int points = 0;
    uint32_t last_bits = 0;
    for (int i = 0; i < pixels; ++i) {
        const float x = plane_coordinate(first + i, step, origin);
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        if (points == 0 || bits != last_bits) {
            px[points++] = x;
            last_bits = bits;
        }
        point_of[i] = uint16_t(points - 1);
    }
    return points;
}

// Buffer row `buffer_row` (0 at the top, plane row height - 1).
void fill_row(PixelCounter counter, const ImageJob& job, int buffer_row) {
    const PixelLoopInputs& in = *job.in;
    const int mode = mode_number(in.mode);
    const int scale = mode == 2 ? 8 : 1;
    const int j = in.height - 1 - buffer_row;
    const float py = plane_coordinate(in.first_row + j, job.step_y, in.y_min);
    const std::size_t row_start = std::size_t(buffer_row) * std::size_t(in.width);
    int16_t* count = in.counts + row_start;
    int16_t* rgb = in.screen ? nullptr : in.rgb + row_start * 3;
    uint32_t* screen = in.screen ? in.screen + row_start : nullptr;
    float px[chunk];
    uint16_t point_of[chunk];
    int32_t passes[chunk];
    for (int first = 0; first < in.width; first += chunk) {
        const int pixels = in.width - first < chunk ? in.width - first : chunk;
        const int points = distinct_points(in.first_column + first, pixels, job.step_x, in.x_min, px, point_of);
        counter(mode, px, points, py, in.c_re, in.c_im, passes);
        for (int i = 0; i < pixels; ++i) {
            const int n = passes[point_of[i]];
            count[first + i] = int16_t(scale * n);
            store_colour(job, scale, n, rgb ? rgb + 3 * (first + i) : nullptr, screen ? screen + first + i : nullptr);
        }
    }
}

void fill_row_task(const void* context, int row) {
    const RowJob& job = *static_cast<const RowJob*>(context);
    int p = 0;
    while (row >= job.end_row[p]) ++p;
    fill_row(job.counter, job.images[p], row - (p > 0 ? job.end_row[p - 1] : 0));
}

bool has_pixels(const PixelLoopInputs& in) { return in.height > 0 && in.width > 0; }

}  // namespace

// --- [SECTION] choices ---------------------------------------------------------

void expect_frame_pause(int milliseconds) { set_row_job_pause(milliseconds); }

int frame_worker_count() {
    const int threads = selected_thread_count();
    return threads > 0 ? threads : usable_core_count();
}

// --- [SECTION] hand-outs -------------------------------------------------------

namespace {

// Every picture built by the loops, none recalled.
void build_pictures(const PixelLoopInputs* const* pictures, int count) {
    RowJob job{};
    job.counter = pixel_counter_in_use();
    int images = 0;
    int rows = 0;
    for (int p = 0; p < count && images < max_pictures_per_hand_out; ++p) {
        const PixelLoopInputs& in = *pictures[p];
        if (!has_pixels(in)) continue;  // nothing to write
        ColourTable& colours = colour_tables[images];
        fill_colour_table(colours, in.mode == PixelLoopMode::julia ? 8 : 1, in.colour_scheme);
        job.images[images] = {&in, &colours, sample_step(in.pixel_dx, in.step_divisor),
                              sample_step(in.pixel_dy, in.step_divisor)};
        rows += in.height;
        job.end_row[images++] = rows;
    }
    if (images == 0) return;
    run_rows(fill_row_task, &job, rows, frame_worker_count() - 1);
}

}  // namespace

void fill_pixels_fast(const PixelLoopInputs* const* pictures, int count) {
    const PictureMemo* memo = picture_memo_in_use();
    if (!memo) {
        build_pictures(pictures, count);
        return;
    }
    const PixelLoopInputs* built[max_pictures_per_hand_out] = {};
    int to_build = 0;
    for (int p = 0; p < count && to_build < max_pictures_per_hand_out; ++p)
        if (!memo->recall(*pictures[p])) built[to_build++] = pictures[p];
    build_pictures(built, to_build);
    for (int p = 0; p < to_build; ++p) memo->keep(*built[p]);
}

void fill_pixels_fast(const PixelLoopInputs& in) {
    const PixelLoopInputs* pictures[] = {&in};
    fill_pixels_fast(pictures, 1);
}

void fill_pixels_fast(const PixelLoopInputs& first, const PixelLoopInputs& second) {
    const PixelLoopInputs* pictures[] = {&first, &second};
    fill_pixels_fast(pictures, 2);
}
