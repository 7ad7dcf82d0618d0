// Fuzz target: the bytes become a stream of inputs (any key code, clicks at
// any 16-bit position, right clicks, timer ticks, stray messages, a display
// step failing at start-up) delivered to the real window procedure through
// the offscreen backend.  After every message the rules of host_checks.h must
// hold (those on screen memory are checked when a run ends: a byte written
// out of place stays written); a quit starts a fresh run if bytes are left.
//
// Layout of an input:
//   byte 0      set-up: bits 0-2 the failing display step (7 means none),
//               bits 3-4 the row pitch (1344, 1280, 1283 or 4096 bytes),
//               bit 7 deep mode (--deep), and in deep mode bits 5-6 the
//               detail picture's scale K - 1 (1 to 4: 640 x 480 and more,
//               as a window larger than the picture asks for; 1 means none)
//   byte 1      what pixel memory holds before the lock
//   bytes 2-5   the seed of every reset
//   without deep mode, byte 0's bits 5-6 not 0: a place (as the recorder's
//               --at PLACE, 1; --at PLACE --to home, 2; --to PLACE, 3), whose
//               bytes come next: a window byte (0: none; else K = 2 + (byte -
//               1) % 4, and with bit 7 the whole 320K x 240K picture, as
//               --scale K; without it the window of --size W x H, W and H
//               from the next two 16-bit words, 16 + word % (320K - 15) and
//               16 + word % (240K - 15)), then a length byte and that many
//               bytes of the location's text (RE,IM,WIDTH[,PASSES], or a
//               location file, XaoS position or .kfr when it holds a newline
//               or opens with '(').  Deep mode where location_needs_deep
//               says so, its limit default_deep_limit_for the place.  A text
//               the programs refuse must be refused in one line, and the
//               input ends there; a route ends the run once it is finished,
//               as the recorder ends the flight
//   in deep mode only, bytes 6-7: the start view (deep_starts, bits 0-6
//               modulo their number; bit 7 set: the autopilot off from the
//               start, as if Space came first) and the --deep-limit text (bits 0-2 pick
//               it; with bit 7 set, one of the refused texts: the program
//               does not start, and the input ends there)
//   then ops, one byte each (kind in bits 5-7, argument in bits 0-4),
//   some followed by operand bytes:
//     0  key, any code: next byte
//     1  a bound key: argument picks it
//     2  left click: next four bytes, x and y, 16 bits each, low byte first
//     3  right click
//     4  1 + argument % 4 timer ticks
//     5  argument below 16: a stray message, WM_DESTROY, WM_SYSKEYDOWN,
//        WM_TIMER with any id, or one the explorer does not handle; next
//        byte is its wparam.  16 and above: a gesture, a wheel notch, a
//        pinch step or a drag, whose step or offsets the next byte gives
//        (as a signed byte; a drag's rows are three times its columns)
//     6  a fresh run whose display step argument % 7 fails (0: none); in
//        deep mode an argument of 16 and above refuses the memory of every
//        reference orbit from now on (odd) or stops refusing it (even)
//     7  a bound key held down: argument picks it, next byte + 1 repeats
//
// A run at a place starts as the recorder does (tests/reliability/place_starts.h).
//
// A deep run is a program started with --deep and the input's limit, its
// start-up placed at the input's start view (in place of home), and every
// frame's deep rules (deep_checks.h) checked as well, those of the detail
// picture too; its passes, the detail picture's with them, have a budget of
// their own (deep_pass_budget).
//
// [SECTION] runs: deep starts, the reader of the input, a run and its checks
// [SECTION] inputs: starting a run, delivering messages, play: the input's bytes as messages
// [SECTION] entry: the fuzzer's entry points
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "autopilot/deep_autopilot.h"
#include "host/deep_mode.h"
#include "host/frame_cycle.h"
#include "imaging/deep/deep_frame.h"
#include "imaging/deep/deep_view.h"
#include "imaging/deep/perturbation.h"
#include "imaging/detail_picture.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "interaction/deep_numbers.h"
#include "interaction/number_type.h"
#include "platform/offscreen.h"
#include "tests/reliability/deep_checks.h"
#include "tests/reliability/host_checks.h"
#include "tests/reliability/place_starts.h"
#include "tests/support/picture_memo.h"

