// Whole flights with every pixel kernel: seeded random scripts flown through
// the recorder's path (the offscreen host, the explorer's window procedure
// and frame cycle, the recorder's trace line after every presented frame),
// once with the scalar kernel and once each with the fast kernel on 1, 2 and
// every thread, and on 1 thread keeping recent pictures as the fuzz target
// does.  The traces must be identical frame for frame: the views,
// steps, flags, counts and screen hash of the trace line, and besides them
// the whole 16-bit colour buffers and the Julia counts.
//
// A script mixes every bound key, several requests within one tick in any
// order, clicks anywhere, right clicks, dives of many zooms with the
// autopilot off (every other flight down to views 32-bit edges can hardly
// hold), Esc with the autopilot on and off, Julia mode with the
// marker, and both escape tests.  The flights are split into shards that
// ctest runs side by side.
//
// A longer run by hand (the environment is read when the tests run):
//   QUILLMERE_FLIGHT_SEEDS   flights in all (default 16; 8 under the
//                            sanitizers and without the fast kernels)
//   QUILLMERE_FLIGHT_TICKS   timer ticks per flight (default 32)
//   QUILLMERE_FLIGHT_FIRST_SEED  the first seed (default 1)
// Shard k flies the seeds FIRST + k, FIRST + k + 16, ...; ctest stops a test
// after 15 minutes, so a long run goes round it, e.g. (one line)
//   seq 0 15 | QUILLMERE_FLIGHT_SEEDS=400 xargs -P 8 -I{}
//     build/release/tools/record_kernel_flights_test --gtest_filter='*/{}'
// A failing flight's script is written to the test's temporary folder with
// the recorder command lines that replay it.
//
// [SECTION] scripts: the settings, the random script writer
// [SECTION] flights: one flight through the recorder's path, with each kernel; replay files
// [SECTION] tests: the shards
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flight/player.h"
#include "flight/script.h"
#include "flight/trace.h"
#include "host/frame_cycle.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "platform/platform.h"
#include "tests/support/picture_memo.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

namespace {

constexpr int shard_count = 16;

// --- [SECTION] scripts ---------------------------------------------------------

uint64_t setting(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    uint64_t value = 0;
    if (!text || !*text) return fallback;
    if (!parse_whole_number(text, 1000000, value)) {
        ADD_FAILURE() << name << "='" << text << "' is not a whole number";
        return fallback;
    }
    return value;
}

// --- the scripts ----------------------------------------------------------

// Writes a script in the recorder's own format, keeping track of the
// autopilot as the frame sequences will leave it, so that dives can switch
// it off first.
class ScriptWriter {
public:
    ScriptWriter(uint64_t seed, uint64_t ticks) : random_(seed), ticks_(ticks), deep_(seed % 2 == 1) {}

    bool dives_deep() const { return deep_; }

    std::string write() {
        // Every flight turns on Julia mode and the marker early, the case
        // where the two kernels once parted; some switch the escape test.
        if (ticks_ == 0) return text_;
        const uint64_t julia_and_marker = 1 + below(std::min<uint64_t>(8, ticks_));
        const uint64_t escape_test = chance(0.4) ? 1 + below(10) : 0;
        // Deep views cost most (every pixel may run all 256 passes, and the
        // autopilot's search may find nothing): every other flight dives
        // deep, and most leave the depths again soon.
        const uint64_t deep = deep_ ? std::min(ticks_, 3 + below(ticks_ * 2 / 3 + 1)) : 0;
        const uint64_t back_home = chance(0.8) ? deep + 1 + below(4) : 0;
        for (uint64_t tick = 1; tick <= ticks_; ++tick) {
            if (tick == deep) deep_dive(tick, 55 + below(25));
            if (tick == back_home) key(tick, "Esc");
            if (tick == julia_and_marker) julia_and_marker_on(tick);
            if (tick == escape_test) key(tick, "S");
            if (chance(0.45)) {
                settle();  // the autopilot flies alone
                continue;
            }
            const int what = int(below(100));
            if (what < 4) dive(tick, 5 + below(20));
            else if (what < 22) requests(tick);
            else if (what < 34) click(tick, "click " + std::to_string(below(320)) + " " + std::to_string(below(240)));
            else if (what < 40) rclick(tick);
            else if (what < 48) toggle_autopilot(tick, chance(0.5) ? "Space" : "A");
            else if (what < 54) key(tick, "Esc");
            else if (what < 58) key(tick, "D");
            else if (what < 64) key(tick, std::to_string(unbound_code()));
            else moves(tick);
            settle();  // the tick's own frame sequence
        }
        if (chance(0.3)) key(ticks_, "Q");  // the key's shut-down, not the window's
        return text_;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random_); }

