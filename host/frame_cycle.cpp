// The window procedure and the frame cycle.
#include "host/frame_cycle.h"

#include "host/detail_display.h"
#include "host/display.h"
#include "host/frame_times.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/command_table.h"
#include "interaction/number_type.h"

namespace {

const char* refused_because = nullptr;
bool start_view_given = false;
ViewRect start_view = home_view;
void (*start_settle)() = nullptr;

// Builds and shows two frames before the window is shown: the start view
// without an autopilot step, then a whole frame sequence.
intptr_t start_up(WindowHandle window) {
    refused_because = nullptr;
    reset_view();
    if (!view_buffers_ready()) {
        refused_because = "out of memory: cannot allocate the pixel buffers";
        return create_refused;
    }
    // The view goes in with the reset, before the first frame: nothing that
    // the start-up builds or shows is of the home view.
    if (start_view_given) start_at_view(start_view);
    NumberType& numbers = number_type();
    if (start_settle)
        start_settle();
    else
        numbers.settle_after_reset();
    expect_frame_pause(int(frame_timer_ms));
    fit_detail_to_display();
    numbers.build_first_frame();
    init_display(window);
    present_frame(view.frame_rgb);
    platform_set_timer(window, frame_timer_id, frame_timer_ms);
    run_frame(window);
    return 0;
}

intptr_t carry_out(WindowHandle window, CommandResult result) {
    if (result == CommandResult::run_frame) run_frame(window);
    if (result == CommandResult::shut_down) shut_down(window);
    return 0;
}

}  // namespace

void start_up_at(ViewRect start) {
    start_view_given = true;
    start_view = start;
}

void start_up_at_home() { start_view_given = false; }

void start_up_settles_with(void (*settle)()) { start_settle = settle; }

const char* start_up_error() { return refused_because; }

const int16_t* shown_buffer() { return view.julia_mode ? view.julia_rgb : view.frame_rgb; }

void run_frame(WindowHandle window) {
    platform_kill_timer(window, frame_timer_id);
    NumberType& numbers = number_type();
    numbers.autopilot_step();
    fit_detail_to_display();
    numbers.build_frames();
    frame_times_built();
    present_frame(shown_buffer());
    frame_times_presented();
    platform_set_timer(window, frame_timer_id, frame_timer_ms);
    frame_times_rearmed();
}

void shut_down(WindowHandle window) {
    clear_display();
    release_display(window);
    platform_kill_timer(window, frame_timer_id);
    platform_post_quit(0);
}

intptr_t window_procedure(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case WM_CREATE:
            frame_times_arrived(FrameCause::start_up);
            return start_up(window);
        case WM_DESTROY:
            shut_down(window);
            return 0;
        case WM_TIMER:
            frame_times_arrived(FrameCause::timer);
            run_frame(window);
            return 0;
        case WM_KEYDOWN:
            frame_times_arrived(FrameCause::input);
            return carry_out(window, handle_key(window, wparam));
        case WM_LBUTTONDOWN:
            frame_times_arrived(FrameCause::input);
            return carry_out(window, handle_left_button(lparam));
        case WM_RBUTTONDOWN:
            return carry_out(window, handle_right_button());
        case WM_MOUSEWHEEL:
            frame_times_arrived(FrameCause::input);
            return carry_out(window, handle_wheel(step_of(wparam)));
        case WM_DRAG:
            frame_times_arrived(FrameCause::input);
            return carry_out(window, handle_drag(step_of(wparam), step_of(uintptr_t(lparam))));
        case WM_PINCH:
            frame_times_arrived(FrameCause::input);
            return carry_out(window, handle_pinch(step_of(wparam)));
        default:
            return platform_default_procedure(window, message, wparam, lparam);
    }
}
