// quillmere in a web page: the explorer's entry for the browser backend.
//
// The page's address may carry a flight: #seed=N&script=TEXT&ticks=N, where
// TEXT is a flight file of `quillmere --save-flight` (or a quillmere-record
// script), URL-encoded.  The page flies exactly that flight: every reset
// seeds the generator with N, and each input is delivered just before its
// tick.  A flight with a length (&ticks=N, or the flight file's own "ticks"
// line) is flown on virtual time, as quillmere-record flies it, as fast as
// the frames can be built, with its progress on the page and a frame on the
// canvas now and then; the page's Stop (or Esc) ends it where it is and goes
// live, and a flight longer than page_max_ticks is refused; after tick N its frame and trace line are on the page
// and the explorer goes on live from there, the user's keys taken and the
// timer at its period (inputs of the script past tick N are not flown, as in
// the recorder).  With &run=fast every frame is shown and the run stops after
// tick N, with that frame on the canvas, and the page says that the flight has
// ended.
// &kernel=scalar flies it on the plain scalar loops instead of the fast ones;
// &detail=K (or fit) shows the picture at K times the resolution, as the
// explorer's --detail does; &view=X_MIN,X_MAX,Y_MIN,Y_MAX starts at that view
// with the autopilot off, as the explorer's --view does (and overrides a
// flight file's own "view" line); &at=RE,IM,WIDTH[,PASSES] opens that
// location as --at does (flight/location.h): in deep mode where the floats
// cannot resolve it (location_needs_deep), with the desktop's limit for it
// unless deep= gives one; refused beside view=; &threads=N builds each frame on N threads
// where the page runs its threaded build (page.js: with cross-origin
// isolation), and is left unused by the one-thread build.
//
// Everything the user does is kept as a flight too (seed, start view, and
// every key and click with its tick), which the page offers as a link and as
// a flight file; beside it the page offers a link to the view shown now.
// A link that cannot be read, or gives a field twice, is reported in one line on the page, and the
// plain explorer starts instead; nothing of a link is run but its flight.
// A link may fly deep mode as the desktop programs do: its script's
// "deep LIMIT" line (as `quillmere --deep --save-flight` writes it), or
// &deep=LIMIT, which overrides that line as the recorder's --deep-limit does;
// then the trace line carries the deep view's object, as the recorder's, and
// the flight kept and its links carry the deep line.
//
// [SECTION] link: the page's link: its fragment decoded and read
// [SECTION] flight: the link's flight: the player, the log, the page's progress and switches
// [SECTION] page calls: the functions page.js calls for the flight, the view and the trace
// [SECTION] main: the link, deep mode, the window, the flight or the live page
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "flight/flight_log.h"
#include "flight/player.h"
#include "flight/script.h"
#include "host/deep_mode.h"
#include "host/detail_display.h"
#include "host/frame_cycle.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/platform.h"
#include "platform/web.h"

