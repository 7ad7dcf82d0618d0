// quillmere: the explorer's entry point.  Reads the command line, opens the
// window (whose creation runs the start-up) and runs the event loop until the
// quit message; its exit code is the program's.
//
// [SECTION] help and options: --help text, the detail scale, the seed, the recorder's path
// [SECTION] main: options, deep mode, the window and the message loop
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "flight/flight_log.h"
#include "flight/location.h"
#include "flight/script.h"
#include "host/deep_mode.h"
#include "host/detail_display.h"
#include "host/frame_cycle.h"
#include "host/frame_times.h"
#include "imaging/view_state.h"
#include "interaction/command_table.h"
#include "interaction/coordinates.h"
#include "platform/platform.h"
#include "platform/sdl.h"

namespace {

// --- [SECTION] help and options ------------------------------------------------

void print_help() {
    std::printf(
        "Usage: quillmere [--window] [--detail [K]] [--seed N] [--view X_MIN,X_MAX,Y_MIN,Y_MAX]\n"
        "                 [--at RE,IM,WIDTH[,PASSES]|FILE] [--save-location FILE]\n"
        "                 [--save-flight FILE] [--frame-times FILE]\n"
        "                 [--deep [--deep-limit WIDTH]] [--version] [--help]\n"
        "A real-time explorer of the Mandelbrot set.  An autopilot flies from one spot\n"
        "on the boundary of the set to the next; the keys and the mouse take over.\n"
        "\n"
        "Options:\n"
        "  --window   a resizable 960 x 720 window instead of full screen\n"
        "  --detail [K]\n"
        "             the picture at K times the resolution, 320K x 240K pixels: K is\n"
        "             the largest whole number that fits the screen's real pixels\n"
        "             (followed when the window changes size), or given (1 to 16; 1 is\n"
        "             the usual 320 x 240 picture): while the screen is too small for\n"
        "             it, the largest K that fits, with a line on standard error each\n"
        "             time the K shown changes.  Each frame costs about K x K times\n"
        "             the work (K = 4: 16 times) and the picture about 10 x K x K x 76,800\n"
        "             bytes of memory (K = 4: 12 MB); the frame period (120 ms after\n"
        "             each frame) grows by the longer build and present.  The flight,\n"
        "             the autopilot and the keys are the same as without it\n"
        "  --seed N   seed the autopilot's random search with N (0 to 4294967295)\n"
        "             at every reset, instead of the clock's seconds\n"
        "  --view X_MIN,X_MAX,Y_MIN,Y_MAX\n"
        "             start at this view of the plane (real axis X_MIN to X_MAX,\n"
        "             imaginary axis Y_MIN to Y_MAX) with the autopilot off: both\n"
        "             start-up frames show it; Space or A switches the autopilot on, Esc\n"
        "             goes home.  Four decimal numbers with commas between and no\n"
        "             spaces, each rounded to the nearest 32-bit float, finite, with\n"
        "             X_MIN below X_MAX and Y_MIN below Y_MAX; a saved flight records it\n"
        "  --at RE,IM,WIDTH[,PASSES]  or  --at FILE\n"
        "             open this location with the autopilot off, from the first frame:\n"
        "             the centre RE + IM i (decimals of any length: up to 4,000\n"
        "             characters, each from -10 to 10) and the plane WIDTH across the\n"
        "             picture (above 0, from 1e-1000000 to 10; the height is 3/4 of\n"
        "             it), no spaces.  Deep mode when a pixel (WIDTH / 320) is finer\n"
        "             than the 32-bit floats at the view's edges, or with --deep;\n"
        "             PASSES is then the pass limit (1 to 1000000; else 1024 + 64 for\n"
        "             each decade of WIDTH below 1).  FILE: a location saved by\n"
        "             --save-location (the same frame again), a XaoS position file\n"
        "             (its view and maxiter) or a Kalles Fraktaler .kfr location (Re,\n"
        "             Im, Zoom, Iterations).  A saved flight records it\n"
        "  --save-location FILE\n"
        "             at every D and at the end (Q), write the view's location to FILE\n"
        "             (whole: a temporary file renamed over it), every digit of it and\n"
        "             in deep mode the frame's pass limit and reference orbit, so that\n"
        "             --at FILE opens the same frame; and print it on standard output\n"
        "  --save-flight FILE\n"
        "             write every key and click, with the tick it came before, to FILE,\n"
        "             and as its last line the flight's length so far, kept current at\n"
        "             every tick (a file left by a crash replays to its last tick and\n"
        "             key); the file's first line is the recorder's command that flies\n"
        "             it again into pictures, frame for frame, from any folder (it\n"
        "             names FILE and the pictures' folder by absolute paths; the seed is\n"
        "             taken from the clock once, unless --seed gives it)\n"
        "  --frame-times FILE\n"
        "             write one line per frame to FILE: when its timer tick (or key, or\n"
        "             click) arrived, when its picture was built and when the present\n"
        "             ended, in microseconds of the monotonic clock; the frame period is\n"
        "             the step from one tick to the next\n"
        "  --deep     deep mode: the views held in MPFR and floatexp, precise enough\n"
        "             for any zoom, so the autopilot dives far past the floats (to\n"
        "             1e-100 within about 8,500 frames); the keys, the colours, the\n"
        "             marker, Julia mode (of the centre rounded to double, over the\n"
        "             whole set) and --detail work as without it.  A failed search\n"
        "             backs out and there is no random back-out; the pass limit\n"
        "             grows with depth (1024 + twice the frame's least count when a\n"
        "             target is chosen) and counts fold into 1..256 (256 the limit,\n"
        "             else 1 + (count - least) mod 255).  D shows the centre with\n"
        "             the digits the view needs and the width in e-notation.  Deep\n"
        "             frames cost far more than float frames (see the README)\n"
        "  --deep-limit WIDTH\n"
        "             with --deep: the width below which the autopilot goes home,\n"
        "             from 1e-1000000 to 1 (1e-10000; 1e-1000000 for an --at location\n"
        "             narrower than 1e-10000); a saved flight records it\n"
        "  --version  the program's name and version\n"
        "  --help     this text\n"
        "\n"
        "%s",
        command_help_text());
}

// K of --detail: a whole number from 1 to 16.
bool parse_detail_scale(const char* text, int& scale) {
    uint64_t value = 0;
    if (!parse_whole_number(text, 16, value) || value < 1) return false;
    scale = int(value);
    return true;
}

// Whether a word after --detail is meant as its K (the explorer takes no
// other plain words).
bool is_option(const char* text) { return text[0] == '-' && text[1] != '\0'; }

bool parse_seed(const char* text, uint32_t& seed) {
    uint64_t value = 0;
    if (!parse_whole_number(text, 0xffffffffull, value)) return false;
    seed = uint32_t(value);
    return true;
}

// The recorder for the saved flight's replay command: the one beside this
// program (installed in one folder, or built into tools/ of the build
// folder), else the name alone.
std::string recorder_beside_explorer() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "quillmere-record";
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    for (const char* candidate : {"quillmere-record", "tools/quillmere-record"}) {
        const std::string path = dir + candidate;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "quillmere-record";
}

// One line on standard error, the user's bytes in it escaped.
void say(const std::string& line) { std::fprintf(stderr, "quillmere: %s\n", printable_text(line).c_str()); }

// --save-location's file.
const char* location_path = nullptr;

// The view's location into its file, and on standard output; a line on
// standard error when it cannot be.
void save_location() {
    std::string line, error;
    if (!save_location_now(location_path, line, error)) {
        say(error);
        return;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

// --- [SECTION] main ------------------------------------------------------------

int main(int argc, char** argv) {
    SdlOptions options;
    bool seed_given = false;
    uint32_t seed = 0;
    const char* flight_path = nullptr;
    const char* frame_times_path = nullptr;
    int detail_scale = 0;
    bool view_given = false;
    ViewRect start_view = home_view;
    bool at_given = false;
    Location start_location;
    bool deep = false;
    const char* deep_limit = nullptr;
    std::vector<std::string> seen;  // the options so far: each is given once
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (std::find(seen.begin(), seen.end(), arg) != seen.end()) {
            say(arg + " is given twice; give it once");
            return 2;
        }
        seen.push_back(arg);
        if (arg == "--help" || arg == "-h") {
            print_help();
            return 0;
        } else if (arg == "--version") {
            std::printf("quillmere %s\n", QUILLMERE_VERSION);
            return 0;
        } else if (arg == "--window") {
            options.windowed = true;
        } else if (arg == "--detail") {
            detail_scale = detail_fit_display;
            if (i + 1 < argc && !is_option(argv[i + 1])) {
                if (!parse_detail_scale(argv[i + 1], detail_scale)) {
                    say("--detail takes a whole number from 1 to 16, not '" + std::string(argv[i + 1]) + "'");
                    return 2;
                }
                ++i;
            }
        } else if (arg == "--seed") {
            if (i + 1 >= argc || !parse_seed(argv[i + 1], seed)) {
                say("--seed needs a whole number from 0 to 4294967295");
                return 2;
            }
            seed_given = true;
            ++i;
        } else if (arg == "--view") {
            std::string why = "the view X_MIN,X_MAX,Y_MIN,Y_MAX is missing";
            if (i + 1 >= argc || !parse_view(argv[i + 1], start_view, why)) {
                say("--view: " + why);
                return 2;
            }
            view_given = true;
            ++i;
        } else if (arg == "--at") {
            std::string why = "a location RE,IM,WIDTH or a file is missing";
            if (i + 1 >= argc || !parse_location(argv[i + 1], start_location, why)) {
                say("--at: " + why);
                return 2;
            }
            at_given = true;
            ++i;
        } else if (arg == "--save-location") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                say("--save-location needs a file name");
                return 2;
            }
            location_path = argv[++i];
        } else if (arg == "--deep") {
            deep = true;
        } else if (arg == "--deep-limit") {
            std::string why = "a width such as 1e-300";
            if (i + 1 >= argc || !check_deep_limit(argv[i + 1], why)) {
                say("--deep-limit needs " + why);
                return 2;
            }
            deep_limit = argv[++i];
        } else if (arg == "--save-flight") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                say("--save-flight needs a file name");
                return 2;
            }
            flight_path = argv[++i];
        } else if (arg == "--frame-times") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                say("--frame-times needs a file name");
                return 2;
            }
            frame_times_path = argv[++i];
        } else {
            say("unknown argument '" + arg + "' (try --help)");
            return 2;
        }
    }

    if (at_given && view_given) {
        say("--at and --view both give the start; give one");
        return 2;
    }
    if (at_given && location_needs_deep(start_location)) deep = true;
    if (deep_limit && !deep) {
        say("--deep-limit goes with --deep (it is the deep autopilot's limit)");
        return 2;
    }
    // A saved flight replays only with the seed of every reset: one is taken
    // from the clock now and kept for the whole run.
    if (flight_path && !seed_given) {
        seed = uint32_t(std::time(nullptr));
        seed_given = true;
    }
    if (seed_given) use_fixed_seed(seed);
    FlightLog flight;
    std::string error;
    if (flight_path && !open_flight_log(flight, flight_path, seed, error, recorder_beside_explorer())) {
        say(error);
        return 2;
    }
    if (view_given) {
        start_up_at(start_view);
        log_flight_view(flight, start_view);
    }
    if (at_given) {
        if (!start_location.remark.empty()) say("warning: " + start_location.remark);
        start_up_at(location_float_view(start_location));
        log_flight_at(flight, start_location);
    }
    const std::string limit = deep_limit    ? std::string(deep_limit)
                              : at_given    ? default_deep_limit_for(start_location)
                                            : std::string(default_deep_limit);
    if (deep) {
        if (!enter_deep_mode(limit, error)) {
            say(error);
            close_flight_log(flight);
            return 1;
        }
        log_flight_deep(flight, limit);
        if (at_given) {
            if (!start_deep_at(start_location, error)) {
                say(error);
                close_flight_log(flight);
                return 2;
            }
            start_up_settles_with(settle_at_deep_start);
        }
    }
    if (location_path) after_each_report(save_location);
    if (frame_times_path && !open_frame_times(frame_times_path, error)) {
        say(error);
        close_flight_log(flight);
        return 2;
    }

    options.detail = detail_scale != 0;
    configure_detail(detail_scale);
    platform_sdl_configure(options);
    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        const char* why = start_up_error() ? start_up_error() : platform_error();
        say(why);
        close_flight_log(flight);
        close_frame_times();
        return 1;
    }
    platform_show_window(window);
    Message message{};
    while (platform_get_message(message)) {
        log_flight_message(flight, message);
        platform_dispatch_message(message);
    }
    if (location_path) save_location();
    close_flight_log(flight);
    close_frame_times();
    platform_close_window(window);
    return int(message.wparam);
}
