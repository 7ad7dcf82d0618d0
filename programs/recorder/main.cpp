// quillmere-record: the explorer's own start-up, window procedure and frame
// cycle on the offscreen backend, with writers for a trace and pictures.
//
// [SECTION] the run: script inputs before each tick, --ticks as WM_DESTROY
// [SECTION] the writers: a trace line and a picture after each presented frame
// [SECTION] start: options, script and outputs are checked before the window
//
// Every fault of the command line, the script or the outputs that can be
// seen before the window is created (so before any frame is built) gives
// one line on standard error and exit code 2.  The trace is written under
// "FILE.part", a line as each frame is presented, and renamed when the run
// ends; every picture is written under its own part name and renamed when
// whole.  So a file under its final name is always whole, a refused run
// leaves nothing behind, and a killed one leaves the trace's part file with
// the line of every frame it finished.
//
// An output that fails once the frames come stops the run at that frame:
// one line on standard error and exit code 3, whatever signal follows; the
// trace is renamed with the lines of every frame flown.
//
// SIGINT and SIGTERM only raise a flag: the frame being built is finished and
// written, the run stops there, the trace is renamed, and the exit code is
// 128 plus the signal's number.  While the script is read (a FIFO may wait
// for its writer for ever) nothing is made yet, and a signal ends the run at
// once, with the same exit code.
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/deep_autopilot.h"
#include "autopilot/route.h"
#include "flight/player.h"
#include "flight/script.h"
#include "host/deep_mode.h"
#include "host/frame_cycle.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/coordinates.h"
#include "interaction/number_type.h"
#include "platform/offscreen.h"
#include "platform/platform.h"
#include "programs/recorder/frame_files.h"
#include "programs/recorder/options.h"
#include "programs/recorder/progress.h"
#include "programs/recorder/writers.h"

namespace {

// The exit code of a run stopped by an output that could not be written,
// once the flight is under way (before it, a refusal gives 2).
constexpr int output_failed_exit = 3;

// SIGINT or SIGTERM, once caught; 0 before.
volatile std::sig_atomic_t stop_signal = 0;

// While the script is read nothing is made yet, and the read may wait for
// ever (a FIFO without a writer): a signal then ends the run at once with
// its line, made before the read began.
volatile std::sig_atomic_t reading_script = 0;
std::string stopped_reading[2];  // the lines for SIGINT and SIGTERM

void on_stop_signal(int number) {
    if (reading_script) {
        const std::string& line = stopped_reading[number == SIGINT ? 0 : 1];
        (void)!write(STDERR_FILENO, line.data(), line.size());
        _exit(128 + number);
    }
    stop_signal = number;
}

// The trace, written a line at a time as each frame is presented: a run
// that dies keeps the line of every frame it finished, and a reader never
// sees a line cut in half, even on standard output.
struct TraceSink {
    int fd = -1;                 // -1 without --trace
    bool owned = false;          // closed at the end
    bool regular = false;        // a file, which a failed write is cut back in
    std::string part;            // the temporary name; empty when written in place
    std::string name;            // " FILE" or " to standard output", as messages say it
    off_t whole = 0;             // bytes of the whole lines written
    std::string line;            // the line on its way, with its line feed
};

// A folder of frame files: the pictures of --png, the counts of --counts.
struct FrameFolder {
    std::string dir;
    std::string ending;  // of its frame files: ".png", ".npy"
    const char* what;    // "picture folder", "counts folder"
    bool made = false;   // this run made it
    OldFrameFiles old;   // with --force: the frame files in this run's way, replaced as it writes them
};

struct Recorder {
    RecordOptions options;
    Script script;
    FlightPlayer player;  // stop: a signal was seen; frames after it are not written

    TraceSink trace;

    PictureWriters pictures;
    bool wants_pictures = false;  // --png or --video
    bool pictures_failed = false; // a writer failed: its finish says why

    std::string run_error;   // a write that failed during the run
    int run_error_code = output_failed_exit;
    FrameFolder pngs{"", ".png", "picture folder", false, {}};
    FrameFolder counts{"", ".npy", "counts folder", false, {}};
    std::vector<int32_t> count_values;  // one frame's counts on their way to a file
    uint64_t pictures_put = 0;  // frames handed to the writers

