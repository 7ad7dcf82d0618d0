// Frame builders: the request step, the frame's flow and the float views'
// pixel loops.
//
// [SECTION] float pictures: the float views' loop inputs, reference loops and pictures, their FrameNumbers
// [SECTION] writers: the colouring step's writers of a frame's three pictures
// [SECTION] flow: the Julia parameter, the request step, build_frame_of and the builders
// [SECTION] scalar loop: fill_pixels_scalar, the reference loop over any picture
#include "imaging/frame_builder.h"

#include "imaging/colour_schemes.h"
#include "imaging/detail_picture.h"
#include "imaging/escape.h"
#include "imaging/frame_kernels.h"

namespace {

// --- [SECTION] float pictures ------------------------------------------------

// The writer of a pixel loop's picture, from its first pixel.
PixelWriter writer_of(const PixelLoopInputs& in) { return {in.counts, in.rgb, in.screen, in.colour_scheme}; }

PixelLoopInputs loop_inputs(PixelLoopMode mode, int16_t* counts, int16_t* rgb) {
    PixelLoopInputs in{};
    in.width = view.image_width;
    in.height = view.image_height;
    in.x_min = view.current_view.x_min;
    in.y_min = view.current_view.y_min;
    in.pixel_dx = view.pixel_dx;
    in.pixel_dy = view.pixel_dy;
    in.mode = mode;
    in.c_re = julia_parameter_re(view.current_view);
    in.c_im = julia_parameter_im(view.current_view);
    in.colour_scheme = view.colour_scheme;
    in.counts = counts;
    in.rgb = rgb;
    in.step_divisor = 1;
    in.first_column = 0;
    in.first_row = 0;
    in.screen = nullptr;
    return in;
}

PixelLoopInputs mandelbrot_inputs() {
    const PixelLoopMode mode =
        view.full_escape_test ? PixelLoopMode::mandelbrot_full : PixelLoopMode::mandelbrot_alternative;
    return loop_inputs(mode, view.frame_counts, view.frame_rgb);
}

PixelLoopInputs julia_inputs() { return loop_inputs(PixelLoopMode::julia, view.julia_counts, view.julia_rgb); }

// The Julia image of a frame sequence, made before the marker runs: when
// the marker is on, the Julia builder that follows it uses the steps it
// stores, not the ones the Mandelbrot image used.
PixelLoopInputs julia_inputs_after_the_marker() {
    PixelLoopInputs in = julia_inputs();
    if (view.show_target_marker) {
        const PixelSteps steps = marker_pixel_steps();
        in.pixel_dx = steps.dx;
        in.pixel_dy = steps.dy;
    }
    return in;
}

// The reference loops: plane row j from the top of the picture down, column i
// from the left, every count and colour written once in buffer order.
void fill_mandelbrot_scalar() {
    PixelWriter out = mandelbrot_image_writer();
    for (int j = view.image_height - 1; j >= 0; --j) {
        for (int i = 0; i < view.image_width; ++i) out.put(mandelbrot_count(i, j));
    }
}

void fill_julia_scalar(float c_re, float c_im) {
    PixelWriter out = julia_image_writer();
    for (int j = view.image_height - 1; j >= 0; --j) {
        for (int i = 0; i < view.image_width; ++i) out.put(julia_count(i, j, c_re, c_im));
    }
}

// The detail picture of an image: the image's own inputs (mode, steps,
// origin, parameter, scheme) at K samples per pixel step.
PixelLoopInputs detail_inputs(const PixelLoopInputs& image) {
    PixelLoopInputs d = image;
    d.width = detail.width;
    d.height = detail.height;
    d.step_divisor = detail.scale;
    d.first_column = detail.left;
    d.first_row = detail_first_plane_row();
    d.counts = detail.counts;
    d.rgb = nullptr;
    d.screen = detail.pixels;
    return d;
}

// The float views' pictures of a frame sequence, after the request step.
// The requests leave Julia mode as it is, and of what the Mandelbrot frame
// and the marker write the Julia image reads only the marker's pixel steps,
// known beforehand; so with the fast kernel every picture's rows go out at
// once (the Julia detail picture with the Julia image's steps).  The buffers
// are those that the builders, called one after the other, leave.
void float_pictures(bool julia, bool with_detail) {
    const PixelLoopInputs mandelbrot = mandelbrot_inputs();
    const PixelLoopInputs second = julia ? julia_inputs_after_the_marker() : detail_inputs(mandelbrot);
    if (selected_frame_kernel() == FrameKernel::fast) {
        const PixelLoopInputs third = detail_inputs(second);
        const PixelLoopInputs* pictures[] = {&mandelbrot, &second, &third};
        fill_pixels_fast(pictures, 1 + int(julia) + int(with_detail));
        return;
    }
    fill_mandelbrot_scalar();
    if (!julia) {
        if (with_detail) fill_pixels_scalar(second);
        return;
    }
    fill_pixels_scalar(second);
    if (with_detail) fill_pixels_scalar(detail_inputs(second));
}

const FrameNumbers float_numbers{float_pictures, float_target_place, nullptr, 1};

void build_images(bool julia, bool with_detail) { build_frame_of(float_numbers, julia, with_detail); }

}  // namespace

