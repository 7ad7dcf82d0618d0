#include "programs/recorder/frame_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

std::string frame_file_path(const std::string& dir, uint64_t seq, const char* ending) {
    char name[40];
    std::snprintf(name, sizeof name, "/frame-%06llu", static_cast<unsigned long long>(seq));
    return dir + name + ending;
}

bool note_old_frame_file(OldFrameFiles& old, const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return false;
    old[path] = FileIdentity{st.st_dev, st.st_ino};
    return true;
}

bool is_old_frame_file(const OldFrameFiles* old, const std::string& path) {
    if (!old) return false;
    const auto found = old->find(path);
    struct stat st{};
    return found != old->end() && lstat(path.c_str(), &st) == 0 && st.st_dev == found->second.device &&
           st.st_ino == found->second.inode;
}

bool remove_old_frame_files(const OldFrameFiles& old, std::string& error) {
    for (const auto& [path, identity] : old) {
        if (!is_old_frame_file(&old, path)) continue;
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

int open_frame_part(const std::string& path, std::string& error, const OldFrameFiles* old) {
    const std::string part = path + ".part";
    // O_EXCL: a part file of the same name is another run's frame in the
    // making, and stays that run's; one left by an earlier run goes.
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && is_old_frame_file(old, part) && unlink(part.c_str()) == 0)
        fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int why = errno;
        error = why == EEXIST ? part + " is there already: another run writes the same frames into that folder"
                              : "cannot write " + part + ": " + std::strerror(why);
    }
    return fd;
}

bool publish_frame_file(const std::string& path, std::string& error, const OldFrameFiles* old) {
    const std::string part = path + ".part";
    // An earlier run's frame is replaced in one step, so that the name
    // always holds a whole file.  (Another run that wrote the same frame
    // between the look and the rename would lose it to the same picture.)
    if (is_old_frame_file(old, path)) {
        if (std::rename(part.c_str(), path.c_str()) == 0) return true;
        error = "cannot rename " + part + " to " + path + ": " + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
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
    std::remove(part.c_str());
    return false;
}

namespace {

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The header of format 1.0: magic, version, a 16-bit length, and the
// description padded with spaces to a multiple of 64 bytes in all, ending
// in a line feed.
std::string npy_header(int rows, int columns) {
    std::string dict = "{'descr': '<i4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(columns) + "), }";
    const size_t fixed = 10;  // magic 6, version 2, length 2
    size_t total = fixed + dict.size() + 1;
    total = (total + 63) / 64 * 64;
    dict.append(total - fixed - dict.size() - 1, ' ');
    dict += '\n';
    const uint16_t length = uint16_t(dict.size());
    std::string header("\x93NUMPY\x01\x00", 8);
    header += char(length & 0xff);
    header += char(length >> 8);
    return header + dict;
}

}  // namespace

bool write_counts_npy(const std::string& path, const int32_t* counts, int rows, int columns, std::string& error,
                      const OldFrameFiles* old) {
    const int fd = open_frame_part(path, error, old);
    if (fd < 0) return false;
    const std::string header = npy_header(rows, columns);
    // The elements little endian whatever the machine.
    std::vector<unsigned char> body(size_t(rows) * size_t(columns) * 4);
    for (size_t k = 0; k < size_t(rows) * size_t(columns); ++k) {
        const uint32_t v = uint32_t(counts[k]);
        body[4 * k] = static_cast<unsigned char>(v);
        body[4 * k + 1] = static_cast<unsigned char>(v >> 8);
        body[4 * k + 2] = static_cast<unsigned char>(v >> 16);
        body[4 * k + 3] = static_cast<unsigned char>(v >> 24);
    }
    bool ok = write_all(fd, header.data(), header.size()) && write_all(fd, body.data(), body.size());
    int why = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        error = "cannot write " + path + ".part: " + std::strerror(why);
        std::remove((path + ".part").c_str());
        return false;
    }
    return publish_frame_file(path, error, old);
}
