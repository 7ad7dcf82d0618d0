// The recorder's frame files: one file per written frame in a folder, named
// "frame-" and the frame's seq in six or more digits, written under
// "NAME.part" and renamed once whole, never replacing a file that is there
// (slices of one flight write into one folder at once, each its own frames).
//
// With --force a run may replace the frame files of an earlier run that it
// found in the folder at its start (OldFrameFiles), and only those, each at
// the moment its new file is whole: a run that stops leaves every frame it
// did not get to as it was.  A file of the same name made since then, by
// name and inode, is another run's and is never replaced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

// "DIR/frame-000042" and the ending, e.g. ".png".
std::string frame_file_path(const std::string& dir, uint64_t seq, const char* ending);

// Frame files (and part files) found at start, by path: device and inode.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};
using OldFrameFiles = std::map<std::string, FileIdentity>;

// Notes the file at `path` as it is now; false when it is gone.
bool note_old_frame_file(OldFrameFiles& old, const std::string& path);

// Whether `path` is still the file noted at start (not one made since).
bool is_old_frame_file(const OldFrameFiles* old, const std::string& path);

// Removes every noted file that is still the one noted (none was written
// over it); false with `error` set when one cannot be removed.
bool remove_old_frame_files(const OldFrameFiles& old, std::string& error);

// Opens "PATH.part" for writing, refusing one that exists (another run's
// frame in the making) unless it is an old one of `old`, which is removed
// first.  A descriptor, or -1 with `error` set.
int open_frame_part(const std::string& path, std::string& error, const OldFrameFiles* old = nullptr);

// Gives the whole file "PATH.part" the name PATH unless a file of that name
// is there, or over it when it is an old one of `old`; on failure `error`
// says why and the part file is removed.
bool publish_frame_file(const std::string& path, std::string& error, const OldFrameFiles* old = nullptr);

// The counts of a picture as a NumPy .npy file (format 1.0): int32, little
// endian, C order, shape (rows, columns), element [j][i] the count of column
// i of row j.  Through open_frame_part and publish_frame_file; false with
// `error` set and no file of its own left.
bool write_counts_npy(const std::string& path, const int32_t* counts, int rows, int columns, std::string& error,
                      const OldFrameFiles* old = nullptr);
