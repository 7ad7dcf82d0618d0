// quillmere-record: the explorer's own start-up, window procedure and frame
// cycle on the offscreen backend, with writers for a trace and pictures.
//
// [SECTION] the run: script inputs before each tick, --ticks as WM_DESTROY
// [SECTION] the writers: a trace line and a picture after each presented frame
// [SECTION] start: options, script and outputs are checked before the window
//
// Every fault of the command line, the script or the outputs is found before
// the window is created (so before any frame is built) and gives one line on
// standard error and exit code 2.  The trace is written under "FILE.part" and
// renamed when the run ends, and every picture likewise, so a file under its
// final name is always whole and a refused run leaves nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/frame_cycle.h"
#include "host/platform.h"
#include "host/platform_offscreen.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "tools/record_options.h"
#include "tools/record_script.h"
#include "tools/record_trace.h"
#include "tools/record_writers.h"

namespace {

constexpr const char* window_title = "DirectXquillmere";
constexpr size_t trace_buffer_bytes = size_t(1) << 20;

struct Recorder {
    RecordOptions options;
    std::vector<ScriptInput> inputs;
    size_t next_input = 0;

    std::FILE* trace = nullptr;  // null without --trace
    std::string trace_part;      // the temporary name; empty when written in place
    bool trace_owned = false;    // closed at the end (not standard output)
    char line[1024];
    char trace_buffer[trace_buffer_bytes];  // outlives the stream, even standard output

    PictureWriters pictures;
    bool wants_pictures = false;  // --png or --video
    bool pictures_failed = false; // a writer failed: its finish says why

    uint64_t seq = 0;        // presented frames so far
    std::string run_error;   // a write that failed during the run
    int run_error_code = 1;
    bool made_png_dir = false;

    bool progress = false;   // standard error is a terminal
    timespec started{}, last_progress{};
};

// --- [SECTION] the run ---------------------------------------------------------

// Before tick T: the script's inputs for T, in file order; after the last
// tick, the window's destroy message, whose shut-down is the Q key's.
void before_tick(uint64_t tick, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    if (tick > r.options.ticks) {
        offscreen_post(WM_DESTROY);
        return;
    }
    while (r.next_input < r.inputs.size() && r.inputs[r.next_input].tick <= tick) {
        const ScriptInput& in = r.inputs[r.next_input++];
        // The coordinates box is echoed on standard error: off the progress line.
        if (r.progress && in.message == WM_KEYDOWN && in.wparam == 'D') std::fputs("\r\033[K", stderr);
        offscreen_post(in.message, in.wparam, in.lparam);
    }
}

const char* cause_of(uint32_t message) {
    switch (message) {
        case WM_CREATE: return "create";
        case WM_TIMER: return "tick";
        case WM_LBUTTONDOWN: return "click";
        default: return "key";
    }
}

// --- [SECTION] the writers -----------------------------------------------------

double seconds_between(const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
}

// "tick 400 of 1000, 402 frames, 398 pictures written, about 12 s left"
void show_progress(Recorder& r, bool last) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!last && seconds_between(r.last_progress, now) < 0.2) return;
    r.last_progress = now;
    const uint64_t ticks = offscreen_ticks_delivered();
    std::fprintf(stderr, "\rquillmere-record: tick %" PRIu64 " of %" PRIu64 ", %" PRIu64 " frames", ticks,
                 r.options.ticks, r.seq);
    if (r.wants_pictures) std::fprintf(stderr, ", %" PRIu64 " pictures written", r.pictures.written());
    const double elapsed = seconds_between(r.started, now);
    if (!last && ticks > 0 && elapsed >= 1 && ticks < r.options.ticks)
        std::fprintf(stderr, ", about %.0f s left", elapsed / double(ticks) * double(r.options.ticks - ticks));
    std::fputs(last ? "\n" : "\033[K", stderr);
    std::fflush(stderr);
}

void fail_run(Recorder& r, const std::string& why) {
    if (r.run_error.empty()) r.run_error = why;
    offscreen_post(WM_DESTROY);
}

// The pictures of frame `seq`: --every and --frames choose, the writers'
// threads write.
bool wants_picture(const RecordOptions& o, uint64_t seq) {
    return seq % o.every == 0 && seq >= o.frames_from && seq <= o.frames_to;
}

void after_show(DisplayUpdate what, uint32_t message, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    if (what != DisplayUpdate::frame || !r.run_error.empty() || r.pictures_failed) return;
    const std::vector<uint8_t>& memory = offscreen_pixel_memory();
    const uint8_t* screen = memory.empty() ? nullptr : memory.data();
    if (r.trace) {
        const size_t n = format_trace_line(r.line, sizeof r.line - 1, r.seq, cause_of(message), screen,
                                           offscreen_pitch());
        r.line[n] = '\n';
        if (std::fwrite(r.line, 1, n + 1, r.trace) != n + 1)
            fail_run(r, "cannot write the trace: " + std::string(std::strerror(errno)));
    }
    if (r.wants_pictures && screen && wants_picture(r.options, r.seq) &&
        !r.pictures.put(r.seq, screen, offscreen_pitch())) {
        r.pictures_failed = true;
        offscreen_post(WM_DESTROY);
    }
    ++r.seq;
    if (r.progress) show_progress(r, false);
}