namespace {

bool deep_mode() { return &number_type() != &float_numbers(); }

constexpr uint32_t bound_keys[] = {VK_ESCAPE, VK_SPACE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, 'A', 'C', 'D', 'F',
                                   'H',       'J',      'K',     'L',   'Q',      'S',     'T', 'X', 'Z'};
constexpr size_t bound_key_count = sizeof bound_keys / sizeof bound_keys[0];
constexpr int32_t pitches[] = {1344, 1280, 1283, 4096};
// Enough to zoom from home past the float range and back.  The passes of
// the escape loops are budgeted too (the counts of every frame summed), so
// that an input that dives into the set cannot run for long; what lies past
// either budget is ignored.  A deep pass costs some 5 ns (the tail of single
// passes, in double; some 30 in floatexp, counted six times), and a deep
// frame near home 2 to 60 million of them:
// their budget is some 10 deep frames of the autopilot from home, or two at
// 1e-100 (counts near 270), a fifth of a second.
constexpr int message_budget = 600;
constexpr long long pass_budget = 100000000;
constexpr long long deep_pass_budget = 40000000;

// --- [SECTION] runs ------------------------------------------------------------

// Deep start views: centres as exact decimals, widths (the height three
// quarters of it).  Near the Misiurewicz point i (the first two: centres of
// the deep test views; at 1e-300, i itself, whose orbit never escapes), in
// and out of the set at widths below the doubles, as deep as an input can
// afford (1e-100000: a centre of 332,000 bits, counts of a few passes), and
// near the period-3 bulb's antenna tip, where the counts span enough for
// the autopilot's search to find a target (near i they span too few, and
// the autopilot backs out), and a view near the main cardioid whose detail
// picture at K = 2 has samples beyond the frame's last pixels (past its
// top or right edge) that count below the frame's least count.
struct DeepStart {
    const char* name;
    const char* re;
    const char* im;
    const char* width;
};
constexpr DeepStart deep_starts[] = {
    {"home", nullptr, nullptr, nullptr},
    {"i-1e-20", "0.00000000000000000000137000000000000010658141", "1.000000000000000000000719999999999999945598153",
     "1e-20"},
    {"i-1e-100",
     "-0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001209999"
     "999999999964472863",
     "0.999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999995700000"
     "00000000034417242",
     "1e-100"},
    {"i-1e-300", "0", "1", "1e-300"},
    {"outside-1e-300", "0.5", "0.5", "1e-300"},
    {"inside-1e-300", "-0.1", "0.1", "1e-300"},
    {"outside-1e-100000", "0.5", "-0.5", "1e-100000"},
    {"wide-1", "-1.5", "0.5", "1"},
    {"tip-1e-20", "-0.101096363845622161026715445738622565457144129", "0.956286510809141500772606057729977435763204155",
     "1e-20"},
    {"edge-0.03", "-0.62109375", "0.45703125", "0.03125"},
};
constexpr size_t deep_start_count = sizeof deep_starts / sizeof deep_starts[0];
// --deep-limit at and near its bounds, and texts the programs refuse.
constexpr const char* deep_limits[] = {"1e-1000000", "1.000001e-1000000", "1",     "0.999999",
                                       "1e-10000",   "1e-300",            "1e-20", "2e-1000000"};
constexpr const char* refused_deep_limits[] = {
    "9.99999e-1000001", "1.000001", "1e-1000001", "0", "-1e-5", "1e", "",
    "0.00000000000000000000000000000000000000000000000000000000000000001"};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "host_fuzz: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word16() {
        const uint32_t low = byte();
        return low | uint32_t(byte()) << 8;
    }
};