    bool progress = false;   // standard error is a terminal, and no --quiet
    // Standard output is a terminal too: what the explorer prints there (the
    // stall report) is held to the frame's end, and the progress line taken
    // off before it, so that the two never share a line.
    bool hold_output = false;
    timespec started{}, last_progress{};
    // The frames presented by each line shown in the last seconds, with its
    // time since the start: the rate is that of this window.
    std::deque<std::pair<double, uint64_t>> recent;
    // The width's text, and when and at what cost it was last made.
    std::string width;
    double width_made_at = 0, width_cost = 0;
};

// The line and its line feed, in one write however the system splits it.
// A write that fails (a full disk, a file past its size limit) leaves the
// file as it was before the line: a file is cut back to its whole lines.
bool write_trace_line(TraceSink& t, const char* text, size_t length) {
    t.line.assign(text, length);
    t.line += '\n';
    size_t done = 0;
    while (done < t.line.size()) {
        const ssize_t n = write(t.fd, t.line.data() + done, t.line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : ENOSPC;
            if (done > 0 && t.regular && ftruncate(t.fd, t.whole) == 0) lseek(t.fd, t.whole, SEEK_SET);
            errno = why;
            return false;
        }
        done += size_t(n);
    }
    t.whole += off_t(done);
    return true;
}

// --- [SECTION] the run ---------------------------------------------------------

// The flight player feeds the script's inputs before their ticks; after the
// last tick (or a signal) the flight ends with the window's destroy message,
// whose shut-down is the Q key's.
void end_flight(void*) { offscreen_post(WM_DESTROY); }

void delivering(const ScriptInput& in, void* context) {
    const Recorder& r = *static_cast<const Recorder*>(context);
    // The coordinates box is echoed on standard error: off the progress line.
    if (r.progress && in.message == WM_KEYDOWN && in.wparam == 'D') std::fputs("\r\033[K", stderr);
}

// --- [SECTION] the writers -----------------------------------------------------

double seconds_between(const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
}

// The seconds of frames that the rate on the progress line is taken over.
constexpr double rate_window = 10;

// The current view's width: the float view's as a 32-bit float, or as the
// number type in use writes it (the deep view's, far below any double).
std::string current_width_text(const Recorder& r) {
    if (r.options.deep) {
        ViewTexts current, target;
        number_type().coordinate_texts(current, target);
        return current.width;
    }
    char text[32];
    const ViewRect& v = view.current_view;
    std::snprintf(text, sizeof text, "%.9g", double(float(double(v.x_max) - double(v.x_min))));
    return text;
}

// The terminal's width in columns, 0 when it does not say.
int terminal_columns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

// One line written over itself at most five times a second: the ticks, the
// frames and their rate over the last seconds (over the whole run on the
// last line), the pictures written, the view's width and the time left at
// the run's pace so far.  The last line ends with a line feed.
void show_progress(Recorder& r, bool last) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!last && seconds_between(r.last_progress, now) < 0.2) return;
    r.last_progress = now;
    const double elapsed = seconds_between(r.started, now);
    ProgressFigures f;
    f.tick = offscreen_ticks_delivered();
    f.ticks = r.options.ticks;
    // A flight to a place without --ticks ends where it lands: no length, no time left.
    f.length_known = !(r.options.to_given && r.options.ticks == max_flight_ticks);
    f.frames = r.player.frames;
    f.pictures = r.wants_pictures;
    f.written = r.wants_pictures ? r.pictures.written() : 0;
    // The deep view's texts take longer the deeper it is (a second at a
    // million digits): they are made again only when the time since the
    // last ones is a hundred times what those took.
    if (r.player.frames > 0 && (last || r.width.empty() || elapsed - r.width_made_at >= 100 * r.width_cost)) {
        r.width = current_width_text(r);
        timespec made{};
        clock_gettime(CLOCK_MONOTONIC, &made);
        r.width_made_at = elapsed;
        r.width_cost = seconds_between(now, made);
    }
    f.width = r.width;
    while (r.recent.size() > 1 && elapsed - r.recent.front().first > rate_window) r.recent.pop_front();
    const double since = last || r.recent.empty() ? 0 : r.recent.front().first;
    const uint64_t frames_since = last || r.recent.empty() ? 0 : r.recent.front().second;
    if (elapsed - since > 0) f.frames_per_second = double(f.frames - frames_since) / (elapsed - since);
    r.recent.emplace_back(elapsed, f.frames);
    if (!last && f.length_known && f.tick > 0 && elapsed >= 1 && f.tick < f.ticks)
        f.seconds_left = elapsed / double(f.tick) * double(f.ticks - f.tick);
    std::fprintf(stderr, "\r%s\033[K%s", progress_text(f, terminal_columns()).c_str(), last ? "\n" : "");
    std::fflush(stderr);
}