// Closes the trace and gives it its final name; false with run_error set.
bool finish_trace(Recorder& r) {
    if (!r.trace) return true;
    bool ok = std::fflush(r.trace) == 0;
    if (r.trace_owned) ok = std::fclose(r.trace) == 0 && ok;
    const int why = errno;
    if (!r.trace_part.empty()) {
        if (ok && r.run_error.empty() && std::rename(r.trace_part.c_str(), r.options.trace.c_str()) != 0)
            ok = false;
        if (!ok || !r.run_error.empty()) std::remove(r.trace_part.c_str());
    }
    r.trace = nullptr;
    if (!ok && r.run_error.empty())
        r.run_error = "cannot write the trace " + r.options.trace + ": " + std::strerror(ok ? errno : why);
    return ok;
}

// --- [SECTION] start -----------------------------------------------------------

int refuse(const std::string& why) {
    std::fprintf(stderr, "quillmere-record: %s\n", why.c_str());
    return 2;
}

bool open_trace(Recorder& r, std::string& error) {
    if (r.options.trace.empty()) return true;
    struct stat st{};
    const bool exists = stat(r.options.trace.c_str(), &st) == 0;
    if (r.options.trace == "-") {
        r.trace = stdout;
    } else if (exists && S_ISDIR(st.st_mode)) {
        error = "cannot write the trace " + r.options.trace + ": it is a folder";
        return false;
    } else {
        // A file is written beside its name and renamed when whole; a pipe,
        // a terminal (/dev/stdout) or a link is written in place.
        struct stat link{};
        if (lstat(r.options.trace.c_str(), &link) != 0 || S_ISREG(link.st_mode))
            r.trace_part = r.options.trace + ".part";
        const std::string& name = r.trace_part.empty() ? r.options.trace : r.trace_part;
        r.trace = std::fopen(name.c_str(), "wb");
        if (!r.trace) {
            error = "cannot write the trace " + r.options.trace + ": " + std::strerror(errno);
            r.trace_part.clear();
            return false;
        }
        r.trace_owned = true;
    }
    std::setvbuf(r.trace, r.trace_buffer, _IOFBF, sizeof r.trace_buffer);
    return true;
}

// The folder must be one we can write: made when missing (its parent must
// exist), and tried with a probe file.
bool check_png_dir(Recorder& r, std::string& error) {
    const std::string& dir = r.options.png_dir;
    if (dir.empty()) return true;
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0) {
        if (mkdir(dir.c_str(), 0777) != 0) {
            error = "cannot make the picture folder " + dir + ": " + std::strerror(errno);
            return false;
        }
        r.made_png_dir = true;
    } else if (!S_ISDIR(st.st_mode)) {
        error = "the picture folder " + dir + " is not a folder";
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
    error = "cannot write in the picture folder " + dir + ": " + std::strerror(why);
    if (r.made_png_dir) rmdir(dir.c_str());
    return false;
}

void discard_outputs(Recorder& r) {
    r.pictures.abandon();
    if (r.trace && r.trace_owned) std::fclose(r.trace);
    if (!r.trace_part.empty()) std::remove(r.trace_part.c_str());
    r.trace = nullptr;
    if (r.made_png_dir) rmdir(r.options.png_dir.c_str());
}

bool start_pictures(Recorder& r, std::string& error) {
    PictureSettings settings;
    settings.png_dir = r.options.png_dir;
    settings.video = r.options.video;
    settings.fps = r.options.fps;
    settings.encoders = png_encoders_for(r.options.threads);
    r.wants_pictures = !settings.png_dir.empty() || !settings.video.empty();
    return r.pictures.start(settings, error);
}

}  // namespace

int main(int argc, char** argv) {
    static Recorder r;  // its line buffer is written once per frame
    std::string error;
    switch (parse_record_options(argc, argv, r.options, error)) {
        case OptionsOutcome::help:
            std::fputs(record_usage_text(), stdout);
            return 0;
        case OptionsOutcome::fault:
            return refuse(error);
        case OptionsOutcome::run:
            break;
    }
    if (!r.options.script.empty() && !read_script(r.options.script, r.inputs, error)) return refuse(error);
    if (!open_trace(r, error)) return refuse(error);
    if (!check_png_dir(r, error) || !start_pictures(r, error)) {
        discard_outputs(r);
        return refuse(error);
    }

    if (r.options.seed_given) use_fixed_seed(r.options.seed);
    select_frame_kernel(r.options.kernel, r.options.threads);
    OffscreenConfig config;
    config.echo_message_boxes = true;
    config.keep_record = false;
    offscreen_reset(config);
    offscreen_set_tick_hook(before_tick, &r);
    offscreen_set_show_hook(after_show, &r);
    r.progress = isatty(STDERR_FILENO) != 0;
    clock_gettime(CLOCK_MONOTONIC, &r.started);
    r.last_progress = r.started;

    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        discard_outputs(r);
        const char* why = start_up_error() ? start_up_error() : platform_error();
        std::fprintf(stderr, "quillmere-record: %s\n", why);
        return 1;
    }
    platform_show_window(window);
    const int exit_code = offscreen_run_loop();
    platform_close_window(window);
    std::string why;
    if (!r.pictures.finish(why) && (r.run_error.empty() || r.pictures_failed)) {
        r.run_error = why;
        r.run_error_code = r.pictures.failure_code();
    }
    if (r.progress) show_progress(r, true);
    finish_trace(r);
    std::fflush(stdout);
    if (!r.run_error.empty()) {
        std::fprintf(stderr, "quillmere-record: %s\n", r.run_error.c_str());
        return r.run_error_code;
    }
    return exit_code;
}
