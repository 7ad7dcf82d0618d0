// Settings of the SDL backend that only the explorer's entry point knows.
#pragma once

struct SdlOptions {
    bool windowed = false;  // a resizable 960 x 720 window instead of full screen
    bool detail = false;    // detail mode: the window asks for the screen's real pixels
};

// Called by main before platform_create_window.
void platform_sdl_configure(const SdlOptions& options);
