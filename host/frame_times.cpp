// The explorer's frame times: one line per frame sequence.
#include "host/frame_times.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct FrameTimes {
    std::FILE* file = nullptr;
    FrameCause cause = FrameCause::input;
    int64_t arrived = 0;
    int64_t built = 0;
    int64_t presented = 0;
};

FrameTimes times;

int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* cause_name(FrameCause cause) {
    switch (cause) {
        case FrameCause::start_up: return "start";
        case FrameCause::timer: return "timer";
        default: return "input";
    }
}

}  // namespace

bool open_frame_times(const std::string& path, std::string& error) {
    times = FrameTimes();
    times.file = std::fopen(path.c_str(), "w");
    if (!times.file) {
        error = "cannot write the frame times " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fputs("# quillmere frame times, microseconds of the monotonic clock\n"
               "# arrived built presented cause\n",
               times.file);
    std::fflush(times.file);
    return true;
}

void close_frame_times() {
    if (!times.file) return;
    std::fclose(times.file);
    times.file = nullptr;
}

void frame_times_arrived(FrameCause cause) {
    if (!times.file) return;
    times.cause = cause;
    times.arrived = now_us();
}

void frame_times_built() {
    if (!times.file) return;
    times.built = now_us();
}

void frame_times_presented() {
    if (!times.file) return;
    times.presented = now_us();
}

void frame_times_rearmed() {
    if (!times.file) return;
    std::fprintf(times.file, "%" PRId64 " %" PRId64 " %" PRId64 " %s\n", times.arrived, times.built,
                 times.presented, cause_name(times.cause));
    std::fflush(times.file);
}