struct Run {
    OffscreenConfig config;
    const DeepStart* deep_start = nullptr;  // deep mode, at this start view
    const char* deep_limit = nullptr;
    // A start or a route at a place (the deep start is then home's), and
    // the detail picture's window (--size; 0: none).
    reliability::PlaceStart place_kind = reliability::PlaceStart::none;
    Location place;
    std::string place_limit;
    int window_width = 0, window_height = 0;
    bool ending = false;  // the route is finished, and the run's end posted
    bool deep_manual = false;  // the autopilot off from the start
    int detail_scale = 0;      // deep mode: K of the detail picture (0: none)
    size_t events_checked = 0;
    bool running = false;
    int messages = 0;
    long long passes = 0;
    long long last_frame_passes = 0;  // of the last frame, without its detail picture
    bool screen_written = false;  // since the last look at screen memory
    bool spent() const {
        return messages >= message_budget || passes >= (deep_start ? deep_pass_budget : pass_budget);
    }
};

// What the record says happened since the last look.
struct NewEvents {
    bool framed = false;  // a frame sequence ran (each ends by arming the timer; a message runs one at most)
    bool shown = false;   // screen memory was written and shown
};

// Checks the message boxes shown since the last look.
NewEvents check_new_events(Run& run) {
    NewEvents seen;
    const std::vector<OffscreenEvent>& events = offscreen_events();
    for (; run.events_checked < events.size(); ++run.events_checked) {
        const OffscreenEvent& e = events[run.events_checked];
        if (e.kind == OffscreenEventKind::set_timer) seen.framed = true;
        if (e.kind == OffscreenEventKind::show) seen.shown = true;
        if (e.kind != OffscreenEventKind::message_box) continue;
        if (e.caption == "Coordinates" && deep_mode()) {
            const std::string why = reliability::deep_coordinates_fault(e.text);
            if (!why.empty()) fail(why);
        } else if (e.caption == "Coordinates") {
            ViewRect current, target;
            const std::string why =
                reliability::coordinates_fault(e.text, copy_current_view(current), copy_target_view(target));
            if (!why.empty()) fail(why);
        } else if (e.caption != "DirectDraw Error" || e.style != (MB_OK | MB_ICONWARNING)) {
            fail("unexpected message box [" + e.caption + "] " + e.text);
        }
    }
    return seen;
}

// One pass over the counts in the buffers: the passes of the escape loops
// behind them, and whether every count lies in its range (else
// reliability::count_fault says where).  Each float sum fits an int32:
// 76,800 pixels of at most 256 passes.  In deep mode the Mandelbrot passes
// are the raw counts' (a pixel loop's time is about proportional to them),
// six times over in floatexp.
struct FrameCounts {
    long long passes;
    long long frame_passes;  // without the detail picture's
    bool in_range;
};

FrameCounts scan_frame_counts() {
    int32_t passes = 0;
    bool out = false;
    for (int i = 0; i < reliability::picture_pixels; ++i) {
        const int k = view.frame_counts[i];
        passes += k;
        out |= (k < 1) | (k > 256);
    }
    long long all = passes, fine_passes = 0;
    int width = 0, height = 0;
    if (const int32_t* raw = deep_mode() ? deep_frame_raw_counts(false, width, height) : nullptr) {
        all = 0;
        for (int i = 0; i < width * height; ++i) all += raw[i];
        // The detail picture's samples, when the frame made one.
        const int32_t* fine = deep_frame_raw_counts(true, width, height);
        if (fine != raw) {
            for (int64_t i = 0; i < int64_t(width) * height; ++i) fine_passes += fine[i];
        }
        // A pass in floatexp (steps below 2^-961) costs some six in double.
        if (step_needs_floatexp(deep_view()->step_x) || step_needs_floatexp(deep_view()->step_y)) {
            all *= 6;
            fine_passes *= 6;
        }
    }
    int32_t julia = 0;
    if (view.julia_mode) {
        for (int i = 0; i < reliability::picture_pixels; ++i) {
            const int k = view.julia_counts[i];
            julia += k >> 3;
            out |= (k < 8) | (k > 2048) | ((k & 7) != 0);
        }
    }
    return {all + fine_passes + julia, all + julia, !out};
}