    std::vector<std::string> shuffled(std::vector<std::string> items) {
        std::shuffle(items.begin(), items.end(), random_);
        return items;
    }

    void line(uint64_t tick, const std::string& input) { text_ += std::to_string(tick) + " " + input + "\n"; }

    // A key that runs a frame carries out a pending autopilot request.  Esc
    // with the autopilot off resets the view: the autopilot on again, the
    // marker off.
    void key(uint64_t tick, const std::string& name) {
        line(tick, "key " + name);
        if (name == "Esc" && !autopilot_on_) marker_on_ = false;
        if (name == "Esc") autopilot_on_ = true;
        if (name == "F") julia_on_ = !julia_on_;
        if (name == "T") marker_on_ = !marker_on_;
        if (name != "D" && name != "Q" && !is_unbound(name)) settle();
    }
    void click(uint64_t tick, const std::string& input) {
        line(tick, input);
        settle();
    }
    void rclick(uint64_t tick) {
        line(tick, "rclick");
        pending_toggle_ = !pending_toggle_;
    }
    void toggle_autopilot(uint64_t tick, const std::string& name) {
        line(tick, "key " + name);
        pending_toggle_ = !pending_toggle_;
        settle();
    }
    void julia_and_marker_on(uint64_t tick) {
        for (const std::string& k : shuffled({"F", "T"})) {
            if (k == "F" ? !julia_on_ : !marker_on_) key(tick, k);
        }
    }
    void settle() {
        if (pending_toggle_) autopilot_on_ = !autopilot_on_;
        pending_toggle_ = false;
    }
    static bool is_unbound(const std::string& name) { return !name.empty() && name[0] >= '0' && name[0] <= '9'; }
    int unbound_code() {
        // Codes below, between and above the bound ones (Q, 81, is left out).
        static const int codes[] = {0, 8, 13, 26, 33, 36, 41, 48, 57, 66, 69, 77, 82, 89, 91, 96, 104, 112, 255};
        return codes[below(sizeof codes / sizeof codes[0])];
    }

    // Mode requests, several to one tick and in any order, some twice.
    void requests(uint64_t tick) {
        std::vector<std::string> keys = {"C", "S", "T", "F"};
        keys.resize(1 + below(4));
        if (chance(0.3)) keys.push_back(keys[below(keys.size())]);
        for (const std::string& k : shuffled(keys)) key(tick, k);
        if (chance(0.2)) rclick(tick);
    }

    // Pans and zooms, a few to one tick.
    void moves(uint64_t tick) {
        static const char* const keys[] = {"Left", "Up", "Right", "Down", "H", "J", "K", "L", "Z", "X", "Z", "Z"};
        const uint64_t n = 1 + below(4);
        for (uint64_t i = 0; i < n; ++i) key(tick, keys[below(sizeof keys / sizeof keys[0])]);
    }

    // The autopilot off, then zooms in with clicks and pans between.
    void dive(uint64_t tick, uint64_t zooms) {
        if (autopilot_on_ != pending_toggle_) toggle_autopilot(tick, "Space");
        for (uint64_t i = 0; i < zooms; ++i) {
            if (chance(0.1)) click(tick, "click " + std::to_string(130 + below(60)) + " " + std::to_string(100 + below(40)));
            else if (chance(0.05)) key(tick, chance(0.5) ? "Left" : "Up");
            else key(tick, "Z");
        }
        if (chance(0.5)) key(tick, "T");
        if (chance(0.5)) key(tick, "F");
    }

