// Frame builders: the request step, the pixel loops and the colour schemes.
#include "imaging/frame_builder.h"

#include "imaging/escape.h"
#include "imaging/frame_kernels.h"
#include "imaging/target_marker.h"

namespace {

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
    int16_t* count = view.frame_counts;
    int16_t* rgb = view.frame_rgb;
    for (int j = view.image_height - 1; j >= 0; --j) {
        for (int i = 0; i < view.image_width; ++i) {
            *count = int16_t(mandelbrot_count(i, j));
            colour_of_count(*count, view.colour_scheme, rgb);
            ++count;
            rgb += 3;
        }
    }
}

void fill_julia_scalar(float c_re, float c_im) {
    int16_t* count = view.julia_counts;
    int16_t* rgb = view.julia_rgb;
    for (int j = view.image_height - 1; j >= 0; --j) {
        for (int i = 0; i < view.image_width; ++i) {
            *count = int16_t(julia_count(i, j, c_re, c_im));
            colour_of_count(*count, view.colour_scheme, rgb);
            ++count;
            rgb += 3;
        }
    }
}

}  // namespace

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

void build_mandelbrot_frame() {
    apply_frame_requests();
    if (selected_frame_kernel() == FrameKernel::fast) {
        fill_pixels_fast(mandelbrot_inputs());
    } else {
        fill_mandelbrot_scalar();
    }
    if (view.show_target_marker) draw_target_marker();
}

void build_julia_frame() {
    if (selected_frame_kernel() == FrameKernel::fast) {
        fill_pixels_fast(julia_inputs());
    } else {
        fill_julia_scalar(julia_parameter_re(view.current_view), julia_parameter_im(view.current_view));
    }
}

void build_frames() {
    if (!view.julia_mode || selected_frame_kernel() != FrameKernel::fast) {
        build_mandelbrot_frame();
        if (view.julia_mode) build_julia_frame();
        return;
    }
    // The requests leave Julia mode as it is, and of what the Mandelbrot
    // frame and the marker write the Julia image reads only the marker's
    // pixel steps, known beforehand; so both images' rows go out at once,
    // and the marker follows.
    apply_frame_requests();
    fill_pixels_fast(mandelbrot_inputs(), julia_inputs_after_the_marker());
    if (view.show_target_marker) draw_target_marker();
}
