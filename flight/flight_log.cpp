// The explorer's flight log.
#include "flight/flight_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "flight/script.h"

namespace {

// The file name as a shell word, so that the comment's command can be pasted.
std::string shell_word(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:=@", c))) plain = false;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Where the heading's command puts the pictures: beside the file, named
// after it ("flights/a.txt" gives "flights/a-frames").
std::string frames_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    const size_t end = dot != std::string::npos && dot > start ? dot : path.size();
    return path.substr(0, end) + "-frames";
}

// The file's path as every folder names it, for the heading's command: a
// relative path is taken from the current folder, its folder by the real
// path (without . and ..), its own name as given.  An absolute path stays as
// it is.
std::string path_from_anywhere(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty() || path[0] == '/') return path;
    std::error_code error;
    const fs::path whole = fs::absolute(path, error);
    if (error) return path;
    const fs::path folder = fs::canonical(whole.parent_path(), error);
    if (error) return whole.string();
    return (folder / whole.filename()).string();
}

// The whole text at `offset` (or, written in order, at the end); false when
// the system refuses it.
bool write_text(FlightLog& log, const std::string& text, off_t offset) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = log.in_place ? pwrite(log.fd, text.data() + done, text.size() - done, offset + off_t(done))
                                       : write(log.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The last line while the flight runs: its length so far.  It only grows,
// so each one covers the one before.
std::string length_line(const FlightLog& log) { return "ticks " + std::to_string(flight_length(log)) + "\n"; }

// A line before the "ticks" line, and the "ticks" line after it, at once.
void write_line(FlightLog& log, const std::string& line) {
    if (log.keep_lines) log.lines.push_back(line);
    if (log.fd < 0) return;
    write_text(log, line + "\n" + (log.in_place ? length_line(log) : std::string()), log.end_of_inputs);
    log.end_of_inputs += off_t(line.size() + 1);
}

}  // namespace

std::string flight_line(uint64_t tick, const Message& message) {
    const std::string at = std::to_string(tick);
    switch (message.message) {
        case WM_KEYDOWN:
            return at + " key " + script_key_text(message.wparam);
        case WM_LBUTTONDOWN: {
            const uint32_t bits = uint32_t(message.lparam);
            return at + " click " + std::to_string(bits & 0xffffu) + " " + std::to_string(bits >> 16);
        }
        case WM_RBUTTONDOWN:
            return at + " rclick";
        case WM_MOUSEWHEEL:
            return at + (step_of(message.wparam) > 0 ? " wheel up" : " wheel down");
        case WM_DRAG:
            return at + " drag " + std::to_string(step_of(message.wparam)) + " " +
                   std::to_string(step_of(uintptr_t(message.lparam)));
        case WM_PINCH:
            return at + (step_of(message.wparam) > 0 ? " spread" : " pinch");
        case WM_DESTROY:
            // Its shut-down is the Q key's; as Q the replay ends at the same point.
            return at + " key Q  # the window was closed";
        default:
            return std::string();
    }
}

bool open_flight_log(FlightLog& log, const std::string& path, uint32_t seed, std::string& error,
                     const std::string& recorder) {
    log = FlightLog();
    log.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log.fd < 0) {
        error = "cannot write the flight " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    log.in_place = fstat(log.fd, &st) == 0 && S_ISREG(st.st_mode);
    log.path = path;
    log.seed = seed;
    write_line(log, flight_heading(seed, path_from_anywhere(path), recorder));
    return true;
}

std::string flight_heading(uint32_t seed, const std::string& path, const std::string& recorder) {
    return "# quillmere flight, seed " + std::to_string(seed) + "; replay: " + shell_word(recorder) + " --seed " +
           std::to_string(seed) + " --script " + shell_word(path) + " --png " + shell_word(frames_folder(path));
}

void log_flight_view(FlightLog& log, ViewRect start) { write_line(log, "view " + view_text(start)); }

void log_flight_at(FlightLog& log, const Location& start) { write_line(log, "at " + location_words_text(start)); }

void log_flight_deep(FlightLog& log, const std::string& limit) { write_line(log, "deep " + limit); }

void log_flight_message(FlightLog& log, const Message& message) {
    if (message.message == WM_TIMER) {
        ++log.ticks;
        if (log.fd >= 0 && log.in_place) write_text(log, length_line(log), log.end_of_inputs);
        return;
    }
    const std::string line = flight_line(log.ticks + 1, message);
    if (line.empty()) return;
    log.last_input_tick = log.ticks + 1;
    write_line(log, line);
}

uint64_t flight_length(const FlightLog& log) {
    const uint64_t length = log.last_input_tick > log.ticks ? log.last_input_tick : log.ticks;
    return length > 0 ? length : 1;
}

std::string flight_ending(const FlightLog& log) {
    const std::string length = std::to_string(flight_length(log));
    std::string text = "# ran " + std::to_string(log.ticks) + " ticks";
    if (log.last_input_tick > log.ticks) text += "; the inputs after the last come before tick " + length;
    return text + "\nticks " + length;
}

void close_flight_log(FlightLog& log) {
    if (log.fd < 0) return;
    // The inputs after the last tick (the Q key at least) come before the
    // next one: the flight's length takes that tick in, and the Q key ends
    // the replay before it runs.  The ending is longer than the "ticks"
    // line it covers.
    write_text(log, flight_ending(log) + "\n", log.end_of_inputs);
    close(log.fd);
    log.fd = -1;
}
