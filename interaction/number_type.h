// The explorer's number type: what the frame cycle and the keys do that
// depends on the numbers the views are held in.  There are two: the float
// type (32-bit edges, interaction/float_numbers.cpp), in use unless another is
// installed, and the deep type (MPFR centres and floatexp spans,
// interaction/deep_numbers.h), which --deep installs once, before the window
// is made.  Nobody else asks which one is in use.
//
// The rules around the moves (nothing while the autopilot is on, what Esc
// does, the step after a pan) are written once, in interaction/navigation.cpp,
// over these operations; each type only does the arithmetic.  The operations
// that may move a view are written here, each as the type's own part and
// then views_moved.
//
// This header names nothing deep: the web page, which links no deep file,
// compiles it and the float type alone.
#pragma once

#include <string>

// One view's lines of the coordinates report, each value already a text.
struct ViewTexts {
    std::string x_min, x_max, y_min, y_max, centre_x, centre_y, width;
    // RE,IM,WIDTH of the view, as --at takes it, for a line of its own
    // below the report; empty: no such line (the float type's report is
    // the five lines alone).
    std::string location = std::string();
};

class NumberType {
public:
    virtual ~NumberType() = default;

    // The frame sequence's own steps (host/frame_cycle.cpp): one autopilot
    // step; the images of a frame, detail included; and the start-up's first
    // frame, the Mandelbrot image alone.
    void autopilot_step() {
        step_autopilot();
        views_moved();
    }
    virtual void build_frames() = 0;
    virtual void build_first_frame() = 0;

    // After every reset of the view state (start-up, Esc with the autopilot
    // off): the type takes the view state's current view as its own.
    void settle_after_reset() {
        settle_on_view_state();
        views_moved();
    }

    // Esc with the autopilot on: the target home, the stack empty.
    void send_target_home() {
        home_target();
        views_moved();
    }

    // The moves, called only while the autopilot is off.  vertical,
    // horizontal, zoom each -1, 0 or +1: a pan by a tenth of the view, or
    // every edge out (+1) or in (-1) by a tenth of the span.
    void pan_zoom_view(int vertical, int horizontal, int zoom) {
        pan_or_zoom(vertical, horizontal, zoom);
        views_moved();
    }
    // A drag of whole picture pixels: the plane under the pointer follows it
    // (columns right, rows down).
    void drag_view(int columns, int rows) {
        drag_by(columns, rows);
        views_moved();
    }
    // The clicked point (px its column, py its row counted upward from the
    // bottom edge) becomes the centre; the view keeps its size.
    void recentre_view(double px, double py) {
        recentre_on(px, py);
        views_moved();
    }
    // After a pan, zoom or drag: whatever besides the view state's equal
    // views makes the type's next autopilot step go home.
    virtual void note_key_move() = 0;

    // The texts of the current view's and the target's report lines.
    virtual void coordinate_texts(ViewTexts& current, ViewTexts& target) const = 0;

protected:
    // Each type's own part of the operations above that may move a view,
    // in the same order.
    virtual void step_autopilot() = 0;
    virtual void settle_on_view_state() = 0;
    virtual void home_target() = 0;
    virtual void pan_or_zoom(int vertical, int horizontal, int zoom) = 0;
    virtual void drag_by(int columns, int rows) = 0;
    virtual void recentre_on(double px, double py) = 0;

    // The end of every operation that may move a view, and the only place
    // where the view state's float fields (current_view, target_view, the
    // pixel steps), which the trace, the navigation's rules and the
    // autopilot's decision skeleton read, are made from the type's own
    // views.  The float type's views are those fields, so it leaves this
    // empty; the deep type makes its float mirror here.
    virtual void views_moved() {}
};

// The float type; in use while no other is installed.
NumberType& float_numbers();

// Installs `type` for every later frame and key (null: the float type again).
// Called by deep mode's start and end and by tests.
void use_number_type(NumberType* type);

// The type in use.  Called by the frame cycle and the navigation's rules.
NumberType& number_type();
