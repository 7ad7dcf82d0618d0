// Deep mode's seam (--deep): the few operations of the frame sequence and of
// the keys that a deep view does its own way.  A program that flies deep
// installs them once, before its window is made; without --deep nothing is
// installed, every caller takes the float path, and nothing of it changes.
//
// The deep operations live beside the MPFR library (imaging/deep/, and the
// deep files of autopilot/, interaction/ and host/), which the web page does
// not link: this header names none of it.
#pragma once

#include <string>

struct DeepModeOperations {
    void (*autopilot_step)();                       // in place of autopilot_step
    void (*build_frames)(bool julia_allowed);       // the frame sequence's images, detail included
    void (*go_home)();                              // Esc
    void (*pan_zoom)(int vertical, int horizontal, int zoom);
    void (*click_recentre)(double px, double py);
    void (*drag_pan)(int columns, int rows);        // a middle-button or two-finger drag
    std::string (*coordinates_text)();              // D
    void (*settle_after_reset)();                   // after every reset_view of the host and of Esc
};

// Null: the float path.  Called by the programs' start (deep mode on) and
// by tests (on and off again).
void use_deep_mode(const DeepModeOperations* operations);

// The operations in use, or null.  Called by the frame sequence and the
// command table's operations.
const DeepModeOperations* deep_mode();
