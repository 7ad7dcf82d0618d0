// The float type: the views' edges as 32-bit floats, in the view state
// itself.
//
// PINNED: the pan, zoom, click and drag arithmetic (the spans taken once in
// double, each step rounded to float) and the coordinates report's values
// (the edges widened exactly, the centre's sum and the width rounded to
// float first, each through %f) are the program's behaviour; every flight's
// views and the D key's text follow them bit for bit.  Guarded by
// tests/interaction/interaction_test.cpp:
//   InteractionTest.PansAndZoomsRoundEachStepToFloat
//   InteractionTest.WheelAndPinchStepsZoomAsZAndX
//   InteractionTest.ClickRecentresOnTheClickedPoint
//   InteractionTest.ClickRowsCountUpwardFromTheBottomEdge
//   InteractionTest.DragsPanByThePointersMoveRoundedOnceAnAxis
//   InteractionTest.HomeCoordinatesTextIsExact
//   InteractionTest.CoordinatesTextNearTheFloatLimitIsWhole
//   InteractionTest.CoordinatesTextShowsInfinitiesAndNaN
#include <cstdio>

#include "autopilot/autopilot.h"
#include "imaging/frame_builder.h"
#include "imaging/view_state.h"
#include "interaction/number_type.h"

namespace {

// A value as %f writes it, whole (a float's edge can take 47 characters).
std::string fixed_text(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The edges widened exactly; the centre's sum and the width rounded to a
// float before they are halved or widened.
ViewTexts texts_of(const ViewRect& v) {
    const double half = 0.5f;
    return {fixed_text(v.x_min),
            fixed_text(v.x_max),
            fixed_text(v.y_min),
            fixed_text(v.y_max),
            fixed_text(double(float(double(v.x_max) + double(v.x_min))) * half),
            fixed_text(double(float(double(v.y_max) + double(v.y_min))) * half),
            fixed_text(double(float(double(v.x_max) - double(v.x_min))))};
}

class FloatNumbers final : public NumberType {
public:
    void build_frames() override { build_frames_with_detail(); }
    void build_first_frame() override { build_mandelbrot_frame_with_detail(); }

    // The float autopilot goes home on the equal views alone.
    void note_key_move() override {}

    void coordinate_texts(ViewTexts& current, ViewTexts& target) const override {
        ViewRect c, t;
        current = texts_of(copy_current_view(c));
        target = texts_of(copy_target_view(t));
    }

protected:
    void step_autopilot() override { ::autopilot_step(); }

    // The view state is the float type's own record.
    void settle_on_view_state() override {}

    void home_target() override {
        view.target_stack_depth = 0;
        view.target_view = home_view;
    }

    void pan_or_zoom(int vertical, int horizontal, int zoom) override {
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
    }

    void drag_by(int columns, int rows) override {
        ViewRect& v = view.current_view;
        // As in pan_or_zoom: the spans are taken once, each offset is
        // rounded to a float once and added to both edges of its axis.  The
        // picture's rows count downward and the plane's upward, so a drag
        // down moves the view up.
        const double sx = double(v.x_max) - double(v.x_min);
        const double sy = double(v.y_max) - double(v.y_min);

        const float dy = float(double(rows) * sy / view.image_height);
        v.y_max = float(double(v.y_max) + double(dy));
        v.y_min = float(double(v.y_min) + double(dy));

        const float dx = float(-double(columns) * sx / view.image_width);
        v.x_max = float(double(v.x_max) + double(dx));
        v.x_min = float(double(v.x_min) + double(dx));
    }

    void recentre_on(double px, double py) override {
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
};

}  // namespace

NumberType& float_numbers() {
    static FloatNumbers numbers;
    return numbers;
}
