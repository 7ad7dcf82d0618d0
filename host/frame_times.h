// The explorer's frame times (--frame-times): for every frame sequence, when
// the message that ran it arrived, when its pictures were built and when the
// present ended, in microseconds of the monotonic clock.  The frame period
// is the distance from one timer tick to the next; the frame's own time is
// from its tick to its present.  A line is written after the timer is armed
// again, so the writing lengthens neither.
#pragma once

#include <string>

// What ran a frame sequence.
enum class FrameCause { start_up, timer, input };

// Creates the file and writes its heading.  Called by main before the window
// is made; without it every call below does nothing.
bool open_frame_times(const std::string& path, std::string& error);
// Called by main when the loop has ended.
void close_frame_times();

// The frame cycle's marks, in the order of a sequence: the message that may
// run it arrived (called by the window procedure as it takes the message),
// the pictures are built, the present is on the screen, and the timer is
// armed again (which writes the line).
void frame_times_arrived(FrameCause cause);
void frame_times_built();
void frame_times_presented();
void frame_times_rearmed();
