// The recorder's pictures: the screen as a 320 x 240, 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>

// Writes the screen (red from byte 2, green from byte 1, blue from byte 0 of
// each 32-bit pixel) to `path`, through a temporary name beside it that is
// renamed once the file is whole.  Returns false with `error` set.
bool write_screen_png(const std::string& path, const uint8_t* pixels, int32_t pitch, std::string& error);

// "DIR/frame-000042.png"
std::string frame_png_path(const std::string& dir, uint64_t seq);
