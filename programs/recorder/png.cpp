// PNG through libpng.  The file is written under "NAME.part" and renamed, so
// that a folder never holds a half-written frame under its final name; a
// name that is taken already is never replaced.
#include "programs/recorder/png.h"

#include "programs/recorder/frame_files.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct PngFailure {
    char text[256];
    int write_errno;  // errno when the error came: a failed write's (a full disk) names its cause
};

void on_png_error(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->write_errno = errno;
    std::snprintf(failure->text, sizeof failure->text, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Returns false with failure->text set.  Kept apart from anything with a
// destructor, since libpng reports errors by longjmp.  `row` holds width * 3
// bytes.
bool encode(std::FILE* file, const uint8_t* pixels, int32_t pitch, int width, int height, uint8_t* row,
            PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(failure->text, sizeof failure->text, "libpng cannot start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, png_zlib_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + intptr_t(y) * pitch;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = source[4 * x + 2];
            row[3 * x + 1] = source[4 * x + 1];
            row[3 * x + 2] = source[4 * x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string frame_png_path(const std::string& dir, uint64_t seq) { return frame_file_path(dir, seq, ".png"); }

bool write_picture_png(const std::string& path, const uint8_t* pixels, int32_t pitch, int width, int height,
                       std::string& error, const OldFrameFiles* old) {
    const std::string part = path + ".part";
    std::vector<uint8_t> row(size_t(width) * 3);
    const int fd = open_frame_part(path, error, old);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) {
            error = "cannot write " + part + ": " + std::strerror(errno);
            close(fd);
            std::remove(part.c_str());
        }
        return false;
    }
    PngFailure failure{};
    bool ok = encode(file, pixels, pitch, width, height, row.data(), &failure);
    // libpng says only "Write Error" when its write to the file fails.
    if (!ok)
        error = "cannot write " + part + ": " +
                (std::ferror(file) && failure.write_errno != 0 ? std::strerror(failure.write_errno) : failure.text);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = "cannot write " + part + ": " + std::strerror(errno);
    }
    if (!ok) {
        std::remove(part.c_str());
        return false;
    }
    return publish_frame_file(path, error, old);
}
