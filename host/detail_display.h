// Detail mode of the explorer (--detail): the shown picture at K times the
// resolution in each direction, 320 K x 240 K pixels, with K the largest
// whole number for which that fits the display's real pixels, or at most the
// K of the command line.  Between frames it fits the detail picture to the
// display and tells the display to show it; the 320 x 240 buffers and the
// screen memory stay as they are without it.
#pragma once

// A requested K: the largest that fits the display, followed as it changes.
constexpr int detail_fit_display = -1;

// 0 (the default): no detail picture; detail_fit_display; or K from 1 to 16
// (1 is the 320 x 240 picture itself: no detail picture either), lowered to
// the K that fits while the display is too small for it.  Called by main
// before the window is made, and by tests.
void configure_detail(int requested_scale);
int configured_detail();

// The K for a display of width x height real pixels: the largest whole
// number for which 320 K x 240 K fits, at least 1 and at most 16.
int detail_scale_for(int width, int height);

// Makes the detail picture for the K wanted now (the display's size may have
// changed) and hands it to the display; does nothing when K stays.  A K of
// the command line that is lowered to fit, or that fits again, is told in one
// line on standard error each time the K shown changes.  When the
// memory cannot be had the picture falls back to 320 x 240 (one line on
// standard error) and that K is not tried again until another is wanted.
// Called by the start-up before its first build and by run_frame before each
// build.
void fit_detail_to_display();