void fail_run(Recorder& r, const std::string& why) {
    if (r.run_error.empty()) r.run_error = why;
    offscreen_post(WM_DESTROY);
}

// The pictures of frame `seq`: --every and --frames choose, the writers'
// threads write.
// "A-B", the range of --frames as the user wrote it.
std::string frame_range(const RecordOptions& o) {
    return std::to_string(o.frames_from) + "-" + std::to_string(o.frames_to);
}

bool wants_picture(const RecordOptions& o, uint64_t seq) {
    return seq % o.every == 0 && seq >= o.frames_from && seq <= o.frames_to;
}

// Before frame `r.player.frames` is built: its detail picture is made only when
// the frame's picture is written.  So a slice, or a run with --every, pays
// the fine pictures of its own frames only, and the 320 x 240 flight of the
// rest; the trace, made of the 320 x 240 frame, is the same.
void hold_detail_unless_wanted(const Recorder& r) {
    const bool wanted = r.wants_pictures || !r.counts.dir.empty();
    detail.on_hold = wanted && wants_picture(r.options, r.player.frames) ? 0 : 1;
}

// A slice with no trace to write has nothing to do after its last frame.
bool past_the_last_output(const Recorder& r) {
    return r.options.frames_given && r.options.trace.empty() && r.player.frames > r.options.frames_to;
}

// The part of the 320 x 240 image a --size picture of K = 1 shows: its
// centred W x H window; the whole image without --size.
struct ImageWindow {
    int left = 0, top = 0, width = image_columns, height = image_rows;
};

ImageWindow image_window(const RecordOptions& o) {
    ImageWindow w;
    if (o.size_width == 0) return w;
    w.width = o.size_width;
    w.height = o.size_height;
    w.left = (image_columns - w.width) / 2;
    w.top = (image_rows - w.height) / 2;
    return w;
}

// Keeps the window's values of `values`, a columns-wide picture, row 0 at
// the top.
template <typename T>
void keep_window(std::vector<T>& values, int columns, const ImageWindow& w) {
    size_t at = 0;
    for (int row = w.top; row < w.top + w.height; ++row)
        for (int i = w.left; i < w.left + w.width; ++i) values[at++] = values[size_t(row) * size_t(columns) + size_t(i)];
    values.resize(at);
}

// The counts of the image frame `seq` shows, as a .npy file in the counts
// folder: the detail picture's when there is one, else the 320 x 240 image's
// (the Julia image's when the screen shows it), as the buffers hold them;
// in deep mode the Mandelbrot image's raw counts, before their folding.
// A --size picture of K = 1 keeps the image's window.
void write_counts(Recorder& r, uint64_t seq) {
    const bool fine = detail.scale > 1;
    const bool julia = shown_buffer() == view.julia_rgb;
    int columns = fine ? detail.width : view.image_width;
    int rows = fine ? detail.height : view.image_height;
    // Deep mode's Mandelbrot counts are the raw ones, of any size.
    if (!(r.options.deep && !julia && deep_raw_counts_top_down(fine, r.count_values, columns, rows))) {
        const int16_t* counts = fine ? detail.counts : julia ? view.julia_counts : view.frame_counts;
        r.count_values.assign(counts, counts + size_t(rows) * size_t(columns));
    }
    if (!fine && r.options.size_width > 0) {
        const ImageWindow w = image_window(r.options);
        keep_window(r.count_values, columns, w);
        columns = w.width;
        rows = w.height;
    }
    std::string error;
    if (!write_counts_npy(frame_file_path(r.counts.dir, seq, ".npy"), r.count_values.data(), rows, columns, error,
                          &r.counts.old))
        fail_run(r, error);
}

