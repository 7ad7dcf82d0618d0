// The coordinates report: edges, centre and width of the current view and of
// the autopilot's target in a modal box, with the frame timer held.
#pragma once

#include <string>

#include "platform/platform.h"

// The report's text for the current and target views, their values written
// by the number type in use, held whole (on floats it can reach 745
// characters for edges near the float limit).  In deep mode a last line
// after an empty one gives the view as --at takes it: "location: RE,IM,WIDTH".
std::string coordinates_text();

// Stops the frame timer, shows the "Coordinates" box, restarts the timer and
// pauses half a second.  Runs no frame.  Called by the D key.
void show_coordinates(WindowHandle window);

// What every later report calls once its text is made, before the box opens
// (the explorer's --save-location writes the location there); null: nothing.
void after_each_report(void (*then)());
