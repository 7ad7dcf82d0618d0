// quillmere: the explorer's entry point.  Reads the command line, opens the
// window (whose creation runs the start-up) and runs the event loop until the
// quit message; its exit code is the program's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frame_cycle.h"
#include "host/platform.h"
#include "host/platform_sdl.h"
#include "imaging/view_state.h"
#include "interaction/command_table.h"

namespace {

constexpr const char* window_title = "DirectXquillmere";

void print_help() {
    std::printf(
        "Usage: quillmere [--window] [--seed N] [--help]\n"
        "A real-time explorer of the Mandelbrot set.  An autopilot flies from one spot\n"
        "on the boundary of the set to the next; the keys and the mouse take over.\n"
        "\n"
        "Options:\n"
        "  --window   a resizable 960 x 720 window instead of full screen\n"
        "  --seed N   seed the autopilot's random search with N (0 to 4294967295)\n"
        "             at every reset, instead of the clock's seconds\n"
        "  --help     this text\n"
        "\n"
        "%s",
        command_help_text());
}

bool parse_seed(const char* text, uint32_t& seed) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xffffffffull) return false;
    seed = uint32_t(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SdlOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_help();
            return 0;
        } else if (arg == "--window") {
            options.windowed = true;
        } else if (arg == "--seed") {
            uint32_t seed = 0;
            if (i + 1 >= argc || !parse_seed(argv[i + 1], seed)) {
                std::fprintf(stderr, "quillmere: --seed needs a whole number from 0 to 4294967295\n");
                return 2;
            }
            use_fixed_seed(seed);
            ++i;
        } else {
            std::fprintf(stderr, "quillmere: unknown argument '%s' (try --help)\n", argv[i]);
            return 2;
        }
    }

    platform_sdl_configure(options);
    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        const char* why = start_up_error() ? start_up_error() : platform_error();
        std::fprintf(stderr, "quillmere: %s\n", why);
        return 1;
    }
    platform_show_window(window);
    Message message{};
    while (platform_get_message(message)) platform_dispatch_message(message);
    platform_close_window(window);
    return int(message.wparam);
}
