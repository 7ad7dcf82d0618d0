// Manual navigation: the operations behind the keys and buttons, the same
// rules for every number type (interaction/number_type.h), whose own
// arithmetic moves the view.  Pan, zoom, drag and click move the view only
// while the autopilot is off; the requests are one-shot flags that the next
// frame sequence carries out.
#pragma once

// Autopilot on: target home, empty stack, the view glides there; the glide
// count is kept.  Autopilot off: reset_view, so the view is home at once,
// and the number type settles on it.  Called by Esc.
void go_home();

// vertical, horizontal, zoom each -1, 0 or +1: pan by a tenth of the view, or
// move every edge out (+1) or in (-1) by a tenth of the span.  Leaves
// previous_view equal to the moved view.  Called by the arrows, H J K L, X, Z.
void pan_zoom(int vertical, int horizontal, int zoom);

// The view follows a drag: the point of the plane under the pointer stays
// under it.  columns and rows are how far the pointer moved right and down,
// in picture pixels.  Only while the autopilot is off; leaves previous_view
// equal to the moved view, as the key pans do.  Called by the middle-button
// and two-finger drags.
void drag_pan(int columns, int rows);

// Recentres on the clicked point, keeping the view's size.  px is the click's
// column, py its row counted upward from the bottom edge (the image's height - y).
// Called by the left button.
void click_recentre(double px, double py);

void request_autopilot_toggle();    // Space, A, right button: flips the request
void request_escape_test_toggle();  // S: flips the request
void request_marker_toggle();       // T: flips the request
void request_next_scheme();         // C: sets the request