// The writers of one presented frame: its trace line, its picture, its counts.
void write_frame(Recorder& r, uint32_t message, uintptr_t wparam) {
    const std::vector<uint8_t>& memory = offscreen_pixel_memory();
    const uint8_t* screen = memory.empty() ? nullptr : memory.data();
    const bool traced = r.trace.fd >= 0;
    const uint64_t seq = player_frame(r.player, message, wparam, screen, offscreen_pitch(), traced);
    bool trace_written = true;
    if (traced && r.options.deep) {
        // The usual keys, then the deep object inside the same braces.
        std::string line(r.player.line, r.player.line_length > 0 ? r.player.line_length - 1 : 0);
        line += "," + deep_trace_object() + "}";
        trace_written = write_trace_line(r.trace, line.data(), line.size());
    } else if (traced) {
        trace_written = write_trace_line(r.trace, r.player.line, r.player.line_length);
    }
    if (!trace_written) {
        const int why = errno;
        fail_run(r, "cannot write the trace" + r.trace.name + ": " + std::strerror(why));
        return;
    }
    if (r.wants_pictures && screen && wants_picture(r.options, seq)) {
        // The detail picture when there is one, else the screen as it
        // stands (its window, for a --size picture of K = 1).
        const bool fine = detail.scale > 1;
        const ImageWindow w = image_window(r.options);
        const int32_t pitch = fine ? 4 * detail.width : offscreen_pitch();
        const uint8_t* pixels = fine ? reinterpret_cast<const uint8_t*>(detail.pixels)
                                     : screen + ptrdiff_t(w.top) * pitch + 4 * w.left;
        if (!r.pictures.put(seq, pixels, pitch, fine ? detail.width : w.width, fine ? detail.height : w.height)) {
            r.pictures_failed = true;
            offscreen_post(WM_DESTROY);
            return;
        }
        ++r.pictures_put;
    }
    if (!r.counts.dir.empty() && screen && wants_picture(r.options, seq)) write_counts(r, seq);
}

void after_show(DisplayUpdate what, uint32_t message, uintptr_t wparam, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    if (what != DisplayUpdate::frame || !r.run_error.empty() || r.pictures_failed || r.player.stop) return;
    write_frame(r, message, wparam);
    // A picture writer that failed meanwhile stops the run at this frame,
    // whichever frame it was writing.
    if (!r.pictures_failed && r.pictures.failed()) {
        r.pictures_failed = true;
        offscreen_post(WM_DESTROY);
    }
    hold_detail_unless_wanted(r);
    if (r.hold_output && __fpending(stdout) > 0) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stdout);
        r.last_progress = {};  // the line again at once, below the text
    }
    if (r.progress) show_progress(r, false);
    // A flight to a place ends once it has shown the place.
    if (past_the_last_output(r) || route_finished()) {
        r.player.stop = true;
        offscreen_post(WM_DESTROY);
    }
    // A signal during this frame: it is written, and it is the last one.
    if (stop_signal != 0) {
        r.player.stop = true;
        offscreen_post(WM_DESTROY);
    }
}

// Closes the trace and gives it its final name: also after a failure or a
// signal, since it holds a whole line for every frame flown up to there.
// False with run_error set when that fails.
bool finish_trace(Recorder& r) {
    TraceSink& t = r.trace;
    if (t.fd < 0) return true;
    bool ok = true;
    int why = 0;
    if (t.owned && close(t.fd) != 0) {
        ok = false;
        why = errno;
    }
    if (!t.part.empty()) {
        if (ok && std::rename(t.part.c_str(), r.options.trace.c_str()) != 0) {
            ok = false;
            why = errno;
        }
        if (!ok) std::remove(t.part.c_str());
    }
    t.fd = -1;
    if (!ok && r.run_error.empty()) r.run_error = "cannot write the trace" + t.name + ": " + std::strerror(why);
    return ok;
}

// --- [SECTION] start -----------------------------------------------------------

// Every line on standard error shows the user's bytes escaped.
void say(const std::string& line) { std::fprintf(stderr, "quillmere-record: %s\n", printable_text(line).c_str()); }

int refuse(const std::string& why) {
    say(why);
    return 2;
}

