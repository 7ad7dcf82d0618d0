// The deep type (--deep): the views held in the deep view
// (imaging/deep/deep_view.h), an MPFR centre and floatexp spans each, and
// mirrored into the view state's floats, which the trace's own keys show.
// The navigation's rules are the float type's (interaction/navigation.cpp);
// only the arithmetic, the frames and the autopilot are the deep view's.
//
// The mirror is made in one place, views_moved, which NumberType calls at
// the end of every operation that may move a view; no operation here makes
// it itself.
//
// This header names nothing deep; its file, which does, is linked by the
// programs that fly deep and never by the web page.
#pragma once

#include "interaction/number_type.h"

class DeepNumbers : public NumberType {
public:
    // build_deep_frames.
    void build_frames() override;
    void build_first_frame() override;

    // The deep autopilot's own mark of a key move (moved_by_keys): switched
    // on again, it dives on from the moved view.
    void note_key_move() override;

    // Each edge and centre with as many decimals as the target's pixel step
    // needs (and 3 more, at least 6), the widths in e-notation.
    void coordinate_texts(ViewTexts& current, ViewTexts& target) const override;

protected:
    // deep_autopilot_step.
    void step_autopilot() override;

    // The deep view takes the view state's current view (home, or a start
    // view) as its current and its target, the stack empty, its orbit
    // computed at once.
    void settle_on_view_state() override;

    // deep_target_home: the home orbit on its way unless the target is home.
    void home_target() override;

    // The centre moved by the share of the spans, rounded to the centre's
    // precision; a zoom grows both spans by two tenths.
    void pan_or_zoom(int vertical, int horizontal, int zoom) override;
    void drag_by(int columns, int rows) override;
    void recentre_on(double px, double py) override;

    // mirror_deep_view: the deep view's current and target rectangles and
    // the current one's pixel steps into the view state's floats.
    void views_moved() override;
};

// The deep type as --deep installs it.
NumberType& deep_numbers();