    // From the home view down to views that 32-bit edges can hardly or no
    // longer hold, around a point on the edge of the set (deep inside it
    // every pixel would cost all 256 passes).  The clicks that keep the
    // point in the middle come from the view worked out here in double,
    // near enough to the explorer's 32-bit one.
    void deep_dive(uint64_t tick, uint64_t zooms) {
        struct Point {
            double x, y;
        };
        static const Point edge_points[] = {{-0.743643887, 0.131825904}, {0.0, 1.0},       {-2.0, 0.0},
                                            {0.25, 0.0},                 {-0.75, 0.0},      {-1.401155, 0.0},
                                            {-0.1010964, 0.9562865},     {-0.1528, 1.0397}};
        const Point p = edge_points[below(sizeof edge_points / sizeof edge_points[0])];
        if (autopilot_on_ != pending_toggle_) toggle_autopilot(tick, "Space");
        // Esc with the autopilot off resets the view, the autopilot on again;
        // the request made before it switches it off in Esc's own frame,
        // before it can glide.
        rclick(tick);
        key(tick, "Esc");
        double cx = 0, cy = 0, w = 10, h = 8;
        for (uint64_t i = 0; i < zooms; ++i) {
            if (i % 2 == 0) {
                const long x = std::lround((p.x - (cx - w / 2)) / w * 320);
                const long y = std::lround(240 - (p.y - (cy - h / 2)) / h * 240);
                if (x >= 0 && x < 320 && y >= 0 && y < 240) {
                    click(tick, "click " + std::to_string(x) + " " + std::to_string(y));
                    cx += w * (double(x) / 320 - 0.5);
                    cy += h * (double(240 - y) / 240 - 0.5);
                }
            }
            key(tick, "Z");
            w *= 0.8;
            h *= 0.8;
        }
        julia_and_marker_on(tick);
    }

    std::mt19937_64 random_;
    uint64_t ticks_;
    bool deep_;
    std::string text_;
    bool autopilot_on_ = true;
    bool julia_on_ = false;
    bool marker_on_ = false;
    bool pending_toggle_ = false;
};

// --- one flight -------------------------------------------------------------

// --- [SECTION] flights ---------------------------------------------------------

// What the flights reached, so that a change of the scripts cannot quietly
// keep them near the home view.
struct Reach {
    double seconds[5] = {0, 0, 0, 0, 0};  // per kernel, in the order flown
    long long recalled = 0;               // pictures the remembering kernel copied
    int frames = 0;
    int deep_dives = 0;  // flights with a deep dive
    int julia_with_marker_away_from_home = 0;
    double narrowest = 10;  // the smallest view width, in plane units
};

void note_reach(Reach& reach) {
    ++reach.frames;
    const ViewRect& v = view.current_view;
    const double width = double(v.x_max) - double(v.x_min);
    if (width >= 0 && width < reach.narrowest) reach.narrowest = width;
    const bool home = v.x_max == home_view.x_max && v.x_min == home_view.x_min && v.y_max == home_view.y_max &&
                      v.y_min == home_view.y_min;
    if (view.julia_mode && view.show_target_marker && !home) ++reach.julia_with_marker_away_from_home;
}


// Flown by the recorder's player: the inputs before their ticks, and after
// the last tick the destroy message.
struct Flight {
    FlightPlayer player;
    Reach* reach;  // null: not taken
    std::vector<std::string> lines;
};

void end_flight(void*) { offscreen_post(WM_DESTROY); }

uint64_t buffer_hash(const int16_t* values, size_t count) { return counts_hash(values, count); }

