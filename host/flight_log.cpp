// The explorer's flight log.
#include "host/flight_log.h"

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstring>

namespace {

// The key names of the script; other codes are written as numbers.
std::string key_text(uintptr_t code) {
    switch (code) {
        case VK_ESCAPE: return "Esc";
        case VK_SPACE: return "Space";
        case VK_LEFT: return "Left";
        case VK_UP: return "Up";
        case VK_RIGHT: return "Right";
        case VK_DOWN: return "Down";
        default: break;
    }
    if (code >= 'A' && code <= 'Z') return std::string(1, char(code));
    return std::to_string(code);
}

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

void write_line(FlightLog& log, const std::string& line) {
    if (!log.file) return;
    std::fputs(line.c_str(), log.file);
    std::fputc('\n', log.file);
    std::fflush(log.file);
}

}  // namespace

std::string flight_line(uint64_t tick, const Message& message) {
    const std::string at = std::to_string(tick);
    switch (message.message) {
        case WM_KEYDOWN:
            return at + " key " + key_text(message.wparam);
        case WM_LBUTTONDOWN: {
            const uint32_t bits = uint32_t(message.lparam);
            return at + " click " + std::to_string(bits & 0xffffu) + " " + std::to_string(bits >> 16);
        }
        case WM_RBUTTONDOWN:
            return at + " rclick";
        case WM_DESTROY:
            // Its shut-down is the Q key's; as Q the replay ends at the same point.
            return at + " key Q  # the window was closed";
        default:
            return std::string();
    }
}

bool open_flight_log(FlightLog& log, const std::string& path, uint32_t seed, std::string& error) {
    log = FlightLog();
    log.file = std::fopen(path.c_str(), "w");
    if (!log.file) {
        error = "cannot write the flight " + path + ": " + std::strerror(errno);
        return false;
    }
    log.path = path;
    log.seed = seed;
    write_line(log, "# quillmere flight, seed " + std::to_string(seed) + "; replay: quillmere-record --seed " +
                        std::to_string(seed) + " --script " + shell_word(path));
    return true;
}

void log_flight_message(FlightLog& log, const Message& message) {
    if (message.message == WM_TIMER) {
        ++log.ticks;
        return;
    }
    const std::string line = flight_line(log.ticks + 1, message);
    if (!line.empty()) write_line(log, line);
}

void close_flight_log(FlightLog& log) {
    if (!log.file) return;
    // The inputs after the last tick are delivered only with --ticks above it.
    write_line(log, "# ran " + std::to_string(log.ticks) + " ticks; all of it: quillmere-record --seed " +
                        std::to_string(log.seed) + " --ticks " + std::to_string(log.ticks + 1) + " --script " +
                        shell_word(log.path));
    std::fclose(log.file);
    log.file = nullptr;
}