bool open_trace(Recorder& r, std::string& error) {
    TraceSink& t = r.trace;
    if (r.options.trace.empty()) return true;
    t.name = r.options.trace == "-" ? " to standard output" : " " + r.options.trace;
    struct stat st{};
    const bool exists = stat(r.options.trace.c_str(), &st) == 0;
    if (r.options.trace == "-") {
        // Standard output becomes the trace's alone: what the explorer prints
        // there itself (the stall report) goes to standard error instead.
        std::fflush(stdout);
        t.fd = dup(STDOUT_FILENO);
        if (t.fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            error = "cannot write the trace to standard output: " + std::string(std::strerror(errno));
            return false;
        }
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        t.owned = true;
    } else if (exists && S_ISDIR(st.st_mode)) {
        error = "cannot write the trace " + r.options.trace + ": it is a folder";
        return false;
    } else {
        // A file is written beside its name and renamed when whole; a pipe,
        // a terminal (/dev/stdout) or a link is written in place.
        struct stat link{};
        if (lstat(r.options.trace.c_str(), &link) != 0 || S_ISREG(link.st_mode)) t.part = r.options.trace + ".part";
        const std::string& name = t.part.empty() ? r.options.trace : t.part;
        t.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (t.fd < 0) {
            error = "cannot write the trace " + r.options.trace + ": " + std::strerror(errno);
            t.part.clear();
            return false;
        }
        t.owned = true;
    }
    struct stat opened{};
    if (fstat(t.fd, &opened) == 0) {
        t.regular = S_ISREG(opened.st_mode);
        // A reader of the pipe that goes away (`| head`) fails the next
        // write with EPIPE, an output failure like any other, instead of
        // killing the run with its part files left behind.
        if (S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) std::signal(SIGPIPE, SIG_IGN);
    }
    return true;
}

// "frame-" and digits, then the ending (".png", ".npy") or the ending and
// ".part": a frame file of a run.  Sets `seq` to the number, or to
// UINT64_MAX when it has too many digits to be one.
bool is_frame_file(const char* name, const std::string& ending, uint64_t& seq) {
    if (std::strncmp(name, "frame-", 6) != 0 || !std::isdigit(static_cast<unsigned char>(name[6]))) return false;
    const char* rest = name + 6;
    const std::string digits(rest, std::strspn(rest, "0123456789"));
    rest += digits.size();
    if (rest != ending && rest != ending + ".part") return false;
    if (!parse_whole_number(digits.c_str(), UINT64_MAX - 1, seq)) seq = UINT64_MAX;
    return true;
}

// Whether a frame file already in the folder is in this run's way.  A whole
// run's frames would mix with any other frame file; a slice (--frames)
// writes only the frames of its range, and --every thins them, so the
// files of other slices in the same folder are never in its way.
bool in_the_way(const RecordOptions& o, uint64_t seq) {
    if (!o.frames_given) return true;
    return seq != UINT64_MAX && wants_picture(o, seq);
}

