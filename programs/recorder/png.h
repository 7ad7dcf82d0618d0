// The recorder's pictures as 8-bit RGB PNG files, from rows of 32-bit screen
// pixels (red in byte 2, green in byte 1, blue in byte 0) of any size: the
// 320 x 240 screen or the detail picture.
#pragma once

#include <cstdint>
#include <string>

#include "programs/recorder/frame_files.h"

// The compression, chosen for speed with the file size in view: zlib level 2
// and no row filter.  The pictures are bands of flat colour, where a filter
// only adds noise: over a 1,000-tick flight this is five times faster than
// libpng's defaults (level 6, a filter chosen per row) and a fifth smaller.
constexpr int png_zlib_level = 2;

// Writes the picture to `path`, through "PATH.part" beside it, renamed once
// the file is whole.  A file under either name is left as it is and fails the
// write: it is another run's (slices of one flight write into one folder at
// once, each its own frames), unless it is an earlier run's one of `old`
// (frame_files.h), which the new file replaces.  Safe to call from several
// threads at once.  Returns false with `error` set, and leaves no file of
// its own.
bool write_picture_png(const std::string& path, const uint8_t* pixels, int32_t pitch, int width, int height,
                       std::string& error, const OldFrameFiles* old = nullptr);

// "DIR/frame-000042.png"
std::string frame_png_path(const std::string& dir, uint64_t seq);
