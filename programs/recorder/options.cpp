// The recorder's command line parser.
//
// [SECTION] help: record_usage_text, the --help text
// [SECTION] options: parse_record_options: every option and its checks
// [SECTION] script settings: take_script_settings: a script's view, deep and tick lines against the options
// [SECTION] locations: --at, and the start location's deep mode
#include "programs/recorder/options.h"

#include "flight/script.h"
#include "host/deep_mode.h"
#include "imaging/detail_picture.h"
#include "programs/recorder/video.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool parse_at_option(const char* text, RecordOptions& options, std::string& error);
bool check_start(RecordOptions& options, std::string& error);
void take_start_location(RecordOptions& options, const Location& at);

constexpr int max_threads = 1024;
const std::string ticks_range_text = "a whole number from 0 to " + std::to_string(max_flight_ticks);
const std::string every_range_text = "a whole number from 1 to " + std::to_string(max_flight_ticks);

const char* const deep_limit_alone = "--deep-limit goes with --deep (it is the deep autopilot's limit)";

// The value after an option, or null when there is none.
const char* value_of(int argc, const char* const* argv, int& i) { return i + 1 < argc ? argv[++i] : nullptr; }

bool whole(const char* text, uint64_t low, uint64_t high, uint64_t& value) {
    return parse_whole_number(text, high, value) && value >= low;
}

std::string needs(const std::string& option, const std::string& what, const char* text) {
    return option + " needs " + what + (text ? std::string(", not '") + text + "'" : std::string());
}

// "FROM-TO": two whole numbers, FROM <= TO.
bool parse_frame_range(const char* text, uint64_t& from, uint64_t& to) {
    const std::string range = text;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = range.substr(0, dash), b = range.substr(dash + 1);
    return parse_whole_number(a.c_str(), UINT64_MAX, from) && parse_whole_number(b.c_str(), UINT64_MAX, to) &&
           from <= to;
}

// --size: "WIDTHxHEIGHT", two whole numbers without signs or spaces.
bool parse_size(const char* text, uint64_t& width, uint64_t& height) {
    const std::string size = text;
    const size_t x = size.find('x');
    if (x == std::string::npos) return false;
    const std::string a = size.substr(0, x), b = size.substr(x + 1);
    return parse_whole_number(a.c_str(), UINT64_MAX, width) && parse_whole_number(b.c_str(), UINT64_MAX, height);
}

std::string size_text(const RecordOptions& o) {
    return std::to_string(o.size_width) + "x" + std::to_string(o.size_height);
}

// --size against --scale and the video: false with `error`.
bool check_size(RecordOptions& o, std::string& error) {
    if (o.size_width == 0) return true;
    const int least = size_scale(o.size_width, o.size_height);
    if (!o.scale_given) {
        o.scale = least;
    } else if (o.scale < least) {
        error = "--size " + size_text(o) + " does not fit in the " + std::to_string(image_columns * o.scale) + " x " +
                std::to_string(image_rows * o.scale) + " picture of --scale " + std::to_string(o.scale) +
                (least <= detail_scale_max ? ": give --scale " + std::to_string(least) + " or more, or leave --scale out"
                                           : ": leave --scale out (the picture is then taken at K = " +
                                                 std::to_string(least) + ")");
        return false;
    }
    if (!o.video.empty() && video_is_h264(o.video) && (o.size_width % 2 != 0 || o.size_height % 2 != 0)) {
        error = "--size " + size_text(o) + ": an H.264 video (" + o.video +
                ") needs an even width and height, as yuv420p does";
        return false;
    }
    return true;
}

}  // namespace

int size_scale(int width, int height) {
    const int across = (width + image_columns - 1) / image_columns;
    const int down = (height + image_rows - 1) / image_rows;
    return std::max(1, std::max(across, down));
}

// --- [SECTION] help ------------------------------------------------------------

