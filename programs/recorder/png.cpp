// PNG through libpng.  The file is written under "NAME.part" and renamed, so
// that a folder never holds a half-written frame under its final name; a
// name that is taken already is never replaced.
#include "programs/recorder/png.h"

#include <fcntl.h>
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
};

void on_png_error(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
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

std::string frame_png_path(const std::string& dir, uint64_t seq) {
    char name[40];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(seq));
    return dir + name;
}

namespace {

// Gives the whole file at `part` the name `path`, unless a file of that name
// is there: another run that writes into the same folder must not lose its
// frame, nor this run its own, to a silent replacement.
bool name_without_replacing(const std::string& part, const std::string& path, std::string& error) {
    if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    int why = errno;
    // A file system without the no-replace rename (NFS, some FUSE ones):
    // a hard link fails in the same way when the name is taken.
    if (why == EINVAL || why == ENOSYS || why == ENOTSUP) {
        if (link(part.c_str(), path.c_str()) == 0) {
            std::remove(part.c_str());
            return true;
        }
        why = errno;
        // Nor hard links (FAT, some shares): the plain rename is all there is.
        if (why == EPERM || why == ENOTSUP || why == ENOSYS) {
            if (std::rename(part.c_str(), path.c_str()) == 0) return true;
            why = errno;
        }
    }
    error = why == EEXIST ? path + " appeared while this run wrote it: another run writes the same frames into "
                                   "that folder"
                          : "cannot rename " + part + " to " + path + ": " + std::strerror(why);
    return false;
}

}  // namespace

bool write_picture_png(const std::string& path, const uint8_t* pixels, int32_t pitch, int width, int height,
                       std::string& error) {
    const std::string part = path + ".part";
    std::vector<uint8_t> row(size_t(width) * 3);
    // O_EXCL: a part file of the same name is another run's frame in the
    // making, and stays that run's.
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int why = errno;
        error = why == EEXIST ? part + " is there already: another run writes the same frames into that folder"
                              : "cannot write " + part + ": " + std::strerror(why);
        if (fd >= 0) {
            close(fd);
            std::remove(part.c_str());
        }
        return false;
    }
    PngFailure failure{};
    bool ok = encode(file, pixels, pitch, width, height, row.data(), &failure);
    if (!ok) error = "cannot write " + part + ": " + failure.text;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = "cannot write " + part + ": " + std::strerror(errno);
    }
    if (ok) ok = name_without_replacing(part, path, error);
    if (!ok) std::remove(part.c_str());
    return ok;
}