// --- [SECTION] writers -------------------------------------------------------

PixelWriter mandelbrot_image_writer() { return {view.frame_counts, view.frame_rgb, nullptr, view.colour_scheme}; }

PixelWriter julia_image_writer() { return {view.julia_counts, view.julia_rgb, nullptr, view.colour_scheme}; }

PixelWriter detail_picture_writer() { return {detail.counts, nullptr, detail.pixels, view.colour_scheme}; }

// --- [SECTION] flow ----------------------------------------------------------

float julia_parameter_re(const ViewRect& v) {
    return float((double(v.x_max) + double(v.x_min)) * double(0.5f));
}

float julia_parameter_im(const ViewRect& v) {
    return float((double(v.y_max) + double(v.y_min)) * double(0.5f));
}

void apply_frame_requests() {
    if (view.next_scheme_request) {
        view.next_scheme_request = 0;
        view.colour_scheme += 1;
        if (view.colour_scheme >= view.colour_scheme_count) view.colour_scheme = 0;
    }
    if (view.escape_test_toggle_request) {
        view.escape_test_toggle_request = 0;
        view.full_escape_test = view.full_escape_test == 0 ? 1 : 0;
    }
    if (view.marker_toggle_request) {
        view.marker_toggle_request = 0;
        view.show_target_marker = view.show_target_marker == 0 ? 1 : 0;
    }
}

void build_frame_of(const FrameNumbers& numbers, bool julia, bool with_detail) {
    apply_frame_requests();
    with_detail = with_detail && detail.scale >= numbers.least_detail_scale && !detail.on_hold &&
                  fit_detail_picture(view.image_width, view.image_height);
    numbers.pictures(julia, with_detail);
    if (view.show_target_marker)
        draw_marker_at(numbers.place_of_target, numbers.place_context, with_detail && !julia ? &detail : nullptr);
    if (with_detail) detail.julia = julia ? 1 : 0;
}

void build_mandelbrot_frame() { build_images(false, false); }

void build_julia_frame() {
    if (selected_frame_kernel() == FrameKernel::fast) {
        fill_pixels_fast(julia_inputs());
    } else {
        fill_julia_scalar(julia_parameter_re(view.current_view), julia_parameter_im(view.current_view));
    }
}

void build_frames() { build_images(view.julia_mode != 0, false); }

void build_mandelbrot_frame_with_detail() { build_images(false, true); }

void build_frames_with_detail() { build_images(view.julia_mode != 0, true); }

// --- [SECTION] scalar loop ---------------------------------------------------

void fill_pixels_scalar(const PixelLoopInputs& in) {
    if (in.width <= 0) return;  // every row is empty
    const double step_x = sample_step(in.pixel_dx, in.step_divisor);
    const double step_y = sample_step(in.pixel_dy, in.step_divisor);
    PixelWriter out = writer_of(in);
    for (int j = in.height - 1; j >= 0; --j) {
        const float py = plane_coordinate(in.first_row + j, step_y, in.y_min);
        for (int i = 0; i < in.width; ++i) {
            const float px = plane_coordinate(in.first_column + i, step_x, in.x_min);
            int k = 0;
            switch (in.mode) {
                case PixelLoopMode::mandelbrot_full: k = mandelbrot_escape(px, py, 1); break;
                case PixelLoopMode::mandelbrot_alternative: k = mandelbrot_escape(px, py, 0); break;
                case PixelLoopMode::julia: k = 8 * julia_escape(px, py, in.c_re, in.c_im); break;
            }
            out.put(k);
        }
    }
}
