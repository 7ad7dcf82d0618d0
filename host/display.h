// The display surface: a 320 x 240, 32-bit screen whose pixel memory is held
// from set-up to release and written straight by every frame.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int screen_width = 320;
constexpr int screen_height = 240;
constexpr uint32_t cooperative_flags = 0x53;  // full-screen, exclusive, reboot keys, Mode X

// Sets the display up in five steps; the first failing step shows its text in
// a "DirectDraw Error" box and ends the set-up.  Called by the start-up.
void init_display(WindowHandle window);

// Writes the low bytes of channels 0, 1, 2 of each pixel of a colour buffer
// into bytes 0, 1, 2 of the screen pixel; byte 3 is never written.
// Called by the start-up and by every frame sequence.
void present_frame(const int16_t* buffer);

// Blanks the screen (bytes 0..2 of every pixel).  Called by shut_down.
void clear_display();

// Gives the pixel memory back.  Called by shut_down.
void release_display(WindowHandle window);

// Whether the pixel memory is held now (frames write only then).
bool display_held();
