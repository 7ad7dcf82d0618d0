// The explorer's number type: what the frame cycle and the keys do that
// depends on the numbers the views are held in.  There are two: the float
// type (32-bit edges, interaction/float_numbers.cpp), in use unless another is
// installed, and the deep type (MPFR centres and floatexp spans,
// interaction/deep_numbers.h), which --deep installs once, before the window
// is made.  Nobody else asks which one is in use.
//
// The rules around the moves (nothing while the autopilot is on, what Esc
// does, the step after a pan) are written once, in interaction/navigation.cpp,
// over these operations; each type only does the arithmetic.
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
    virtual void autopilot_step() = 0;
    virtual void build_frames() = 0;
    virtual void build_first_frame() = 0;

    // After every reset of the view state (start-up, Esc with the autopilot
    // off): the type takes the view state's current view as its own.
    virtual void settle_after_reset() = 0;

    // Esc with the autopilot on: the target home, the stack empty.
    virtual void send_target_home() = 0;

    // The moves, called only while the autopilot is off.  vertical,
    // horizontal, zoom each -1, 0 or +1: a pan by a tenth of the view, or
    // every edge out (+1) or in (-1) by a tenth of the span.
    virtual void pan_zoom_view(int vertical, int horizontal, int zoom) = 0;
    // A drag of whole picture pixels: the plane under the pointer follows it
    // (columns right, rows down).
    virtual void drag_view(int columns, int rows) = 0;
    // The clicked point (px its column, py its row counted upward from the
    // bottom edge) becomes the centre; the view keeps its size.
    virtual void recentre_view(double px, double py) = 0;
    // After a pan, zoom or drag: whatever besides the view state's equal
    // views makes the type's next autopilot step go home.
    virtual void note_key_move() = 0;

    // The texts of the current view's and the target's report lines.
    virtual void coordinate_texts(ViewTexts& current, ViewTexts& target) const = 0;
};

// The float type; in use while no other is installed.
NumberType& float_numbers();

// Installs `type` for every later frame and key (null: the float type again).
// Called by deep mode's start and end and by tests.
void use_number_type(NumberType* type);

// The type in use.  Called by the frame cycle and the navigation's rules.
NumberType& number_type();