// The counts change only in a frame sequence, and are checked after each.
// Screen memory changes only where the display shows it (a frame, or the
// black of the shut-down), and a byte written where it must not be stays
// written: it is checked once its run is over.
void check(Run& run, bool first = false) {
    std::string why = reliability::state_fault();
    if (why.empty() && deep_mode()) why = reliability::deep_state_fault();
    if (!why.empty()) fail(why);
    const NewEvents seen = check_new_events(run);
    if (seen.shown) run.screen_written = true;
    if (!seen.framed && !first) return;
    const FrameCounts counts = scan_frame_counts();
    if (!counts.in_range) fail(reliability::count_fault());
    if (deep_mode()) {
        why = reliability::deep_count_fault();
        if (why.empty()) why = reliability::deep_detail_fault();
        if (!why.empty()) fail(why);
    }
    if (seen.framed) {
        run.passes += counts.passes;
        run.last_frame_passes = counts.frame_passes;
    }
}

// The deep type as the programs install it, but for the start-up's
// settling, which places the view at the input's start view (and turns the
// autopilot off when the input says so).
const DeepStart* pending_start = nullptr;
bool pending_manual = false;

class FuzzDeepNumbers final : public DeepNumbers {
protected:
    void settle_on_view_state() override;
};

// The view state's floats are made from the deep view after it, as after
// every settling (NumberType::settle_after_reset).
void FuzzDeepNumbers::settle_on_view_state() {
    if (pending_start && pending_manual) view.autopilot_on = 0;
    if (!pending_start || !pending_start->re) {
        pending_start = nullptr;
        return DeepNumbers::settle_on_view_state();
    }
    const DeepStart& s = *pending_start;
    pending_start = nullptr;
    DeepView& d = *deep_view();
    DeepRect r;
    if (!parse_deep_number(s.width, r.width)) fail(std::string("start width ") + s.width);
    r.height = r.width * to_floatexp(0.75);
    const mpfr_prec_t bits = deep_precision(r);
    mpfr_set_prec(r.centre_re.v, bits);
    mpfr_set_prec(r.centre_im.v, bits);
    if (mpfr_set_str(r.centre_re.v, s.re, 10, MPFR_RNDN) != 0 || mpfr_set_str(r.centre_im.v, s.im, 10, MPFR_RNDN) != 0)
        fail(std::string("start centre of ") + s.name);
    d.current = r;
    d.target = r;
    d.moved_by_keys = 0;
    if (!take_target_orbit_now(deep_pass_limit_for(0)))
        std::fprintf(stderr, "host_fuzz: no memory for the start view's orbit; the home orbit stays\n");
}

FuzzDeepNumbers fuzz_deep_numbers;

// A deep run starts as the programs do: the limit checked, the deep view
// made at home with its orbit (refused while orbits are), then the window.
bool enter_deep_run(const Run& run) {
    leave_deep_mode();
    if (deep_orbits_alive() != 0) fail(std::to_string(deep_orbits_alive()) + " orbits outlive their deep view");
    std::string why;
    if (!enter_deep_mode(run.deep_limit, why)) {
        if (why != "out of memory: cannot allocate the home view's reference orbit")
            fail(std::string("--deep-limit ") + run.deep_limit + " refused: " + why);
        return false;
    }
    use_number_type(&fuzz_deep_numbers);
    pending_start = run.deep_start;
    pending_manual = run.deep_manual;
    return true;
}

// A detail picture costs some K x K frames: the next one waits when the
// last frame's passes that many times over would overrun the budget.  At a
// start-up, before any frame says what the view costs, only K = 2 is made
// (its two frames may overrun the budget: some 1.5 s at most).
void hold_detail_over_budget(const Run& run, bool start_up = false) {
    const long long k = run.detail_scale;
    const bool unknown = start_up && run.last_frame_passes == 0;
    const bool hold = unknown ? k > 2 : run.passes + run.last_frame_passes * k * k >= deep_pass_budget;
    detail.on_hold = k > 1 && hold ? 1 : 0;
}

void check_screen(Run& run) {
    if (!run.screen_written) return;
    run.screen_written = false;
    const std::string why = reliability::screen_fault(run.config.fill);
    if (!why.empty()) fail(why);
}

// --- [SECTION] inputs ----------------------------------------------------------

