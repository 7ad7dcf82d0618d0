// Manual navigation.
//
// PINNED: the float path's pan, zoom, click and drag arithmetic (the spans
// taken once in double, each step rounded to float) is the program's
// behaviour; every flight's views follow it bit for bit.  Guarded by
// tests/interaction/interaction_test.cpp:
//   InteractionTest.PansAndZoomsRoundEachStepToFloat
//   InteractionTest.WheelAndPinchStepsZoomAsZAndX
//   InteractionTest.ClickRecentresOnTheClickedPoint
//   InteractionTest.ClickRowsCountUpwardFromTheBottomEdge
//   InteractionTest.DragsPanByThePointersMoveRoundedOnceAnAxis
#include "interaction/navigation.h"

#include "imaging/deep_seam.h"
#include "imaging/view_state.h"

void go_home() {
    if (const DeepModeOperations* deep = deep_mode()) return deep->go_home();
    if (view.autopilot_on != 0) {
        view.target_stack_depth = 0;
        view.target_view = home_view;
    } else {
        reset_view();
    }
}

void pan_zoom(int vertical, int horizontal, int zoom) {
    if (const DeepModeOperations* deep = deep_mode()) return deep->pan_zoom(vertical, horizontal, zoom);
    if (view.autopilot_on != 0) return;
    ViewRect& v = view.current_view;
    // The spans are taken once, before any edge moves.
    const double sx = double(v.x_max) - double(v.x_min);
    const double sy = double(v.y_max) - double(v.y_min);
    const double tenth = 0.1;

    const float dy = float(vertical * sy * tenth);
    v.y_max = float(double(v.y_max) + double(dy));
    v.y_min = float(double(v.y_min) + double(dy));

    const float dx = float(horizontal * sx * tenth);
    v.x_max = float(double(v.x_max) + double(dx));
    v.x_min = float(double(v.x_min) + double(dx));

    const float zx = float(zoom * sx * tenth);
    v.x_max = float(double(v.x_max) + double(zx));
    const float zy = float(zoom * sy * tenth);
    v.y_max = float(double(v.y_max) + double(zy));
    v.x_min = float(double(v.x_min) - double(zx));
    v.y_min = float(double(v.y_min) - double(zy));

    // Equal edges make the next autopilot step take the view home.
    view.previous_view = v;
}

void drag_pan(int columns, int rows) {
    if (const DeepModeOperations* deep = deep_mode()) return deep->drag_pan(columns, rows);
    if (view.autopilot_on != 0) return;
    ViewRect& v = view.current_view;
    // As in pan_zoom: the spans are taken once, each offset is rounded to a
    // float once and added to both edges of its axis.  The picture's rows
    // count downward and the plane's upward, so a drag down moves the view up.
    const double sx = double(v.x_max) - double(v.x_min);
    const double sy = double(v.y_max) - double(v.y_min);

    const float dy = float(double(rows) * sy / view.image_height);
    v.y_max = float(double(v.y_max) + double(dy));
    v.y_min = float(double(v.y_min) + double(dy));

    const float dx = float(-double(columns) * sx / view.image_width);
    v.x_max = float(double(v.x_max) + double(dx));
    v.x_min = float(double(v.x_min) + double(dx));

    view.previous_view = v;
}

void click_recentre(double px, double py) {
    if (const DeepModeOperations* deep = deep_mode()) return deep->click_recentre(px, py);
    if (view.autopilot_on != 0) return;
    ViewRect& v = view.current_view;
    const double sx = double(v.x_max) - double(v.x_min);
    const double sy = double(v.y_max) - double(v.y_min);
    double cx = (double(v.x_max) + double(v.x_min)) * 0.5;
    double cy = (double(v.y_max) + double(v.y_min)) * 0.5;
    const float fx = float(px / view.image_width);
    cx = cx + double(float(sx * (double(fx) - 0.5)));
    const float fy = float(py / view.image_height);
    cy = cy + double(float(sy * (double(fy) - 0.5)));
    v.x_max = float(cx + sx * 0.5);
    v.x_min = float(cx - sx * 0.5);
    v.y_max = float(cy + sy * 0.5);
    v.y_min = float(cy - sy * 0.5);
}

void request_autopilot_toggle() { view.autopilot_toggle_request = view.autopilot_toggle_request == 0 ? 1 : 0; }

void request_escape_test_toggle() {
    view.escape_test_toggle_request = view.escape_test_toggle_request == 0 ? 1 : 0;
}

void request_marker_toggle() { view.marker_toggle_request = view.marker_toggle_request == 0 ? 1 : 0; }

void request_next_scheme() { view.next_scheme_request = 1; }