namespace {

// clang-format off
EM_JS(char*, page_link, (), {
    const text = location.hash.replace(/^#/, "");
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});
EM_JS(void, page_notice, (const char* text), { quillmerePage.notice(UTF8ToString(text)); });
// The threads page.js made the page's workers for (with the link's threads=N).
EM_JS(int, page_threads, (), { return Module.quillmereThreads || 1; });
EM_JS(void, page_frame_done, (const char* trace_line), { quillmerePage.frameDone(UTF8ToString(trace_line)); });
EM_JS(void, page_stopped, (), { quillmerePage.stopped(); });
EM_JS(void, page_progress, (double done, double total), { quillmerePage.progress(done, total); });
EM_JS(void, page_progress_inputs, (double done, double total, double inputs_done, double inputs), {
    quillmerePage.progress(done, total, inputs_done, inputs);
});
EM_JS(void, page_flight_ended, (double ticks), { quillmerePage.flightEnded(ticks); });
EM_JS(void, page_switches, (int autopilot, int julia), { quillmerePage.switches(autopilot != 0, julia != 0); });
// clang-format on

// --- [SECTION] link ------------------------------------------------------------

// The longest flight the page flies on virtual time: at some 14 ms a tick
// (docs/browser.md) about 25 minutes; the recorder flies longer ones.
constexpr uint64_t page_max_ticks = 100000;

struct Link {
    bool seed_given = false;
    uint32_t seed = 0;
    std::string script;
    uint64_t ticks = 0;
    bool fast = false;
    FrameKernel kernel = FrameKernel::fast;
    int detail = 0;  // as configure_detail takes it
    bool view_given = false;
    ViewRect view{};
    bool at_given = false;  // at=: the start location (deep where the floats cannot resolve it)
    Location at;
    bool deep_given = false;  // &deep=LIMIT, a checked width
    std::string deep_limit;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool url_decode(const std::string& text, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "a % escape is not two hex digits";
                return false;
            }
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// Reads the address's fragment; false with `error` naming what is wrong.
bool parse_link(const std::string& fragment, Link& link, std::string& error) {
    std::vector<std::pair<std::string, std::string>> given;  // each field's name and its value as written
    size_t start = 0;
    while (start < fragment.size()) {
        size_t end = fragment.find('&', start);
        if (end == std::string::npos) end = fragment.size();
        const std::string field = fragment.substr(start, end - start);
        start = end + 1;
        if (field.empty()) continue;
        const size_t eq = field.find('=');
        const std::string name = field.substr(0, eq);
        std::string value;
        if (!url_decode(eq == std::string::npos ? std::string() : field.substr(eq + 1), value, error)) {
            error = "the link's " + name + ": " + error;
            return false;
        }
        for (const auto& [seen, first] : given) {
            if (seen == name) {
                error = "the link's " + name + " is given twice ('" + first + "', then '" + value + "'); give it once";
                return false;
            }
        }
        given.emplace_back(name, value);
        uint64_t number = 0;
        if (name == "seed") {
            if (!parse_whole_number(value.c_str(), 0xffffffffull, number)) {
                error = "the link's seed must be a whole number from 0 to 4294967295";
                return false;
            }
            link.seed_given = true;
            link.seed = uint32_t(number);
        } else if (name == "script") {
            link.script = value;
        } else if (name == "ticks") {
            if (!parse_whole_number(value.c_str(), page_max_ticks, number) || number == 0) {
                error = "the link's ticks must be a whole number from 1 to " + std::to_string(page_max_ticks) +
                        " (the page flies at most " + std::to_string(page_max_ticks) +
                        " ticks; quillmere-record flies longer flights)";
                return false;
            }
            link.ticks = number;
        } else if (name == "run") {
            if (value != "fast") {
                error = "the link's run must be fast";
                return false;
            }
            link.fast = true;
        } else if (name == "detail") {
            if (value == "fit") {
                link.detail = detail_fit_display;
            } else if (parse_whole_number(value.c_str(), 16, number) && number >= 1) {
                link.detail = int(number);
            } else {
                error = "the link's detail must be fit or a whole number from 1 to 16";
                return false;
            }
        } else if (name == "view") {
            std::string why;
            if (!parse_view(value, link.view, why)) {
                error = "the link's view: " + why;
                return false;
            }
            link.view_given = true;
        } else if (name == "at") {
            std::string why;
            if (!parse_location_numbers(value, link.at, why)) {
                error = "the link's at: " + why;
                return false;
            }
            link.at_given = true;
        } else if (name == "threads") {
            if (!parse_whole_number(value.c_str(), 16, number) || number == 0) {
                error = "the link's threads must be a whole number from 1 to 16";
                return false;
            }
            // page.js reads it too, to make the workers before main runs.
        } else if (name == "kernel") {
            if (value != "scalar" && value != "fast") {
                error = "the link's kernel must be scalar or fast";
                return false;
            }
            link.kernel = value == "scalar" ? FrameKernel::scalar : FrameKernel::fast;
        } else if (name == "deep") {
            std::string why;
            if (!check_deep_limit(value, why)) {
                error = "the link's deep must be " + why;
                return false;
            }
            link.deep_given = true;
            link.deep_limit = value;
        } else {
            error = "the link has an unknown field '" + name + "'";
            return false;
        }
    }
    return true;
}

// The link's location (at=, or its script's "at" line) as its start: its
// float view, and where the floats cannot resolve it deep mode too, with the
// limit the desktop gives a location unless the link gives one; and not
// beside a view=.  False with `error`.
bool take_link_location(Link& link, std::string& error) {
    if (link.view_given) {
        error = "the link gives both view and at; give one";
        return false;
    }
    if (location_needs_deep(link.at) && !link.deep_given) {
        link.deep_given = true;
        link.deep_limit = default_deep_limit_for(link.at);
    }
    link.view = location_float_view(link.at);
    return true;
}

// --- [SECTION] flight ----------------------------------------------------------

// The flight being flown: the link's script through the recorder's player,
// and everything dispatched (the link's inputs and the user's) in the log.
FlightPlayer player;
FlightLog flight;
bool deep = false;  // the flight is flown in deep mode
std::string deep_limit;

// The last frame's trace line, as the recorder writes it: in deep mode the
// usual keys, then the deep view's object inside the same braces.
const char* trace_line() {
    if (!deep) return player.line;
    static std::string line;
    line.assign(player.line, player.line_length > 0 ? player.line_length - 1 : 0);
    line += "," + deep_trace_object() + "}";
    return line.c_str();
}

uint64_t flight_ticks = 0;  // the link's flight's length, 0 without one
bool flying = false;     // on virtual time, the link's flight not yet at its end
bool stop_asked = false;  // the page's Stop (or Esc) while it flies

void stop_flight(void*) {
    flying = false;
    page_progress(double(flight_ticks), double(flight_ticks));
    platform_web_stop();
}

// The link's flight has been flown to its end: from here on the user flies.
void go_live(void*) {
    flying = false;
    player.length = UINT64_MAX;
    player.next_input = player.inputs.size();
    platform_web_go_live();
    page_progress(double(flight_ticks), double(flight_ticks));
    page_frame_done(trace_line());
}

// A look at the page: the progress, and the link's flight stopped where it
// is when the page asked for that.
void show_progress(uint64_t ticks, void*) {
    if (flying && stop_asked) {
        flying = false;
        player.length = UINT64_MAX;
        player.next_input = player.inputs.size();
        player.end = nullptr;
        platform_web_drop_queued_inputs();
        platform_web_go_live();
        page_progress(double(flight_ticks), double(flight_ticks));
        page_notice(("Stopped at tick " + std::to_string(ticks) + " of " + std::to_string(flight_ticks) +
                     ": the rest of the link's flight is not flown, and the explorer goes on live from here.")
                        .c_str());
        return;
    }
    const size_t inputs = player.inputs.size();
    const size_t queued = platform_web_queued();
    const size_t delivered = player.next_input > queued ? player.next_input - queued : 0;
    page_progress_inputs(double(ticks), double(flight_ticks), double(delivered), double(inputs));
}

// The autopilot's and Julia mode's switches as the page's buttons show them,
// sent when they change.
int shown_switches = -1;

void after_show(DisplayUpdate what, uint32_t message, uintptr_t wparam, void*) {
    if (what == DisplayUpdate::frame)
        player_frame(player, message, wparam, platform_web_pixels(), platform_web_pitch());
    const int switches = (view.autopilot_on ? 1 : 0) | (view.julia_mode ? 2 : 0);
    if (switches != shown_switches) {
        shown_switches = switches;
        page_switches(switches & 1, switches & 2);
    }
}

}  // namespace

// --- [SECTION] page calls ------------------------------------------------------

extern "C" {

// The flight so far as a flight file, as the explorer's --save-flight
// writes one, for the page's buttons.  Its length is the ticks flown, and one
// more when inputs came after the last, so that they are delivered too.
EMSCRIPTEN_KEEPALIVE const char* web_flight_text() {
    static std::string text;
    text = flight_heading(flight.seed, "quillmere-flight.txt", "quillmere-record") + "\n";
    for (const std::string& line : flight.lines) text += line + "\n";
    text += flight_ending(flight) + "\n";
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE double web_flight_length() { return double(flight_length(flight)); }

EMSCRIPTEN_KEEPALIVE uint32_t web_flight_seed() { return flight.seed; }

// The view shown now, as the link's view= takes it, for the page's view link.
EMSCRIPTEN_KEEPALIVE const char* web_view_text() {
    static std::string text;
    text = view_text(view.current_view);
    return text.c_str();
}

// In deep mode the view shown now as a location, as the link's at= takes it
// (RE,IM,WIDTH,PASSES with every digit the view needs): the view link's
// field there, where the floats no longer hold the view.  Empty in float mode.
EMSCRIPTEN_KEEPALIVE const char* web_view_location() {
    static std::string text;
    text = deep ? location_text(location_now()) : std::string();
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* web_trace_line() { return trace_line(); }

// The deep limit the flight flies with, empty for a float flight: the
// view link carries it.
EMSCRIPTEN_KEEPALIVE const char* web_deep_limit() { return deep_limit.c_str(); }

// The page's Stop: the link's flight ends at the next look at the page.
EMSCRIPTEN_KEEPALIVE void web_stop_flight() { stop_asked = flying; }

}  // extern "C"

// --- [SECTION] main ------------------------------------------------------------

int main() {
    char* fragment = page_link();
    Link link;
    std::string error;
    bool link_ok = parse_link(fragment ? fragment : "", link, error);
    std::free(fragment);
    Script script;
    if (link_ok && !link.script.empty() && !parse_script(link.script, "the link's script", script, error))
        link_ok = false;
    // Deep mode with the link's deep= or else its script's "deep" line,
    // checked as the recorder checks it.
    if (link_ok && !link.deep_given && script.deep_given) {
        std::string why;
        if (!check_deep_limit(script.deep_limit, why)) {
            error = "the link's script: line " + std::to_string(script.deep_line) + ": 'deep': the limit needs " + why;
            link_ok = false;
        } else {
            link.deep_given = true;
            link.deep_limit = script.deep_limit;
        }
    }
    // A flight file's own "ticks" line gives the length unless the link does.
    if (link_ok && link.ticks == 0 && script.ticks_given) link.ticks = script.ticks;
    if (link_ok && !link.view_given && !link.at_given && script.view_given) {
        link.view = script.view;
        link.view_given = true;
    }
    if (link_ok && !link.view_given && !link.at_given && script.at_given) {
        link.at = script.at;
        link.at_given = true;
    }
    if (link_ok && link.at_given && !take_link_location(link, error)) link_ok = false;
    if (link_ok && link.ticks > page_max_ticks) {
        error = "the link's script is " + std::to_string(link.ticks) + " ticks long, and the page flies at most " +
                std::to_string(page_max_ticks) + " (quillmere-record flies longer flights)";
        link_ok = false;
    }
    if (link_ok && link.fast && link.ticks == 0) {
        error = "a link with run=fast needs ticks";
        link_ok = false;
    }
    if (!link_ok) {
        page_notice(("Not flown: " + error + ".  The plain explorer runs instead.").c_str());
        link = Link();
        script = Script();
    }

    // Like --save-flight, a flight in the page is kept with the seed of
    // every reset: one is taken from the clock now unless the link gives it.
    flight.seed = link.seed_given ? link.seed : uint32_t(std::time(nullptr));
    flight.keep_lines = true;
    use_fixed_seed(flight.seed);
    if (link.at_given) {
        start_up_at(link.view);
        log_flight_at(flight, link.at);
    } else if (link.view_given) {
        start_up_at(link.view);
        log_flight_view(flight, link.view);
    }
    select_frame_kernel(link.kernel, page_threads());
    if (link.deep_given) {
        if (!enter_deep_mode(link.deep_limit, error)) {
            page_notice(error.c_str());
            return 1;
        }
        deep = true;
        deep_limit = link.deep_limit;
        log_flight_deep(flight, deep_limit);
        if (link.at_given) {
            if (!start_deep_at(link.at, error)) {
                page_notice(error.c_str());
                return 1;
            }
            start_up_settles_with(settle_at_deep_start);
        }
    }
    configure_detail(link.detail);

    // A flight with a length is flown on virtual time to its last tick; a
    // fast one ends there, with that frame on the canvas, and from any other
    // the user flies on live.  Without a length the inputs come in real time.
    flight_ticks = link.ticks;
    flying = link.ticks > 0;
    player.inputs = script.inputs;
    player.length = link.ticks > 0 ? link.ticks : UINT64_MAX;
    player.post = platform_web_post;
    player.end = link.fast ? stop_flight : go_live;
    WebConfig config;
    config.virtual_time = link.ticks > 0;
    config.frames_now_and_then = !link.fast;
    platform_web_configure(config);
    platform_web_set_yield_hook(show_progress, nullptr);
    platform_web_set_tick_hook(player_before_tick, &player);
    platform_web_set_show_hook(after_show, nullptr);

    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        const char* why = start_up_error() ? start_up_error() : platform_error();
        page_notice(why);
        return 1;
    }
    platform_show_window(window);
    Message message{};
    while (platform_get_message(message)) {
        log_flight_message(flight, message);
        platform_dispatch_message(message);
    }
    if (platform_web_stopped()) {
        page_frame_done(trace_line());
        page_flight_ended(double(link.ticks));
        return 0;
    }
    platform_close_window(window);
    page_stopped();
    return int(message.wparam);
}
