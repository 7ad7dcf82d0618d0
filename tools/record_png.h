// The recorder's pictures as 8-bit RGB PNG files, from rows of 32-bit screen
// pixels (red in byte 2, green in byte 1, blue in byte 0) of any size: the
// 320 x 240 screen or the detail picture.
#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels, rows `pitch` bytes apart, to `path`, through
// a temporary name beside it that is renamed once the file is whole.
// Returns false with `error` set.
bool write_picture_png(const std::string& path, const uint8_t* pixels, int32_t pitch, int width, int height,
                       std::string& error);

// "DIR/frame-000042.png"
std::string frame_png_path(const std::string& dir, uint64_t seq);