const char* record_usage_text() {
    return "Usage: quillmere-record [--seed N] [--ticks N] [--view X_MIN,X_MAX,Y_MIN,Y_MAX]\n"
           "                        [--at RE,IM,WIDTH[,PASSES]|FILE] [--save-location FILE]\n"
           "                        [--script FILE] [--trace FILE] [--png DIR [--force]]\n"
           "                        [--video FILE [--fps N] [--crf N]] [--counts DIR]\n"
           "                        [--every K] [--frames FROM-TO] [--scale K] [--size WxH]\n"
           "                        [--kernel scalar|fast] [--threads N] [--quiet]\n"
           "                        [--deep [--deep-limit WIDTH]] [--to RE,IM,WIDTH[,PASSES]]\n"
           "                        [--version] [--help]\n"
           "Flies the explorer headless, on virtual time, as fast as the frames are built.\n"
           "\n"
           "  --seed N      every reset seeds the autopilot's search with N (0 to 4294967295);\n"
           "                default: the clock's seconds\n"
           "  --ticks N     stop after N timer ticks, then shut down as the Q key does;\n"
           "                default: the script's 'ticks N' line, else 600\n"
           "  --view X_MIN,X_MAX,Y_MIN,Y_MAX\n"
           "                start at this view with the autopilot off (as the explorer's\n"
           "                --view and the page's view link): both start-up frames, seq 0\n"
           "                and 1, show it; four decimal numbers with commas between, each\n"
           "                rounded to the nearest 32-bit float, finite, with X_MIN below\n"
           "                X_MAX and Y_MIN below Y_MAX; default: the script's 'view' line,\n"
           "                else home with the autopilot on\n"
           "  --at RE,IM,WIDTH[,PASSES] or --at FILE\n"
           "                start at this location with the autopilot off, as the explorer's\n"
           "                --at: the centre RE + IM i (decimals of any length, up to 4,000\n"
           "                characters, -10 to 10), the plane WIDTH of the 320 columns (above\n"
           "                0, from 1e-1000000 to 10; the height is 3/4 of it), PASSES the\n"
           "                deep pass limit (1 to 1000000; else 1024 + 64 a decade below 1);\n"
           "                deep mode when a pixel is finer than the 32-bit floats at the\n"
           "                view's edges.  FILE: a location saved by quillmere\n"
           "                --save-location (it reopens the same frame), a XaoS position\n"
           "                file (its view and maxiter) or a Kalles Fraktaler .kfr (Re, Im,\n"
           "                Zoom, Iterations); default: the script's 'at' line\n"
           "  --save-location FILE\n"
           "                as the explorer's: the view's location written to FILE at every\n"
           "                D and at the end, every digit of it (in deep mode with the\n"
           "                frame's pass limit and reference orbit: --at FILE gives the same\n"
           "                frame again), and printed as the explorer prints it\n"
           "  --script FILE inputs between ticks, one a line (TICK from 1, never decreasing):\n"
           "                  TICK key CODE|Esc|Space|Left|Up|Right|Down|A-Z\n"
           "                           |Plus|Minus|Add|Subtract   (+ and -: 187 189 107 109)\n"
           "                  TICK click X Y      (column 0-319, row 0-239 from the top; a tap)\n"
           "                  TICK rclick\n"
           "                  TICK wheel up|down  one notch: zoom in or out, as Z or X\n"
           "                  TICK drag DX DY     middle button or two fingers: the pointer\n"
           "                                      moved DX columns right, DY rows down\n"
           "                                      (-32767 to 32767); the view follows it\n"
           "                  TICK spread|pinch   one step of two fingers: as Z or X\n"
           "                  ticks N             the flight's length, as --ticks N\n"
           "                  view X_MIN,X_MAX,Y_MIN,Y_MAX\n"
           "                                      the start view, as --view\n"
           "                  to RE,IM,WIDTH[,PASSES]|home\n"
           "                                      fly to this place, as --to (--to wins)\n"
           "                  at RE,IM,WIDTH[,PASSES] [KEY VALUE ...]\n"
           "                                      the start location, as --at\n"
           "                  deep LIMIT          deep mode with this limit, as --deep\n"
           "                                      --deep-limit LIMIT (--deep-limit wins)\n"
           "                a file saved by quillmere --save-flight is such a script; it\n"
           "                holds at most 16 MiB (a longer file, pipe or device is refused\n"
           "                after one byte more), and a FIFO waiting for its writer ends\n"
           "                on SIGINT or SIGTERM\n"
           "  --trace FILE  one JSON line per presented frame; '-' is standard output\n"
           "                (then the explorer's own printed text goes to standard error)\n"
           "  --png DIR     presented frames as DIR/frame-000000.png, numbered by seq\n"
           "                (for a video: ffmpeg -pattern_type glob -i 'DIR/frame-*.png')\n"
           "  --force       a --png or --counts folder that holds frame files of an earlier\n"
           "                run is refused; with --force each is replaced when its new file\n"
           "                is whole, and a whole run that reaches the flight's end removes\n"
           "                those it did not write (a slice, --frames, touches only its own\n"
           "                frames; a run that fails or is stopped leaves the rest as they\n"
           "                were)\n"
           "  --counts DIR  the escape counts of the presented frames (those --every and\n"
           "                --frames choose) as DIR/frame-000000.npy: NumPy int32, shape\n"
           "                (rows, columns) of the image shown (the Julia image in Julia\n"
           "                mode, as 8 x its passes), at 320K x 240K with --scale K, H x W\n"
           "                with --size WxH; row 0 is the picture's top, so element [r][i]\n"
           "                is the plane point (x_min + i dx, y_min + (rows - 1 - r) dy),\n"
           "                dx and dy the trace's pixel_dx and pixel_dy divided by K; with\n"
           "                --size, element [r][i] is element [top + r][left + i] of the\n"
           "                --scale K counts\n"
           "  --video FILE  presented frames into a video through ffmpeg, which must be on\n"
           "                the PATH; the ending names the format (.mp4, .mkv, .webm, ...)\n"
           "  --fps N       the video's frames per second (25)\n"
           "  --crf N       the quality of an H.264 video (.mp4, .mov, .m4v, .mkv) on\n"
           "                ffmpeg's CRF scale, 0 (lossless) to 51; 18, the default, looks\n"
           "                the same as the pictures to the eye, 23 is ffmpeg's own default\n"
           "  --every K     with --png or --video, only every K-th presented frame (1); the\n"
           "                PNG names keep their seq, and the other frames cost only the\n"
           "                320 x 240 flight\n"
           "  --frames FROM-TO\n"
           "                pictures only for presented frames whose seq lies in FROM..TO,\n"
           "                for slices of a flight rendered apart (the PNG files of the\n"
           "                slices are those of one whole run); the other frames cost only\n"
           "                the 320 x 240 flight, and without --trace the run ends after\n"
           "                frame TO.  Slices may write into one --png folder, at once:\n"
           "                a slice is refused only by frame files of its own range.  A\n"
           "                range past the flight's end is refused\n"
           "  --scale K     pictures at 320K x 240K, K from 1 to 16: the picture computed at K\n"
           "                samples per pixel in each direction (about K x K times the work);\n"
           "                the trace is the same at every K (1)\n"
           "  --size WxH    pictures (PNG, video, counts) of W x H pixels, each from 16 to\n"
           "                7680, such as 1920x1080, 3840x2160 or 1366x768: the centred\n"
           "                W x H window of the 320K x 240K picture, K the smallest whole\n"
           "                number with 320K >= W and 240K >= H (1920x1080: K = 6, the\n"
           "                view's full width and its middle 180 of 240 rows), or the K of\n"
           "                --scale K, which must be as large; left = (320K - W) / 2 and\n"
           "                top = (240K - H) / 2, rounded down.  So each pixel is a sample\n"
           "                of the --scale K picture, bit for bit, and only the window's\n"
           "                samples are computed.  In Julia mode the window of the Julia\n"
           "                image's picture; the marker covers its pixels' K x K blocks.  An\n"
           "                H.264 video needs an even W and H.  The trace is unchanged\n"
           "  --kernel K    the pixel loops: scalar or fast (fast)\n"
           "  --threads N   threads of the fast loops, and half as many PNG encoders (at\n"
           "                most 8); 0 is every core (0)\n"
           "  --deep        deep mode: the views held in MPFR (centre) and floatexp (spans),\n"
           "                precise enough for any zoom; the autopilot dives (a failed\n"
           "                search backs out, there is no random back-out) until the view\n"
           "                is narrower than --deep-limit, then goes home; the pass limit\n"
           "                grows with depth (1024 + twice the frame's least count when a\n"
           "                target is chosen) and counts are folded into 1..256 (256 the\n"
           "                limit, else 1 + (count - least) mod 255); each trace line gains\n"
           "                \"deep\":{x_min, y_min, pixel_dx, pixel_dy as exact decimals,\n"
           "                pass_limit, precision_bits, escape_test, least_count,\n"
           "                decision}: pixel (i, j) is (x_min + i pixel_dx, y_min + j\n"
           "                pixel_dy), j from the bottom, exactly.  A script's 'deep LIMIT'\n"
           "                line (quillmere --deep --save-flight writes it) asks for it too.\n"
           "                At the end, the searches and failed searches by width go to\n"
           "                standard error, one line for each band of ten decades\n"
           "  --deep-limit WIDTH\n"
           "                the width below which the deep autopilot goes home, a decimal\n"
           "                from 1e-1000000 to 1 (1e-10000), compared with the ends on its\n"
           "                digits: 1.0000000000000001 lies past 1\n"
           "  --to RE,IM,WIDTH[,PASSES]|home\n"
           "                fly from home to the place centred on RE + IM i, WIDTH wide\n"
           "                (the picture's 320 columns; 240 rows are 3/4 of it), and end\n"
           "                there (deep mode where the width asks for it, as --deep\n"
           "                does): the autopilot's glide toward targets 1,\n"
           "                0.1, 0.01, ... wide centred on the place (while wider than\n"
           "                twice WIDTH), then the place itself; on arriving the view\n"
           "                lands on the place exactly and the flight ends 4 frames later\n"
           "                (--ticks still caps it, and no length is set otherwise).\n"
           "                PASSES is the place's pass limit.  A location file (one\n"
           "                without a comma, or with a '/') is read too.  A script's 'to\n"
           "                RE,IM,WIDTH[,PASSES]' line does the same (--to wins); neither\n"
           "                goes with a start view or location.  --at PLACE --to home flies\n"
           "                out: from the place, targets 10, 100, ... times as wide centred\n"
           "                on it, then home, where it lands and ends likewise\n"
           "  --quiet       no progress line; without it, while standard error is a\n"
           "                terminal, one line there is written over as the run goes: the\n"
           "                tick, the frames and their rate, the pictures written, the\n"
           "                view's width and the time left\n"
           "  --version     the program's name and version\n"
           "  --help        this text\n"
           "Each option is given at most once.  Error lines show bytes outside printable\n"
           "ASCII as \\xHH.\n"
           "The trace gets its line as each frame is presented.  Ctrl-C (SIGINT) or SIGTERM\n"
           "stops after the frame being built: what is written is kept whole, and the exit\n"
           "code is 130 or 143.  Exit code 2: a bad argument or script, or an output refused\n"
           "before the first frame; 3: an output that could not be written once the frames\n"
           "came (a full disk, a failing ffmpeg, a closed pipe): the run stops at that\n"
           "frame with one line on standard error, and keeps the trace's lines and the\n"
           "pictures written so far.\n";
}

