// quillmere in a web page: the explorer's entry for the browser backend.
//
// The page's address may carry a flight: #seed=N&script=TEXT&ticks=N, where
// TEXT is a flight file of `quillmere --save-flight` (or a quillmere-record
// script), URL-encoded.  The page flies exactly that flight: every reset
// seeds the generator with N, and each input is delivered just before its
// tick.  With &run=fast the flight runs on virtual time, as quillmere-record
// runs it, as fast as the frames can be built, and stops after tick `ticks`
// with that frame on the canvas and its trace line on the page.
// &kernel=scalar flies it on the plain scalar loops instead of the fast ones;
// &detail=K (or fit) shows the picture at K times the resolution, as the
// explorer's --detail does.
//
// Everything the user does is kept as a flight too (seed and every key and
// click with its tick), which the page offers as a link and as a flight file.
// A link that cannot be read is reported in one line on the page, and the
// plain explorer starts instead; nothing of a link is run but its flight.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/detail_display.h"
#include "flight/flight_log.h"
#include "host/frame_cycle.h"
#include "platform/platform.h"
#include "platform/web.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "flight/script.h"
#include "flight/trace.h"

namespace {

constexpr const char* window_title = "DirectXquillmere";
constexpr uint64_t longest_flight = 100000000;  // ticks, as quillmere-record takes them

// clang-format off
EM_JS(char*, page_link, (), {
    const text = location.hash.replace(/^#/, "");
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});
EM_JS(void, page_notice, (const char* text), { quillmerePage.notice(UTF8ToString(text)); });
EM_JS(void, page_frame_done, (const char* trace_line), { quillmerePage.frameDone(UTF8ToString(trace_line)); });
EM_JS(void, page_stopped, (int flown), { quillmerePage.stopped(flown != 0); });
// clang-format on

struct Link {
    bool seed_given = false;
    uint32_t seed = 0;
    std::string script;
    uint64_t ticks = 0;
    bool fast = false;
    FrameKernel kernel = FrameKernel::fast;
    int detail = 0;  // as configure_detail takes it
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
            if (!parse_whole_number(value.c_str(), longest_flight, number) || number == 0) {
                error = "the link's ticks must be a whole number from 1 to " + std::to_string(longest_flight);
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
        } else if (name == "kernel") {
            if (value != "scalar" && value != "fast") {
                error = "the link's kernel must be scalar or fast";
                return false;
            }
            link.kernel = value == "scalar" ? FrameKernel::scalar : FrameKernel::fast;
        } else {
            error = "the link has an unknown field '" + name + "'";
            return false;
        }
    }
    return true;
}

// The flight being flown: the link's inputs, and everything the user adds.
struct Flight {
    uint32_t seed = 0;
    std::vector<ScriptInput> inputs;
    size_t next_input = 0;
    std::vector<std::string> lines;  // every input dispatched, as script lines
    uint64_t last_input_tick = 0;    // the tick the last of them came before
    uint64_t seq = 0;
    char trace_line[1024] = {};
};

Flight flight;

void before_tick(uint64_t tick, void*) {
    while (flight.next_input < flight.inputs.size() && flight.inputs[flight.next_input].tick <= tick) {
        const ScriptInput& in = flight.inputs[flight.next_input++];
        platform_web_post(in.message, in.wparam, in.lparam);
    }
}

uint64_t flight_length() {
    const uint64_t ticks = platform_web_ticks();
    return flight.last_input_tick > ticks ? flight.last_input_tick : (ticks > 0 ? ticks : 1);
}

void after_show(DisplayUpdate what, uint32_t message, void*) {
    if (what != DisplayUpdate::frame) return;
    format_trace_line(flight.trace_line, sizeof flight.trace_line, flight.seq, trace_cause(message), platform_web_pixels(),
                      platform_web_pitch());
    ++flight.seq;
}

}  // namespace

extern "C" {

// The flight so far as a flight file, as the explorer's --save-flight
// writes one, for the page's buttons.  Its length is the ticks flown, and one
// more when inputs came after the last, so that they are delivered too.
EMSCRIPTEN_KEEPALIVE const char* web_flight_text() {
    static std::string text;
    const uint64_t ticks = platform_web_ticks();
    text = flight_heading(flight.seed, "quillmere-flight.txt", "quillmere-record") + "\n";
    for (const std::string& line : flight.lines) text += line + "\n";
    text += "# ran " + std::to_string(ticks) + " ticks\n";
    text += "ticks " + std::to_string(flight_length()) + "\n";
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE double web_flight_length() { return double(flight_length()); }

EMSCRIPTEN_KEEPALIVE uint32_t web_flight_seed() { return flight.seed; }
EMSCRIPTEN_KEEPALIVE const char* web_trace_line() { return flight.trace_line; }

}  // extern "C"

int main() {
    char* fragment = page_link();
    Link link;
    std::string error;
    bool link_ok = parse_link(fragment ? fragment : "", link, error);
    std::free(fragment);
    Script script;
    if (link_ok && !link.script.empty() && !parse_script(link.script, "the link's script", script, error))
        link_ok = false;
    // A flight file's own "ticks" line gives the length unless the link does.
    if (link_ok && link.ticks == 0 && script.ticks_given) link.ticks = script.ticks;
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
    use_fixed_seed(flight.seed);
    flight.inputs = script.inputs;
    select_frame_kernel(link.kernel, 0);
    configure_detail(link.detail);

    WebConfig config;
    config.virtual_time = link.fast;
    config.stop_after_tick = link.fast ? link.ticks : 0;
    platform_web_configure(config);
    platform_web_set_tick_hook(before_tick, nullptr);
    platform_web_set_show_hook(after_show, nullptr);

    WindowHandle window = platform_create_window(window_title, window_procedure);
    if (!window) {
        const char* why = start_up_error() ? start_up_error() : platform_error();
        page_notice(why);
        return 1;
    }
    platform_show_window(window);
    Message message{};
    uint64_t ticks = 0;
    while (platform_get_message(message)) {
        if (message.message == WM_TIMER) {
            ++ticks;
        } else {
            const std::string line = flight_line(ticks + 1, message);
            if (!line.empty()) {
                flight.lines.push_back(line);
                flight.last_input_tick = ticks + 1;
            }
        }
        platform_dispatch_message(message);
        if (!link.fast && message.message == WM_TIMER && link.ticks > 0 && ticks == link.ticks)
            page_frame_done(flight.trace_line);
    }
    if (platform_web_stopped()) {
        page_frame_done(flight.trace_line);
        return 0;
    }
    platform_close_window(window);
    page_stopped(0);
    return int(message.wparam);
}