void start_run(Run& run, int failing_step) {
    check_screen(run);  // of the run before
    run.config.failing_display_step = failing_step;
    offscreen_reset(run.config);
    restore_start_values_for_testing();
    run.events_checked = 0;
    hold_detail_over_budget(run, true);
    if (run.deep_start && !enter_deep_run(run)) {
        run.running = false;  // the program said why and ended
        return;
    }
    run.ending = false;
    if (run.place_kind != reliability::PlaceStart::none) {
        std::string why;
        if (!reliability::start_at_place(run.place, run.place_kind, run.deep_start != nullptr, why)) {
            // The recorder refuses it in one line: the program ends.
            if (why.empty() || why.find('\n') != std::string::npos) fail("a place refused without one line: " + why);
            run.running = false;
            run.messages = message_budget;  // and the input ends
            return;
        }
    }
    if (!platform_create_window(window_title, window_procedure)) fail("the window was refused");
    run.running = true;
    check(run, true);
}

// Delivers one message through the backend's own queue, or the next timer
// tick when `post` is false.  A quit ends the run with exit code 0.
void deliver(Run& run, bool post, uint32_t message = 0, uintptr_t wparam = 0, intptr_t lparam = 0) {
    if (!run.running || run.spent()) return;
    hold_detail_over_budget(run);
    ++run.messages;
    if (post) offscreen_post(message, wparam, lparam);
    Message m{};
    if (!platform_get_message(m)) {
        if (m.wparam != 0) fail("the loop ended with exit code " + std::to_string(m.wparam));
        run.running = false;
        return;
    }
    platform_dispatch_message(m);
    check(run);
    // The recorder ends the flight once its route is finished.
    if (route_finished() && !run.ending) {
        run.ending = true;
        offscreen_post(WM_DESTROY);
    }
    // Between frames the timer is always armed, unless Q or WM_DESTROY
    // stopped it and posted the quit, which the loop must take next.
    if (offscreen_timer_armed()) return;
    Message after{};
    if (platform_get_message(after)) fail("a message arrived with no timer armed");
    if (after.wparam != 0) fail("no timer and no quit: the loop ended with code " + std::to_string(after.wparam));
    run.running = false;
}

void key(Run& run, uint32_t code) { deliver(run, true, WM_KEYDOWN, code, 0); }

// A place's bytes (the layout above): false when its text is refused, which
// must be in one line.
bool read_place(Reader& in, Run& run, int kind) {
    const uint8_t window = in.byte();
    if (window != 0) {
        run.detail_scale = 2 + ((window - 1) & 3);
        if ((window & 0x80) == 0) {
            run.window_width = 16 + int(in.word16() % uint32_t(image_columns * run.detail_scale - 15));
            run.window_height = 16 + int(in.word16() % uint32_t(image_rows * run.detail_scale - 15));
        }
    }
    const size_t length = in.byte();
    std::string text;
    for (size_t i = 0; i < length && !in.done(); ++i) text += char(in.byte());
    std::string why;
    const bool file = text.find('\n') != std::string::npos || (!text.empty() && text[0] == '(');
    if (!(file ? parse_location_file_text(text, "place", run.place, why)
               : parse_location_numbers(text, run.place, why))) {
        if (why.empty() || why.find('\n') != std::string::npos)
            fail("the location '" + text + "' refused without one line: " + why);
        return false;
    }
    run.place_kind = reliability::PlaceStart(kind);
    if (location_needs_deep(run.place)) {
        run.deep_start = &deep_starts[0];  // the start-up's settle is the place's (start_at_place)
        run.place_limit = default_deep_limit_for(run.place);
        run.deep_limit = run.place_limit.c_str();
    }
    return true;
}