// --- [SECTION] options ---------------------------------------------------------

OptionsOutcome parse_record_options(int argc, const char* const* argv, RecordOptions& options, std::string& error) {
    options = RecordOptions();
    std::vector<std::pair<std::string, int>> seen;  // each option and where it stood
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return OptionsOutcome::help;
        if (arg == "--version") return OptionsOutcome::version;
        // A second one would silently win over the first, or be lost.
        for (const auto& [option, at] : seen) {
            if (option != arg) continue;
            const bool valued = arg != "--force" && arg != "--deep" && arg != "--quiet";
            error = arg + " is given twice" +
                    (valued && at + 1 < argc && i + 1 < argc
                         ? std::string(" ('") + argv[at + 1] + "', then '" + argv[i + 1] + "')"
                         : std::string()) +
                    "; give it once";
            return OptionsOutcome::fault;
        }
        seen.emplace_back(arg, i);
        if (arg == "--force") {
            options.force = true;
            continue;
        }
        if (arg == "--deep") {
            options.deep = true;
            continue;
        }
        if (arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        const bool known = arg == "--seed" || arg == "--ticks" || arg == "--script" || arg == "--trace" ||
                           arg == "--png" || arg == "--every" || arg == "--scale" || arg == "--kernel" ||
                           arg == "--threads" || arg == "--video" || arg == "--fps" || arg == "--frames" ||
                           arg == "--crf" || arg == "--view" || arg == "--counts" || arg == "--deep-limit" ||
                           arg == "--to" || arg == "--at" || arg == "--save-location" || arg == "--size";
        if (!known) {
            error = "unknown argument '" + arg + "' (try --help)";
            return OptionsOutcome::fault;
        }
        const char* text = value_of(argc, argv, i);
        uint64_t n = 0;
        if (arg == "--seed") {
            if (!text || !whole(text, 0, 0xffffffffull, n)) {
                error = needs(arg, "a whole number from 0 to 4294967295", text);
                return OptionsOutcome::fault;
            }
            options.seed_given = true;
            options.seed = uint32_t(n);
        } else if (arg == "--ticks") {
            if (!text || !whole(text, 0, max_flight_ticks, n)) {
                error = needs(arg, ticks_range_text, text);
                return OptionsOutcome::fault;
            }
            options.ticks = n;
            options.ticks_given = true;
        } else if (arg == "--view") {
            std::string why = "the view X_MIN,X_MAX,Y_MIN,Y_MAX is missing";
            if (!text || !parse_view(text, options.view, why)) {
                error = "--view: " + why;
                return OptionsOutcome::fault;
            }
            options.view_given = true;
        } else if (arg == "--to") {
            std::string why = "the place RE,IM,WIDTH[,PASSES] is missing";
            options.to_home = text && std::string(text) == "home";
            if (!text || (!options.to_home && !parse_location(text, options.to, why))) {
                error = "--to: " + why;
                return OptionsOutcome::fault;
            }
            options.to_given = true;
        } else if (arg == "--at") {
            if (!parse_at_option(text, options, error)) return OptionsOutcome::fault;
        } else if (arg == "--save-location") {
            if (!text || !*text || std::string(text).rfind("--", 0) == 0) {
                error = needs(arg, "a file name", text);
                return OptionsOutcome::fault;
            }
            options.save_location = text;
        } else if (arg == "--deep-limit") {
            std::string why;
            if (!text || !check_deep_limit(text, why)) {
                error = "--deep-limit needs " + (text ? why : std::string("a width such as 1e-300"));
                return OptionsOutcome::fault;
            }
            options.deep_limit = text;
            options.deep_limit_given = true;
        } else if (arg == "--every") {
            if (!text || !whole(text, 1, max_flight_ticks, n)) {
                error = needs(arg, every_range_text, text);
                return OptionsOutcome::fault;
            }
            options.every = n;
            options.every_given = true;
        } else if (arg == "--fps") {
            if (!text || !whole(text, 1, 1000, n)) {
                error = needs(arg, "a whole number from 1 to 1000", text);
                return OptionsOutcome::fault;
            }
            options.fps = unsigned(n);
            options.fps_given = true;
        } else if (arg == "--crf") {
            if (!text || !whole(text, 0, max_video_crf, n)) {
                error = needs(arg, "a whole number from 0 to " + std::to_string(max_video_crf), text);
                return OptionsOutcome::fault;
            }
            options.crf = int(n);
            options.crf_given = true;
        } else if (arg == "--frames") {
            if (!text || !parse_frame_range(text, options.frames_from, options.frames_to)) {
                error = needs(arg, "FROM-TO, two whole numbers with FROM <= TO", text);
                return OptionsOutcome::fault;
            }
            options.frames_given = true;
        } else if (arg == "--scale") {
            if (!text || !whole(text, 1, detail_scale_max, n)) {
                error = needs(arg, "a whole number from 1 to 16", text);
                return OptionsOutcome::fault;
            }
            options.scale = int(n);
            options.scale_given = true;
        } else if (arg == "--size") {
            uint64_t width = 0, height = 0;
            if (!text || !parse_size(text, width, height)) {
                error = needs(arg, "WIDTHxHEIGHT, two whole numbers such as 1920x1080", text);
                return OptionsOutcome::fault;
            }
            if (width < least_picture_side || width > largest_picture_side || height < least_picture_side ||
                height > largest_picture_side) {
                error = needs(arg, "a width and a height from " + std::to_string(least_picture_side) + " to " +
                                       std::to_string(largest_picture_side) + " each",
                              text);
                return OptionsOutcome::fault;
            }
            options.size_width = int(width);
            options.size_height = int(height);
        } else if (arg == "--threads") {
            if (!text || !whole(text, 0, max_threads, n)) {
                error = needs(arg, "a whole number from 0 to 1024", text);
                return OptionsOutcome::fault;
            }
            options.threads = int(n);
        } else if (arg == "--kernel") {
            const std::string k = text ? text : "";
            if (k != "scalar" && k != "fast") {
                error = needs(arg, "scalar or fast", text);
                return OptionsOutcome::fault;
            }
            options.kernel = k == "scalar" ? FrameKernel::scalar : FrameKernel::fast;
        } else {
            // "--trace --png x" has lost its file name; it is not called "--png".
            if (!text || !*text || std::string(text).rfind("--", 0) == 0) {
                error = needs(arg, arg == "--png" || arg == "--counts" ? "a folder" : "a file name", text);
                return OptionsOutcome::fault;
            }
            (arg == "--script"  ? options.script
             : arg == "--trace" ? options.trace
             : arg == "--png"   ? options.png_dir
             : arg == "--counts" ? options.counts_dir
                                : options.video) = text;
        }
    }
    if (!check_start(options, error)) return OptionsOutcome::fault;
    // A script's "deep" line may ask for deep mode: then it is checked once
    // the script is read (take_script_settings).
    if (options.deep_limit_given && !options.deep && options.script.empty()) {
        error = deep_limit_alone;
        return OptionsOutcome::fault;
    }
    // Options that only shape the pictures mean nothing without them.
    const bool pictures = !options.png_dir.empty() || !options.video.empty() || !options.counts_dir.empty();
    const char* alone = options.force && options.png_dir.empty() && options.counts_dir.empty()
                            ? "--force goes with --png DIR or --counts DIR"
                        : options.fps_given && options.video.empty() ? "--fps goes with --video FILE"
                        : options.crf_given && options.video.empty() ? "--crf goes with --video FILE"
                        : options.every_given && !pictures          ? "--every goes with --png DIR, --video FILE or --counts DIR"
                        : options.frames_given && !pictures         ? "--frames goes with --png DIR, --video FILE or --counts DIR"
                        : options.size_width > 0 && !pictures        ? "--size goes with --png DIR, --video FILE or --counts DIR"
                                                                    : nullptr;
    if (alone) {
        error = std::string(alone) + " (it applies to the pictures, and none are written)";
        return OptionsOutcome::fault;
    }
    if (options.crf_given && !video_is_h264(options.video)) {
        error = "--crf sets the quality of H.264, and " + options.video +
                " is not written as H.264 (that is .mp4, .mov, .m4v or .mkv)";
        return OptionsOutcome::fault;
    }
    if (!check_size(options, error)) return OptionsOutcome::fault;
    return OptionsOutcome::run;
}

