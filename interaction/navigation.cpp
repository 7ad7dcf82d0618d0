// Manual navigation: the rules of the moves and of Esc, for every number
// type.
//
// PINNED: after a pan, zoom or drag the view state's previous_view equals the
// moved view, so that the next autopilot step goes home; a click sets no
// previous_view.  Every flight's steps after a move follow this.  Guarded by
// tests/interaction/interaction_test.cpp:
//   InteractionTest.TheAutopilotStepAfterAPanReturnsHomeAndLeavesTheView
//   InteractionTest.ClickRowsCountUpwardFromTheBottomEdge
// The moves' own arithmetic is the number type's (the float type's is
// pinned in interaction/float_numbers.cpp).
#include "interaction/navigation.h"

#include "imaging/view_state.h"
#include "interaction/number_type.h"

namespace {

// The next autopilot step goes home: equal views, and the type's own mark.
void after_key_move(NumberType& numbers) {
    numbers.note_key_move();
    view.previous_view = view.current_view;
}

}  // namespace

void go_home() {
    NumberType& numbers = number_type();
    if (view.autopilot_on != 0) {
        numbers.send_target_home();
    } else {
        reset_view();
        numbers.settle_after_reset();
    }
}

void pan_zoom(int vertical, int horizontal, int zoom) {
    if (view.autopilot_on != 0) return;
    NumberType& numbers = number_type();
    numbers.pan_zoom_view(vertical, horizontal, zoom);
    after_key_move(numbers);
}

void drag_pan(int columns, int rows) {
    if (view.autopilot_on != 0) return;
    NumberType& numbers = number_type();
    numbers.drag_view(columns, rows);
    after_key_move(numbers);
}

void click_recentre(double px, double py) {
    if (view.autopilot_on != 0) return;
    number_type().recentre_view(px, py);
}

void request_autopilot_toggle() { view.autopilot_toggle_request = view.autopilot_toggle_request == 0 ? 1 : 0; }

void request_escape_test_toggle() {
    view.escape_test_toggle_request = view.escape_test_toggle_request == 0 ? 1 : 0;
}

void request_marker_toggle() { view.marker_toggle_request = view.marker_toggle_request == 0 ? 1 : 0; }

void request_next_scheme() { view.next_scheme_request = 1; }