void play(Reader& in) {
    Run run;
    const uint8_t setup = in.byte();
    run.config.keep_record = true;  // one input is short; the record is checked as it grows
    run.config.pitch = pitches[(setup >> 3) & 3];
    run.config.fill = in.byte();
    uint32_t seed = in.byte();
    for (int i = 1; i < 4; ++i) seed |= uint32_t(in.byte()) << (8 * i);
    use_fixed_seed(seed);
    if (setup & 0x80) {
        const uint8_t start = in.byte();
        run.deep_start = &deep_starts[(start & 0x7f) % deep_start_count];
        run.deep_manual = (start & 0x80) != 0;
        const int k = 1 + ((setup >> 5) & 3);
        run.detail_scale = k > 1 ? k : 0;
        const uint8_t limit = in.byte();
        if (limit & 0x80) {
            // Refused by its check and by the start of deep mode alike.
            const char* text = refused_deep_limits[limit % (sizeof refused_deep_limits / sizeof refused_deep_limits[0])];
            std::string why;
            if (check_deep_limit(text, why) || why.empty()) fail(std::string("--deep-limit '") + text + "' taken");
            if (enter_deep_mode(text, why) || deep_mode()) fail(std::string("deep mode entered with '") + text + "'");
            return;
        }
        run.deep_limit = deep_limits[limit % (sizeof deep_limits / sizeof deep_limits[0])];
    } else if ((setup >> 5) & 3) {
        if (!read_place(in, run, (setup >> 5) & 3)) return;
    }
    if (run.window_width > 0) {
        if (!set_detail_window(run.detail_scale, run.window_width, run.window_height))
            fail("no memory for the detail picture's window");
    } else if (set_detail_scale(run.detail_scale) != run.detail_scale) {
        fail("no memory for the detail picture");
    }
    start_run(run, (setup & 7) == 7 ? 0 : setup & 7);

    while (!in.done() && !run.spent()) {
        if (!run.running) start_run(run, 0);
        const uint8_t op = in.byte();
        const uint8_t arg = op & 31;
        switch (op >> 5) {
            case 0:
                key(run, in.byte());
                break;
            case 1:
                key(run, bound_keys[arg % bound_key_count]);
                break;
            case 2: {
                const uint32_t x = in.word16();
                const uint32_t y = in.word16();
                deliver(run, true, WM_LBUTTONDOWN, 0, make_point_lparam(x, y));
                break;
            }
            case 3:
                deliver(run, true, WM_RBUTTONDOWN, 0, make_point_lparam(arg, arg));
                break;
            case 4:
                for (int i = 0; i <= arg % 4; ++i) deliver(run, false);
                break;
            case 5: {
                const uint8_t w = in.byte();
                const int32_t step = int8_t(w);
                const uint32_t stray[] = {WM_DESTROY, WM_SYSKEYDOWN, WM_TIMER, 0x0200 /* mouse move */};
                const uint32_t gesture[] = {WM_MOUSEWHEEL, WM_PINCH, WM_DRAG};
                if (arg < 16) {
                    deliver(run, true, stray[arg % 4], w, make_point_lparam(w, w));
                } else {
                    deliver(run, true, gesture[arg % 3], make_step_wparam(step), intptr_t(3 * step));
                }
                break;
            }
            case 6:
                if (run.deep_start && arg >= 16) {
                    fail_deep_orbits_for_testing((arg & 1) != 0);
                } else {
                    start_run(run, arg % 7);
                }
                break;
            default: {
                const uint32_t code = bound_keys[arg % bound_key_count];
                const int repeats = in.byte() + 1;
                for (int i = 0; i < repeats && run.running; ++i) key(run, code);
                break;
            }
        }
    }
    check_screen(run);
    use_clock_seed();
    set_detail_scale(0);
    reliability::forget_place();
    if (run.deep_start) {
        leave_deep_mode();
        fail_deep_orbits_for_testing(false);
        if (deep_orbits_alive() != 0) fail(std::to_string(deep_orbits_alive()) + " orbits outlive their deep view");
    }
    // Whatever the input made is given back (the backend's record above
    // all): libFuzzer takes memory an input leaves behind for a possible
    // leak and runs the input again to see.
    offscreen_reset(OffscreenConfig{});
}

}  // namespace

// --- [SECTION] entry -----------------------------------------------------------

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fast kernel as the explorer runs it, on the calling thread alone:
    // fuzzing runs many processes side by side, and a frame that waits for a
    // second thread the system has put aside waits longer than it computes.
    // The threads are held to the plain loops by the fast-kernel tests.
    select_frame_kernel(FrameKernel::fast, 1);
    // libFuzzer runs the mutations of one input one after the other, and
    // each flies the frames of the one before up to the byte it changed: so
    // the pictures of the last input or two (1,024 of them, about 160 MB)
    // are kept, and those frames are copied, not built again.  Without the
    // memory the frames are built.
    remember_pictures(1024);
    // The stall report goes to standard output; the fuzzer's own lines go to
    // standard error.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    play(in);
    return 0;
}