// --- [SECTION] script settings -------------------------------------------------

bool take_script_settings(RecordOptions& options, const Script& script, std::string& error, std::string& warning) {
    warning.clear();
    if (script.ticks_given && !options.ticks_given) options.ticks = script.ticks;
    const bool start_given = options.view_given || options.at_given;
    if (script.view_given && !start_given) {
        options.view = script.view;
        options.view_given = true;
    }
    if (script.at_given && !start_given) take_start_location(options, script.at);
    if (script.to_given && !options.to_given) {
        options.to = script.to;
        options.to_home = script.to_home;
        options.to_given = true;
    }
    if (options.to_given && options.to_home) {
        if (!options.at_given) {
            error = "--to home flies out from a start location: give --at RE,IM,WIDTH too (or a script's 'at' line)";
            return false;
        }
        if (!options.ticks_given && !script.ticks_given) options.ticks = max_flight_ticks;
    } else if (options.to_given) {
        if (options.view_given || options.at_given) {
            error = options.view_given ? "--to flies from home, and the flight starts at a view (" +
                                              view_text(options.view) + "): leave out one of them"
                                        : "--to flies from home, and the flight starts at a location (" +
                                              location_text(options.at) + "): leave out one of them";
            return false;
        }
        // The float views fly it while they can hold the place.
        if (location_needs_deep(options.to)) options.deep = true;
        if (!options.ticks_given && !script.ticks_given) options.ticks = max_flight_ticks;
    }
    if (!script.deep_given) {
        if (options.deep_limit_given && !options.deep) {
            error = deep_limit_alone;
            return false;
        }
        return true;
    }
    const std::string at = options.script + ":" + std::to_string(script.deep_line) + ": ";
    options.deep = true;
    if (options.deep_limit_given) {
        warning = "--deep-limit " + options.deep_limit + " overrides the line 'deep " + script.deep_limit + "' of " +
                  options.script + " (line " + std::to_string(script.deep_line) + ")";
        return true;
    }
    std::string why;
    if (!check_deep_limit(script.deep_limit, why)) {
        error = at + "'deep': the limit needs " + why;
        return false;
    }
    options.deep_limit = script.deep_limit;
    return true;
}

// --- [SECTION] locations -------------------------------------------------------

namespace {

bool parse_at_option(const char* text, RecordOptions& options, std::string& error) {
    std::string why = "a location RE,IM,WIDTH or a file is missing";
    if (!text || !parse_location(text, options.at, why)) {
        error = "--at: " + why;
        return false;
    }
    take_start_location(options, options.at);
    return true;
}

// One start: --view or --at.
bool check_start(RecordOptions& options, std::string& error) {
    if (options.at_given && options.view_given) {
        error = "--at and --view both give the start; give one";
        return false;
    }
    return true;
}

// The location the flight starts at, deep mode when it needs it, and its
// deep limit unless one is given.
void take_start_location(RecordOptions& options, const Location& at) {
    options.at = at;
    options.at_given = true;
    if (location_needs_deep(at)) options.deep = true;
    if (!options.deep_limit_given) options.deep_limit = default_deep_limit_for(at);
}

}  // namespace