// The recorder's trace line, and after it what the screen does not show.
void after_show(DisplayUpdate what, uint32_t message, uintptr_t wparam, void* context) {
    if (what != DisplayUpdate::frame) return;
    Flight& f = *static_cast<Flight*>(context);
    const std::vector<uint8_t>& memory = offscreen_pixel_memory();
    player_frame(f.player, message, wparam, memory.empty() ? nullptr : memory.data(), offscreen_pitch());
    // The Julia buffers only from frames that built them: before the first
    // they hold what an earlier flight left.
    const size_t pixels = size_t(view.image_width) * size_t(view.image_height);
    char buffers[128];
    std::snprintf(buffers, sizeof buffers, " frame_rgb %016llx julia_counts %016llx julia_rgb %016llx",
                  static_cast<unsigned long long>(buffer_hash(view.frame_rgb, pixels * 3)),
                  static_cast<unsigned long long>(view.julia_mode ? buffer_hash(view.julia_counts, pixels) : 0),
                  static_cast<unsigned long long>(view.julia_mode ? buffer_hash(view.julia_rgb, pixels * 3) : 0));
    f.lines.push_back(std::string(f.player.line, f.player.line_length) + buffers);
    if (f.reach) note_reach(*f.reach);
}

struct Kernel {
    FrameKernel kernel;
    int threads;
    int remembered = 0;  // pictures kept, as the fuzz target keeps them
    std::string name() const {
        if (kernel == FrameKernel::scalar) return "scalar";
        const std::string on =
            threads <= 0 ? "fast on every thread" : "fast on " + std::to_string(threads) + " thread(s)";
        return remembered > 0 ? on + ", remembering " + std::to_string(remembered) + " pictures" : on;
    }
    std::string options() const {
        return kernel == FrameKernel::scalar ? "--kernel scalar" : "--kernel fast --threads " + std::to_string(threads);
    }
};

std::vector<std::string> fly(const std::vector<ScriptInput>& inputs, uint32_t seed, uint64_t ticks,
                             const Kernel& k, Reach* reach = nullptr, long long* recalled = nullptr) {
    restore_start_values_for_testing();  // the fields a reset keeps
    use_fixed_seed(seed);
    select_frame_kernel(k.kernel, k.threads);
    EXPECT_TRUE(remember_pictures(k.remembered));
    OffscreenConfig config;
    config.keep_record = false;
    offscreen_reset(config);
    Flight f{{}, reach, {}};
    f.player.inputs = inputs;
    f.player.length = ticks;
    f.player.post = offscreen_post;
    f.player.end = end_flight;
    offscreen_set_tick_hook(player_before_tick, &f.player);
    offscreen_set_show_hook(after_show, &f);
    WindowHandle window = platform_create_window(window_title, window_procedure);
    EXPECT_TRUE(window != nullptr);
    if (window) {
        platform_show_window(window);
        EXPECT_EQ(offscreen_run_loop(), 0) << k.name();
        platform_close_window(window);
    }
    offscreen_set_tick_hook(nullptr, nullptr);
    offscreen_set_show_hook(nullptr, nullptr);
    if (recalled) *recalled += pictures_recalled();
    remember_pictures(0);
    select_frame_kernel(FrameKernel::fast, 0);
    use_clock_seed();
    return f.lines;
}

void save_for_replay(uint64_t seed, uint64_t ticks, const std::string& script, const Kernel& k) {
    const std::string path = std::string(::testing::TempDir()) + "/kernel-flight-" + std::to_string(seed) + "-" +
                             std::to_string(getpid()) + ".txt";
    std::ofstream(path) << script;
    ADD_FAILURE() << "seed " << seed << ": replay with\n  quillmere-record --seed " << seed << " --ticks " << ticks
                  << " --script " << path << " --kernel scalar --trace scalar.jsonl\n  quillmere-record --seed "
                  << seed << " --ticks " << ticks << " --script " << path << " " << k.options()
                  << " --trace fast.jsonl";
}

// Without the fast kernels built, the fast loop is one plain loop whatever
// the thread count: one flight with it is enough.
bool fast_kernels_built() {
    select_frame_kernel(FrameKernel::fast, 2);
    const bool threaded = frame_worker_count() == 2;
    select_frame_kernel(FrameKernel::fast, 0);
    return threaded;
}

// The fuzz target's kernel too: one thread, with recent pictures kept (few
// places, so that they are pushed out as well).
std::vector<Kernel> fast_kernels() {
    const Kernel remembering{FrameKernel::fast, 1, 16};
    if (!fast_kernels_built()) return {Kernel{FrameKernel::fast, 1}, remembering};
    return {Kernel{FrameKernel::fast, 1}, Kernel{FrameKernel::fast, 2}, Kernel{FrameKernel::fast, 0}, remembering};
}

