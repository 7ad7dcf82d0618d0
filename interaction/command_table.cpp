// The command table.
#include "interaction/command_table.h"

#include "imaging/view_state.h"
#include "interaction/coordinates.h"
#include "interaction/navigation.h"

namespace {

constexpr uint32_t first_code = 27;  // VK_ESCAPE
constexpr uint32_t table_size = 64;  // codes 27 to 90 ('Z')

using Action = CommandResult (*)(WindowHandle window);

CommandResult unbound(WindowHandle) { return CommandResult::done; }
CommandResult escape(WindowHandle) { go_home(); return CommandResult::run_frame; }
CommandResult toggle_autopilot(WindowHandle) { request_autopilot_toggle(); return CommandResult::run_frame; }
CommandResult pan_left(WindowHandle) { pan_zoom(0, -1, 0); return CommandResult::run_frame; }
CommandResult pan_up(WindowHandle) { pan_zoom(1, 0, 0); return CommandResult::run_frame; }
CommandResult pan_right(WindowHandle) { pan_zoom(0, 1, 0); return CommandResult::run_frame; }
CommandResult pan_down(WindowHandle) { pan_zoom(-1, 0, 0); return CommandResult::run_frame; }
CommandResult zoom_out(WindowHandle) { pan_zoom(0, 0, 1); return CommandResult::run_frame; }
CommandResult zoom_in(WindowHandle) { pan_zoom(0, 0, -1); return CommandResult::run_frame; }
CommandResult next_scheme(WindowHandle) { request_next_scheme(); return CommandResult::run_frame; }
CommandResult escape_test(WindowHandle) { request_escape_test_toggle(); return CommandResult::run_frame; }
CommandResult marker(WindowHandle) { request_marker_toggle(); return CommandResult::run_frame; }
CommandResult coordinates(WindowHandle window) { show_coordinates(window); return CommandResult::done; }
CommandResult quit(WindowHandle) { return CommandResult::shut_down; }

CommandResult julia(WindowHandle) {
    view.julia_mode = view.julia_mode == 0 ? 1 : 0;  // flipped in place, not a request
    return CommandResult::run_frame;
}

struct KeyTable {
    Action action[table_size];
};

constexpr KeyTable make_key_table() {
    KeyTable t{};
    for (uint32_t i = 0; i < table_size; ++i) t.action[i] = unbound;
    auto bind = [&t](uint32_t code, Action a) { t.action[code - first_code] = a; };
    bind(VK_ESCAPE, escape);
    bind(VK_SPACE, toggle_autopilot);
    bind(VK_LEFT, pan_left);
    bind(VK_UP, pan_up);
    bind(VK_RIGHT, pan_right);
    bind(VK_DOWN, pan_down);
    bind('A', toggle_autopilot);
    bind('C', next_scheme);
    bind('D', coordinates);
    bind('F', julia);
    bind('H', pan_left);
    bind('J', pan_down);
    bind('K', pan_up);
    bind('L', pan_right);
    bind('Q', quit);
    bind('S', escape_test);
    bind('T', marker);
    bind('X', zoom_out);
    bind('Z', zoom_in);
    return t;
}

constexpr KeyTable key_table = make_key_table();

// The keys past the table's end that zoom: + and - on the main keyboard
// and on the keypad.
CommandResult added_key(uintptr_t code) {
    switch (code) {
        case VK_OEM_PLUS:
        case VK_ADD:
            return zoom_in(nullptr);
        case VK_OEM_MINUS:
        case VK_SUBTRACT:
            return zoom_out(nullptr);
        default:
            return CommandResult::done;
    }
}

// Z for a step up or spread, X for down or closed, nothing for 0.
CommandResult zoom_step(int32_t step) {
    if (step == 0) return CommandResult::done;
    return step > 0 ? zoom_in(nullptr) : zoom_out(nullptr);
}

}  // namespace

CommandResult handle_key(WindowHandle window, uintptr_t code) {
    // The whole wParam is compared, so a code above the table never wraps
    // back into it; codes below 27 wrap round to large unsigned numbers and
    // one test bounds both ends.
    const uintptr_t index = code - first_code;
    if (index > table_size - 1) return added_key(code);
    return key_table.action[index](window);
}

CommandResult handle_left_button(intptr_t lparam) {
    const uint32_t x = uint32_t(lparam) & 0xffffu;
    const uint32_t y = (uint32_t(lparam) >> 16) & 0xffffu;
    const double px = double(x);
    const double py = double(int32_t(view.image_height - int32_t(y)));
    click_recentre(px, py);
    return CommandResult::run_frame;
}

CommandResult handle_right_button() {
    request_autopilot_toggle();
    return CommandResult::done;
}

CommandResult handle_wheel(int32_t step) { return zoom_step(step); }

CommandResult handle_drag(int32_t columns, int32_t rows) {
    if (columns == 0 && rows == 0) return CommandResult::done;
    drag_pan(columns, rows);
    return CommandResult::run_frame;
}

CommandResult handle_pinch(int32_t step) { return zoom_step(step); }

const char* command_help_text() {
    return "Keys and buttons:\n"
           "  Space, A        autopilot off / on\n"
           "  Right button    autopilot off / on, from the next frame\n"
           "  Arrows, H J K L pan by a tenth of the view (autopilot off)\n"
           "  Z, X            zoom in, zoom out by a tenth (autopilot off)\n"
           "  +, -, wheel     as Z and X: + or the wheel up zooms in, - or the wheel down out\n"
           "                  (main keyboard and keypad)\n"
           "  Left button     recentre on the clicked point (autopilot off)\n"
           "  Middle drag     pan: the picture follows the pointer (autopilot off)\n"
           "  Touch           tap as the left button, two-finger drag as the middle, spread and\n"
           "                  pinch as Z and X, one step per quarter wider or sixth narrower\n"
           "  Esc             go home (autopilot on: glide home; off: jump home and reset:\n"
           "                  autopilot on, marker off, |z| escape test, a fresh search;\n"
           "                  Julia mode and the colour scheme stay)\n"
           "  F               Julia image of the view's centre on / off\n"
           "  C               next colour scheme (six in all)\n"
           "  S               escape test: |z| below 2, or real part below 2\n"
           "  T               mark the autopilot's targets\n"
           "  D               show the coordinates of the view and the target\n"
           "  Q               quit\n";
}