// The frame files in the folder that are in this run's way, sorted; false
// with `error` when the folder cannot be read.
bool frame_files_in_the_way(const RecordOptions& o, const FrameFolder& f, std::vector<std::string>& names,
                            std::string& error) {
    DIR* d = opendir(f.dir.c_str());
    if (!d) {
        error = "cannot read the " + std::string(f.what) + " " + f.dir + ": " + std::strerror(errno);
        return false;
    }
    uint64_t seq = 0;
    while (const dirent* entry = readdir(d))
        if (is_frame_file(entry->d_name, f.ending, seq) && in_the_way(o, seq)) names.emplace_back(entry->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

// Frames of an earlier run would mix with this run's, or be replaced by
// them: refused, or with --force noted, to be replaced one by one as this
// run writes its own (nothing is removed before then).  A slice touches
// only the files of its own frames.
bool note_old_frames(const RecordOptions& o, FrameFolder& f, std::string& error) {
    const std::string& dir = f.dir;
    std::vector<std::string> names;
    if (!frame_files_in_the_way(o, f, names, error)) return false;
    if (names.empty()) return true;
    if (!o.force) {
        const std::string every = o.every > 1 ? " (every " + std::to_string(o.every) + ")" : "";
        const std::string slice = o.frames_given ? " of frames " + frame_range(o) + every : "";
        error = "the " + std::string(f.what) + " " + dir + " already holds " + std::to_string(names.size()) +
                (names.size() == 1 ? " frame file" : " frame files") + slice +
                " (" + names.front() +
                (names.size() == 1 ? ")" : " to " + names.back() + ")") +
                "; --force replaces them, or name another folder";
        return false;
    }
    for (const std::string& name : names) note_old_frame_file(f.old, dir + "/" + name);
    return true;
}

// A whole run with --force that reached the flight's end leaves only its
// own frames: the earlier run's that it did not write over (past its last
// frame, or between those --every keeps) go now.  A slice, a failed run and
// a stopped one leave them.
bool remove_unreplaced_frames(Recorder& r, std::string& error) {
    if (r.options.frames_given) return true;
    return remove_old_frame_files(r.pngs.old, error) && remove_old_frame_files(r.counts.old, error);
}

// The folder must be one we can write: made when missing (its parent must
// exist), tried with a probe file, and free of an earlier run's frames.
bool check_frame_folder(const RecordOptions& o, FrameFolder& f, std::string& error) {
    const std::string& dir = f.dir;
    if (dir.empty()) return true;
    const std::string what = f.what;
    struct stat st{};
    // Slices started at the same moment make the folder together: the one
    // that comes second finds it made.
    if (mkdir(dir.c_str(), 0777) == 0) {
        f.made = true;
    } else if (errno != EEXIST || stat(dir.c_str(), &st) != 0) {
        error = "cannot make the " + what + " " + dir + ": " + std::strerror(errno);
        return false;
    } else if (!S_ISDIR(st.st_mode)) {
        error = "the " + what + " " + dir + " is not a folder";
        return false;
    } else if (!note_old_frames(o, f, error)) {
        return false;
    }
    const std::string probe = dir + "/.quillmere-record-" + std::to_string(getpid());
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    const int why = errno;
    if (file) {
        std::fclose(file);
        std::remove(probe.c_str());
        return true;
    }
    error = "cannot write in the " + what + " " + dir + ": " + std::strerror(why);
    if (f.made) rmdir(dir.c_str());
    f.made = false;
    return false;
}

void discard_outputs(Recorder& r) {
    r.pictures.abandon();
    if (r.trace.fd >= 0 && r.trace.owned) close(r.trace.fd);
    if (!r.trace.part.empty()) std::remove(r.trace.part.c_str());
    r.trace.fd = -1;
    for (FrameFolder* f : {&r.pngs, &r.counts})
        if (f->made) rmdir(f->dir.c_str());
}

// A --size picture is the detail picture's window at K (above 1), or the
// 320 x 240 image's window at K = 1; the memory for it is had now, or the
// run is refused.
bool set_window_of_size(const RecordOptions& o, std::string& error) {
    if (o.scale < 2 || set_detail_window(o.scale, o.size_width, o.size_height)) return true;
    error = "--size " + std::to_string(o.size_width) + "x" + std::to_string(o.size_height) +
            ": not enough memory for the picture's samples (" +
            std::to_string((size_t(o.size_width) * size_t(o.size_height) * 6) >> 20) + " MiB)";
    return false;
}

bool start_pictures(Recorder& r, std::string& error) {
    PictureSettings settings;
    settings.png_dir = r.options.png_dir;
    settings.video = r.options.video;
    settings.fps = r.options.fps;
    settings.crf = r.options.crf;
    const bool sized = r.options.size_width > 0;
    settings.width = sized ? r.options.size_width : image_columns * std::max(1, r.options.scale);
    settings.height = sized ? r.options.size_height : image_rows * std::max(1, r.options.scale);
    settings.encoders = png_encoders_for(r.options.threads);
    settings.old_pngs = &r.pngs.old;
    r.wants_pictures = !settings.png_dir.empty() || !settings.video.empty();
    return r.pictures.start(settings, error);
}

// The most frames a flight can present: the two of the start-up, one a
// tick, and one for each input delivered before the last tick; a Q key ends
// the flight before the frame of its tick.
struct FlightReach {
    uint64_t ticks = 0, inputs = 0;
    uint64_t frames() const { return 2 + ticks + inputs; }
};

FlightReach flight_reach(const Recorder& r) {
    FlightReach reach;
    reach.ticks = r.options.ticks;
    for (const ScriptInput& in : r.script.inputs) {
        if (in.tick > reach.ticks) break;
        if (in.message == WM_KEYDOWN && in.wparam == 'Q') {
            reach.ticks = in.tick - 1;
            break;
        }
        ++reach.inputs;
    }
    return reach;
}

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// --frames that no frame of the flight can reach would leave an empty
// folder or a video without a frame: refused before the run.
bool check_frames_reach(const Recorder& r, std::string& error) {
    const RecordOptions& o = r.options;
    if (!o.frames_given) return true;
    const std::string range = "--frames " + frame_range(o);
    // How far past FROM the first seq lies that --every keeps.
    const uint64_t late = o.frames_from % o.every == 0 ? 0 : o.every - o.frames_from % o.every;
    if (late > o.frames_to - o.frames_from) {
        error = range + " holds no frame that --every " + std::to_string(o.every) + " writes";
        return false;
    }
    const FlightReach reach = flight_reach(r);
    if (o.frames_from + late < reach.frames()) return true;
    error = range + " lies past the flight's end: " + counted(reach.ticks, "tick", "ticks") +
            (reach.inputs > 0 ? " and " + counted(reach.inputs, "input", "inputs") : std::string()) +
            " give at most " + counted(reach.frames(), "frame", "frames") + ", seq 0 to " +
            std::to_string(reach.frames() - 1);
    return false;
}

void warn(const std::string& what) { say("warning: " + what); }

// --save-location: the view's location into its file and onto the explorer's
// standard output (standard error with --trace -), at every D and at the end.
std::string location_path;

bool save_location(std::string& error) {
    std::string line;
    if (!save_location_now(location_path, line, error)) return false;
    std::printf("%s\n", line.c_str());
    return true;
}

// The run whose D keys save it: a location that cannot be written stops it
// there, as any output that fails once the frames came.
Recorder* location_run = nullptr;

void save_location_at_report() {
    std::string error;
    if (!save_location(error)) fail_run(*location_run, error);
}

// Runs that do less than they seem to: one line each on standard error.
void warn_of_idle_parts(const Recorder& r) {
    const RecordOptions& o = r.options;
    if (o.trace.empty() && o.png_dir.empty() && o.video.empty() && o.counts_dir.empty())
        warn("none of --trace, --png, --video, --counts is given: the flight is flown and nothing is written");
    uint64_t late = 0;
    const ScriptInput* first_late = nullptr;
    for (const ScriptInput& in : r.script.inputs) {
        if (in.tick <= o.ticks) continue;
        if (!first_late) first_late = &in;
        ++late;
    }
    if (late > 0)
        warn(std::to_string(late) + (late == 1 ? " input" : " inputs") + " of " + o.script + " (from line " +
             std::to_string(first_late->line) + ", tick " + std::to_string(first_late->tick) +
             ") come after the last tick, " + std::to_string(o.ticks) + ", and are never delivered" +
             (o.ticks_given ? "" : " (--ticks sets the length)"));
}

// The script, or a signal while it is read (exit 130 or 143).
bool read_script_or_stop(Recorder& r, std::string& error) {
    for (const int number : {SIGINT, SIGTERM})
        stopped_reading[number == SIGINT ? 0 : 1] =
            "quillmere-record: stopped by " + std::string(number == SIGINT ? "SIGINT" : "SIGTERM") +
            " while reading the script " + printable_text(r.options.script) + "; nothing is written\n";
    reading_script = 1;
    if (stop_signal != 0) on_stop_signal(stop_signal);  // one that came just before
    const bool ok = read_script(r.options.script, r.script, error);
    reading_script = 0;
    return ok;
}

void catch_stop_signals() {
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    static Recorder r;  // its line buffer is written once per frame
    std::string error;
    switch (parse_record_options(argc, argv, r.options, error)) {
        case OptionsOutcome::help:
            std::fputs(record_usage_text(), stdout);
            return 0;
        case OptionsOutcome::version:
            std::printf("quillmere-record %s\n", QUILLMERE_VERSION);
            return 0;
        case OptionsOutcome::fault:
            return refuse(error);
        case OptionsOutcome::run:
            break;
    }
    // From here a signal leaves no temporary file behind: it is seen after
    // the first frame at the latest.
    catch_stop_signals();
    if (!r.options.script.empty() && !read_script_or_stop(r, error)) return refuse(error);
    std::string overridden;
    if (!take_script_settings(r.options, r.script, error, overridden)) return refuse(error);
    if (!overridden.empty()) warn(overridden);
    if (!check_frames_reach(r, error)) return refuse(error);
    if (!open_trace(r, error)) return refuse(error);
    // The trace is the same with or without it: it records the 320 x 240
    // frame.  Short of memory, it stays at 1, and the pictures with it.
    if (r.options.size_width > 0) {
        if (!set_window_of_size(r.options, error)) return refuse(error);
    } else if (r.options.scale > 1) {
        r.options.scale = set_detail_scale(r.options.scale);
    }
    r.pngs.dir = r.options.png_dir;
    r.counts.dir = r.options.counts_dir;
    if (!check_frame_folder(r.options, r.pngs, error) || !check_frame_folder(r.options, r.counts, error) ||
        !start_pictures(r, error)) {
        discard_outputs(r);
        return refuse(error);
    }
    warn_of_idle_parts(r);
    hold_detail_unless_wanted(r);

    if (r.options.seed_given) use_fixed_seed(r.options.seed);
    if (r.options.view_given) start_up_at(r.options.view);
    if (r.options.at_given) start_up_at(location_float_view(r.options.at));
    select_frame_kernel(r.options.kernel, r.options.threads);
    if (r.options.deep && !enter_deep_mode(r.options.deep_limit, error)) {
        discard_outputs(r);
        say(error);
        return 1;
    }
    if (r.options.deep && r.options.at_given) {
        if (!start_deep_at(r.options.at, error)) {
            discard_outputs(r);
            return refuse(error);
        }
        start_up_settles_with(settle_at_deep_start);
    }
    if (!r.options.at.remark.empty()) warn(r.options.at.remark);
    if (!r.options.save_location.empty()) {
        location_path = r.options.save_location;
        location_run = &r;
        after_each_report(save_location_at_report);
    }
    if (r.options.to_given) {
        const bool out = r.options.to_home;
        const Location& to = out ? r.options.at : r.options.to;
        if (r.options.deep ? !deep_route_to(to.re, to.im, to.width, to.height, to.pass_limit, out, error)
                           : !float_route_to(to.re, to.im, to.width, to.height, out)) {
            if (error.empty()) error = "the place's width and height must be above 0";
            discard_outputs(r);
            return refuse("--to: " + error);
        }
    }
    OffscreenConfig config;
    config.echo_message_boxes = true;
    config.keep_record = false;
    offscreen_reset(config);
    r.player.inputs = r.script.inputs;
    r.player.length = r.options.ticks;
    r.player.post = offscreen_post;
    r.player.end = end_flight;
    r.player.delivering = delivering;
    r.player.context = &r;
    offscreen_set_tick_hook(player_before_tick, &r.player);
    offscreen_set_show_hook(after_show, &r);
    r.progress = !r.options.quiet && isatty(STDERR_FILENO) != 0;
    if (r.progress && isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        r.hold_output = std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16) == 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &r.started);
    r.last_progress = r.started;

    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        discard_outputs(r);
        const char* why = start_up_error() ? start_up_error() : platform_error();
        say(why);
        return 1;
    }
    platform_show_window(window);
    const int exit_code = offscreen_run_loop();
    platform_close_window(window);
    // A range that the flight did not reach after all (keys that made no
    // frame, say) leaves no empty video and no empty folder that we made.
    if (r.options.frames_given && r.wants_pictures && r.pictures_put == 0 && r.run_error.empty() &&
        stop_signal == 0) {
        discard_outputs(r);
        r.run_error = "no frame of the flight lies in --frames " + frame_range(r.options) + ": it ended after " +
                      counted(r.player.frames, "frame", "frames") + "; nothing is written";
        r.run_error_code = 2;
    }
    std::string why;
    if (!r.pictures.finish(why) && (r.run_error.empty() || r.pictures_failed)) {
        r.run_error = why;
        r.run_error_code = output_failed_exit;
    }
    if (r.progress) show_progress(r, true);
    if (!location_path.empty() && r.run_error.empty() && !save_location(why)) {
        r.run_error = why;
        r.run_error_code = output_failed_exit;
    }
    if (r.options.deep) std::fputs(deep_search_summary().c_str(), stderr);
    finish_trace(r);
    if (r.run_error.empty() && stop_signal == 0 && !remove_unreplaced_frames(r, why)) r.run_error = why;
    std::fflush(stdout);
    if (!r.run_error.empty()) {
        say(r.run_error);
        return r.run_error_code;
    }
    // A signal that came with the last frame stops a run all the same: a
    // shell loop around the recorder ends on Ctrl-C.
    if (stop_signal != 0) {
        const int number = stop_signal;
        std::fprintf(stderr,
                     "quillmere-record: stopped by %s at tick %" PRIu64 " of %" PRIu64 ", after frame %" PRIu64
                     "; everything up to it is written\n",
                     number == SIGINT ? "SIGINT" : "SIGTERM", offscreen_ticks_delivered(), r.options.ticks,
                     r.player.frames - 1);
        return 128 + number;
    }
    return exit_code;
}