// Flies one script with every kernel; false at the first difference.
bool flight_matches(uint64_t seed, uint64_t ticks, Reach& reach) {
    ScriptWriter writer(seed, ticks);
    const std::string script = writer.write();
    if (writer.dives_deep() && ticks > 0) reach.deep_dives += 1;
    Script parsed;
    std::string error;
    const std::vector<ScriptInput>& inputs = parsed.inputs;
    if (!parse_script(script, "flight", parsed, error)) {
        ADD_FAILURE() << "seed " << seed << ": the script does not parse: " << error;
        return false;
    }
    const uint32_t reset_seed = uint32_t(seed);
    const Kernel scalar{FrameKernel::scalar, 1};
    using clock = std::chrono::steady_clock;
    clock::time_point start = clock::now();
    const std::vector<std::string> reference = fly(inputs, reset_seed, ticks, scalar, &reach);
    int run = 0;
    for (const Kernel& k : fast_kernels()) {
        reach.seconds[run] += std::chrono::duration<double>(clock::now() - start).count();
        start = clock::now();
        ++run;
        const std::vector<std::string> lines = fly(inputs, reset_seed, ticks, k, nullptr, &reach.recalled);
        const size_t common = std::min(reference.size(), lines.size());
        size_t i = 0;
        while (i < common && reference[i] == lines[i]) ++i;
        if (i == common && reference.size() == lines.size()) continue;
        if (i < common) {
            ADD_FAILURE() << "seed " << seed << ", " << k.name() << ": frame " << i << " of " << reference.size()
                          << " differs from the scalar kernel's\n  scalar: " << reference[i]
                          << "\n  fast:   " << lines[i];
        } else {
            ADD_FAILURE() << "seed " << seed << ", " << k.name() << ": " << lines.size()
                          << " frames, the scalar kernel " << reference.size();
        }
        save_for_replay(seed, ticks, script, k);
        return false;
    }
    reach.seconds[run] += std::chrono::duration<double>(clock::now() - start).count();
    return true;
}

// --- [SECTION] tests -----------------------------------------------------------

class KernelFlights : public ::testing::TestWithParam<int> {};

TEST_P(KernelFlights, GiveTheScalarTraceFrameForFrame) {
    const uint64_t seeds = setting("QUILLMERE_FLIGHT_SEEDS", sanitized || !fast_kernels_built() ? 8 : 16);
    const uint64_t ticks = setting("QUILLMERE_FLIGHT_TICKS", 32);
    const uint64_t first = setting("QUILLMERE_FLIGHT_FIRST_SEED", 1);
    Reach reach;
    int flown = 0, failed = 0;
    for (uint64_t s = first + uint64_t(GetParam()); s < first + seeds; s += shard_count) {
        ++flown;
        if (!flight_matches(s, ticks, reach)) ++failed;
    }
    std::printf("%d flights of %llu ticks, %d differed: %d frames, %d in Julia mode with the marker away from "
                "home, narrowest view %.3g, %lld pictures recalled; seconds scalar %.1f, fast on 1, 2, every "
                "thread %.1f %.1f %.1f, remembering %.1f\n",
                flown, static_cast<unsigned long long>(ticks), failed, reach.frames,
                reach.julia_with_marker_away_from_home, reach.narrowest, reach.recalled, reach.seconds[0],
                reach.seconds[1], reach.seconds[2], reach.seconds[3], reach.seconds[4]);
    if (flown == 0 || ticks == 0) return;  // no script to fly
    EXPECT_GT(reach.julia_with_marker_away_from_home, 0) << "the flights never meet the case";
    // Flights of the default length come back to views they showed (still
    // frames, the way home); a few ticks by hand may not.
    if (ticks >= 32) {
        EXPECT_GT(reach.recalled, 0) << "no picture came from the kept ones";
    }
    if (reach.deep_dives > 0) {
        EXPECT_LT(reach.narrowest, 1e-4) << "the deep dives stay shallow";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, KernelFlights, ::testing::Range(0, shard_count));

}  // namespace
