// The host through the offscreen backend: the start-up, the frame sequence and
// its pacing in virtual time, Julia mode, the display steps and their failure
// boxes, the bytes that reach pixel memory, and the two ways to end.
//
// Every test drives the real window procedure: the window is made with
// platform_create_window, messages go through the queue or are dispatched one
// by one, and the assertions read what the backend recorded.
//
// [SECTION] helpers: events, views, shots, endings and the fixture
// [SECTION] start-up: the two start-up frames, at home and at a view
// [SECTION] frame cycle: the frame sequence, timer messages, the default procedure, the ticks' timing
// [SECTION] julia mode: the Julia image shown, the autopilot's flight left alone
// [SECTION] display: failing display steps, shut-down, the present step's bytes, the two endings
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/frame_cycle.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "platform/platform.h"
#include "tests/support/offscreen_record.h"

namespace {

constexpr uint32_t test_seed = 20261222;
constexpr int pixel_count = 320 * 240;
constexpr uint8_t untouched = 0xa5;  // what the backend fills pixel memory with

// --- what the backend recorded, as short readable lines ---

// --- [SECTION] helpers ---------------------------------------------------------

std::vector<std::string> events_since(size_t mark) { return recorded_since(mark, true); }

size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

bool same_view(const ViewRect& a, const ViewRect& b) {
    return a.x_max == b.x_max && a.x_min == b.x_min && a.y_max == b.y_max && a.y_min == b.y_min;
}

std::string text_of(const ViewRect& v) {
    return "(" + std::to_string(v.x_max) + ", " + std::to_string(v.x_min) + ", " + std::to_string(v.y_max) +
           ", " + std::to_string(v.y_min) + ")";
}

// --- the screen ---

// Bytes 0..2 of every screen pixel hold the low bytes of the colour buffer.
::testing::AssertionResult screen_shows(const std::vector<uint8_t>& memory, const int16_t* rgb) {
    const size_t pitch = size_t(offscreen_pitch());
    if (memory.size() != pitch * 240) return ::testing::AssertionFailure() << "no pixel memory";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c) {
                const int i = 320 * y + x;
                const uint8_t want = uint8_t(rgb[3 * i + c]);
                const uint8_t got = memory[size_t(y) * pitch + size_t(4 * x + c)];
                if (got != want)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") byte " << c
                                                         << " is " << int(got) << ", want " << int(want);
            }
    return ::testing::AssertionSuccess();
}

// Byte 3 of every pixel and the bytes after each row's 320 pixels still hold
// what the memory held before anything wrote it.
::testing::AssertionResult only_colour_bytes_written(const std::vector<uint8_t>& memory) {
    const size_t pitch = size_t(offscreen_pitch());
    for (size_t y = 0; y < 240; ++y) {
        for (size_t x = 0; x < 320; ++x)
            if (memory[y * pitch + 4 * x + 3] != untouched)
                return ::testing::AssertionFailure() << "byte 3 of pixel (" << x << ", " << y << ") was written";
        for (size_t b = 1280; b < pitch; ++b)
            if (memory[y * pitch + b] != untouched)
                return ::testing::AssertionFailure() << "byte " << b << " of row " << y << " was written";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult screen_is_black(const std::vector<uint8_t>& memory) {
    const size_t pitch = size_t(offscreen_pitch());
    if (memory.size() != pitch * 240) return ::testing::AssertionFailure() << "no pixel memory";
    for (size_t y = 0; y < 240; ++y)
        for (size_t x = 0; x < 320; ++x)
            for (size_t c = 0; c < 3; ++c)
                if (memory[y * pitch + 4 * x + c] != 0)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") byte " << c << " is "
                                                         << int(memory[y * pitch + 4 * x + c]);
    return only_colour_bytes_written(memory);
}

std::vector<int16_t> copy_of(const int16_t* buffer, size_t values) { return {buffer, buffer + values}; }

// --- what every show looked like ---

struct Shot {
    DisplayUpdate what;
    uint32_t message;  // the message being dispatched
    uint64_t clock_ms;
    bool timer_armed;
    ViewRect current_view;
    ViewRect previous_view;
    std::vector<uint8_t> screen;
};

struct ShotLog {
    std::vector<Shot> shots;
    uint32_t frame_ms = 0;  // a sleep inside the sequence: a frame this slow
    bool keep_screens = true;
};

void record_shot(DisplayUpdate what, uint32_t message, uintptr_t, void* context) {
    ShotLog& log = *static_cast<ShotLog*>(context);
    Shot s{what, message, offscreen_clock_ms(), offscreen_timer_armed(), view.current_view, view.previous_view, {}};
    if (log.keep_screens) s.screen = offscreen_pixel_memory();
    log.shots.push_back(std::move(s));
    if (log.frame_ms) platform_sleep(log.frame_ms);
}

// Tick hook: after `ticks` timer ticks, post `message` (WM_DESTROY or a key).
struct Ending {
    uint64_t ticks;
    uint32_t message;
    uintptr_t wparam;
};

void end_after(uint64_t tick, void* context) {
    const Ending& e = *static_cast<Ending*>(context);
    if (tick == e.ticks + 1) offscreen_post(e.message, e.wparam);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { start_afresh(); }

    static void start_afresh(const OffscreenConfig& config = OffscreenConfig()) {
        restore_start_values_for_testing();
        use_fixed_seed(test_seed);
        start_up_at_home();
        select_frame_kernel(FrameKernel::scalar, 1);
        offscreen_reset(config);
    }

    void open() {
        window = platform_create_window(window_title, window_procedure);
        ASSERT_NE(window, nullptr) << platform_error();
    }

    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        return platform_dispatch_message(Message{window, message, wparam, lparam});
    }

    WindowHandle window = nullptr;
};

// The home view's first Mandelbrot image, as the start-up builds it.
std::vector<int16_t> home_frame_rgb() {
    restore_start_values_for_testing();
    reset_view();
    build_mandelbrot_frame();
    std::vector<int16_t> rgb = copy_of(view.frame_rgb, 3 * pixel_count);
    restore_start_values_for_testing();
    return rgb;
}

// --- start-up ---

// --- [SECTION] start-up --------------------------------------------------------

TEST_F(HostTest, StartUpShowsTheHomeImageThenAWholeFrameSequenceBeforeCreationReturns) {
    const std::vector<int16_t> home_rgb = home_frame_rgb();
    view.current_view = {1, 2, 3, 4};  // the reset must come first
    ShotLog log;
    offscreen_set_show_hook(record_shot, &log);
    open();

    EXPECT_EQ(events_since(0), (std::vector<std::string>{"display step 1", "display step 2", "display step 3",
                                                         "display step 4", "display step 5", "show frame",
                                                         "set timer 1 120", "kill timer 1", "show frame",
                                                         "set timer 1 120"}));
    ASSERT_EQ(log.shots.size(), 2u);
    EXPECT_EQ(offscreen_ticks_delivered(), 0u);
    EXPECT_TRUE(offscreen_timer_armed());

    // First picture: the home view, reset but not yet moved by the autopilot.
    const Shot& first = log.shots[0];
    EXPECT_EQ(first.message, uint32_t(WM_CREATE));
    EXPECT_TRUE(same_view(first.current_view, home_view)) << text_of(first.current_view);
    EXPECT_TRUE(same_view(first.previous_view, ViewRect{10, -10, 8, -8})) << text_of(first.previous_view);
    EXPECT_TRUE(screen_shows(first.screen, home_rgb.data()));

    // Second picture: after one glide step away from home, built from the moved view.
    const Shot& second = log.shots[1];
    EXPECT_EQ(second.message, uint32_t(WM_CREATE));
    EXPECT_TRUE(same_view(second.previous_view, home_view)) << text_of(second.previous_view);
    EXPECT_FALSE(same_view(second.current_view, home_view));
    EXPECT_TRUE(screen_shows(second.screen, view.frame_rgb));
    const std::vector<int16_t> shown = copy_of(view.frame_rgb, 3 * pixel_count);
    build_mandelbrot_frame();
    EXPECT_TRUE(copy_of(view.frame_rgb, 3 * pixel_count) == shown) << "the second frame is not of the moved view";
}

// A start view goes in with the reset, before the first frame: both start-up
// frames show it, the autopilot is off and leaves it where it is, and Esc
// goes home as always.
TEST_F(HostTest, StartUpAtAViewShowsItInBothFramesWithTheAutopilotOffAndEscGoesHome) {
    const ViewRect start{-0.73f, -0.75f, 0.115f, 0.1f};
    reset_view();
    start_at_view(start);
    build_mandelbrot_frame();
    const std::vector<int16_t> start_rgb = copy_of(view.frame_rgb, 3 * pixel_count);
    restore_start_values_for_testing();

    start_up_at(start);
    ShotLog log;
    offscreen_set_show_hook(record_shot, &log);
    open();
    ASSERT_EQ(log.shots.size(), 2u);
    for (const Shot& shot : log.shots) {
        EXPECT_TRUE(same_view(shot.current_view, start)) << text_of(shot.current_view);
        EXPECT_TRUE(screen_shows(shot.screen, start_rgb.data()));
    }
    EXPECT_TRUE(same_view(log.shots[0].previous_view, ViewRect{-1.46f, -1.5f, 0.23f, 0.2f}))
        << text_of(log.shots[0].previous_view);
    EXPECT_EQ(view.autopilot_on, 0);

    send(WM_TIMER, frame_timer_id);
    EXPECT_TRUE(same_view(log.shots.back().current_view, start)) << "the autopilot moved the view";
    send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(view.autopilot_on, 1);
    EXPECT_TRUE(same_view(log.shots.back().previous_view, home_view))
        << "Esc's frame glides from " << text_of(log.shots.back().previous_view);
    start_up_at_home();
}

// --- the frame sequence ---

// --- [SECTION] frame cycle -----------------------------------------------------

TEST_F(HostTest, FrameSequenceStopsTheTimerStepsTheAutopilotBuildsPresentsAndArmsTheTimer) {
    open();
    const ViewRect before = view.current_view;
    ShotLog log;
    offscreen_set_show_hook(record_shot, &log);
    const size_t mark = offscreen_events().size();

    EXPECT_EQ(send(WM_TIMER, frame_timer_id), 0);

    EXPECT_EQ(events_since(mark), (std::vector<std::string>{"kill timer 1", "show frame", "set timer 1 120"}));
    ASSERT_EQ(log.shots.size(), 1u);
    EXPECT_FALSE(log.shots[0].timer_armed) << "the timer must be stopped while the frame is built and shown";
    EXPECT_TRUE(offscreen_timer_armed());
    // The autopilot moved the view before the frame was built: the picture is
    // that of the view as the step left it.
    EXPECT_FALSE(same_view(view.current_view, before));
    EXPECT_TRUE(same_view(view.previous_view, before));
    EXPECT_TRUE(screen_shows(log.shots[0].screen, view.frame_rgb));
    const std::vector<int16_t> shown = copy_of(view.frame_rgb, 3 * pixel_count);
    build_mandelbrot_frame();
    EXPECT_TRUE(copy_of(view.frame_rgb, 3 * pixel_count) == shown);
}

TEST_F(HostTest, TimerMessageRunsAFrameWhateverItsIdentifier) {
    open();
    for (uintptr_t id : {uintptr_t(0), uintptr_t(1), uintptr_t(2), uintptr_t(99), uintptr_t(0xffffffffu)}) {
        SCOPED_TRACE("timer id " + std::to_string(id));
        const size_t mark = offscreen_events().size();
        const ViewRect before = view.current_view;
        EXPECT_EQ(send(WM_TIMER, id), 0);
        EXPECT_EQ(events_since(mark), (std::vector<std::string>{"kill timer 1", "show frame", "set timer 1 120"}));
        EXPECT_FALSE(same_view(view.current_view, before)) << "no autopilot step ran";
    }
}

TEST_F(HostTest, MessagesThatAreNoCommandGoToTheDefaultProcedure) {
    open();
    const size_t mark = offscreen_events().size();
    const ViewState before = view;
    const uint32_t left_double_click = 0x0203, paint = 0x000f;
    EXPECT_EQ(send(WM_SYSKEYDOWN, 'Q'), 0);  // Alt+Q is not the Q command
    EXPECT_EQ(send(WM_SYSKEYDOWN, VK_SPACE), 0);
    EXPECT_EQ(send(left_double_click, 0, make_point_lparam(0, 0)), 0);
    EXPECT_EQ(send(paint), 0);
    EXPECT_EQ(events_since(mark), std::vector<std::string>{});
    EXPECT_TRUE(same_view(view.current_view, before.current_view));
    EXPECT_EQ(view.autopilot_toggle_request, before.autopilot_toggle_request);
}

// Tick k arrives 120 ms after sequence k-1 has ended, however long the
// sequence took; ticks never queue up behind a slow frame.
TEST_F(HostTest, TicksArrive120msAfterTheEndOfTheLastSequence) {
    struct Case {
        uint32_t frame_ms;
    };
    for (Case c : {Case{0}, Case{300}}) {
        SCOPED_TRACE("frames of " + std::to_string(c.frame_ms) + " ms");
        start_afresh();
        ShotLog log;
        log.frame_ms = c.frame_ms;
        log.keep_screens = false;
        Ending ending{5, WM_DESTROY, 0};
        offscreen_set_show_hook(record_shot, &log);
        offscreen_set_tick_hook(end_after, &ending);
        open();
        EXPECT_EQ(offscreen_run_loop(), 0);
        EXPECT_EQ(offscreen_ticks_delivered(), 5u);

        // Two start-up frames, five ticks, and the cleared screen at the end.
        ASSERT_EQ(log.shots.size(), 8u);
        uint64_t end_of_previous = 2 * uint64_t(c.frame_ms);  // the start-up's two frames
        for (size_t k = 1; k <= 5; ++k) {
            const Shot& tick = log.shots[1 + k];
            EXPECT_EQ(tick.message, uint32_t(WM_TIMER));
            EXPECT_EQ(tick.clock_ms, end_of_previous + 120) << "tick " << k;
            end_of_previous = tick.clock_ms + c.frame_ms;
        }
        if (c.frame_ms == 300) {
            EXPECT_EQ(log.shots[3].clock_ms - log.shots[2].clock_ms, 420u);
        }
    }
}

// A command that runs a frame restarts the wait; the coordinates report holds
// the next tick back until its half-second pause is over.
TEST_F(HostTest, CommandsRestartTheWaitForTheNextTick) {
    struct Case {
        const char* name;
        std::vector<uintptr_t> keys;  // posted just before tick 2
        uint64_t tick_2_at;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 240},
        {"D", {'D'}, 120 + 500},
        {"D then C", {'D', 'C'}, 120 + 500 + 120},
        {"unbound B", {'B'}, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        ShotLog log;
        log.keep_screens = false;
        struct Script {
            const std::vector<uintptr_t>* keys;
        } script{&c.keys};
        offscreen_set_show_hook(record_shot, &log);
        offscreen_set_tick_hook(
            [](uint64_t tick, void* context) {
                const Script& s = *static_cast<Script*>(context);
                if (tick == 2)
                    for (uintptr_t k : *s.keys) offscreen_post(WM_KEYDOWN, k);
                if (tick == 3) offscreen_post(WM_DESTROY);
            },
            &script);
        open();
        EXPECT_EQ(offscreen_run_loop(), 0);
        std::vector<uint64_t> tick_times;
        for (const Shot& s : log.shots)
            if (s.message == WM_TIMER) tick_times.push_back(s.clock_ms);
        ASSERT_EQ(tick_times.size(), 2u);
        EXPECT_EQ(tick_times[0], 120u);
        EXPECT_EQ(tick_times[1], c.tick_2_at);
    }
}

// --- Julia mode ---

// --- [SECTION] julia mode ------------------------------------------------------

TEST_F(HostTest, JuliaModeShowsTheJuliaImageWhileTheMandelbrotFrameIsStillBuilt) {
    const std::vector<int16_t> home_rgb = home_frame_rgb();
    view.julia_mode = 1;  // kept by the reset
    ShotLog log;
    offscreen_set_show_hook(record_shot, &log);
    open();
    ASSERT_EQ(log.shots.size(), 2u);
    // The start-up's first picture is the Mandelbrot image in every mode.
    EXPECT_TRUE(screen_shows(log.shots[0].screen, home_rgb.data()));
    EXPECT_TRUE(screen_shows(log.shots[1].screen, view.julia_rgb));

    send(WM_TIMER, frame_timer_id);
    ASSERT_EQ(log.shots.size(), 3u);
    EXPECT_TRUE(screen_shows(log.shots[2].screen, view.julia_rgb));
    EXPECT_TRUE(copy_of(view.julia_rgb, 3 * pixel_count) != copy_of(view.frame_rgb, 3 * pixel_count));

    // Both images are of the view as this sequence's autopilot step left it.
    const std::vector<int16_t> counts = copy_of(view.frame_counts, pixel_count);
    const std::vector<int16_t> julia = copy_of(view.julia_rgb, 3 * pixel_count);
    build_mandelbrot_frame();
    build_julia_frame();
    EXPECT_TRUE(copy_of(view.frame_counts, pixel_count) == counts);
    EXPECT_TRUE(copy_of(view.julia_rgb, 3 * pixel_count) == julia);

    // Switched off, the very next sequence shows the Mandelbrot image again.
    view.julia_mode = 0;
    send(WM_TIMER, frame_timer_id);
    EXPECT_TRUE(screen_shows(log.shots[3].screen, view.frame_rgb));
}

// The autopilot reads the Mandelbrot counts in Julia mode too: the same seed
// flies the same course with and without the Julia image.
TEST_F(HostTest, JuliaModeLeavesTheAutopilotsFlightAlone) {
    std::vector<std::vector<ViewRect>> courses;
    for (int32_t julia : {0, 1}) {
        start_afresh();
        view.julia_mode = julia;
        ShotLog log;
        log.keep_screens = false;
        Ending ending{12, WM_DESTROY, 0};
        offscreen_set_show_hook(record_shot, &log);
        offscreen_set_tick_hook(end_after, &ending);
        open();
        EXPECT_EQ(offscreen_run_loop(), 0);
        std::vector<ViewRect> course;
        for (const Shot& s : log.shots) course.push_back(s.current_view);
        course.push_back(view.target_view);
        courses.push_back(course);
    }
    ASSERT_EQ(courses[0].size(), courses[1].size());
    for (size_t i = 0; i < courses[0].size(); ++i)
        EXPECT_TRUE(same_view(courses[0][i], courses[1][i]))
            << "frame " << i << ": " << text_of(courses[0][i]) << " vs " << text_of(courses[1][i]);
}

// --- display failures ---

// --- [SECTION] display ---------------------------------------------------------

TEST_F(HostTest, EachFailingDisplayStepShowsItsOneBoxAndTheRunGoesOnWritingNothing) {
    struct Case {
        int step;
        const char* text;
    };
    const Case cases[] = {
        {1, "Could not initialize DirectDraw"},
        {2, "Could not set DirectDraw cooperative level"},
        {3, "Could not set DirectDraw video display mode"},
        {4, "Could not create DirectDraw primary surface"},
        {5, "Could not lock DirectDraw primary surface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        OffscreenConfig config;
        config.failing_display_step = c.step;
        start_afresh(config);
        open();
        send(WM_TIMER, frame_timer_id);
        send(WM_KEYDOWN, VK_SPACE);
        const std::vector<std::string> events = events_since(0);

        std::vector<std::string> steps, boxes;
        for (const std::string& e : events) {
            if (e.rfind("display step", 0) == 0) steps.push_back(e);
            if (e.rfind("box", 0) == 0) boxes.push_back(e);
        }
        std::vector<std::string> tried;
        for (int s = 1; s <= c.step; ++s) tried.push_back("display step " + std::to_string(s));
        EXPECT_EQ(steps, tried) << "a step after the failing one was tried";
        EXPECT_EQ(boxes, std::vector<std::string>{std::string("box [DirectDraw Error] ") + c.text + " style 48"});

        // The start-up and the frames went on: the timer around three sequences.
        EXPECT_EQ(count_of(events, "kill timer 1"), 3u);
        EXPECT_EQ(count_of(events, "set timer 1 120"), 4u);
        EXPECT_EQ(count_of(events, "show frame"), 0u);
        EXPECT_TRUE(offscreen_pixel_memory().empty()) << "pixel memory was handed out";
        EXPECT_EQ(view.autopilot_on, 0) << "the Space command's frame did not run";
        EXPECT_FALSE(display_held());

        // Shutting down writes nothing either and still ends with exit code 0.
        const size_t mark = offscreen_events().size();
        send(WM_DESTROY);
        const std::vector<std::string> ending = events_since(mark);
        EXPECT_EQ(count_of(ending, "show cleared"), 0u);
        EXPECT_EQ(ending.back(), "quit 0");
        EXPECT_FALSE(offscreen_timer_armed());
    }
}

// Without a surface there is nothing to unlock: no unlock, no second box.
TEST_F(HostTest, ShutDownAfterAFailedSetUpBeforeTheSurfaceTriesNoUnlock) {
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        OffscreenConfig config;
        config.failing_display_step = step;
        start_afresh(config);
        open();
        const size_t mark = offscreen_events().size();
        send(WM_DESTROY);
        EXPECT_EQ(events_since(mark), (std::vector<std::string>{"kill timer 1", "quit 0"}));
    }
}

TEST_F(HostTest, FailedUnlockShowsItsBoxAndTheShutDownGoesOn) {
    OffscreenConfig config;
    config.failing_display_step = 6;
    start_afresh(config);
    open();
    const size_t mark = offscreen_events().size();
    send(WM_DESTROY);
    EXPECT_EQ(events_since(mark),
              (std::vector<std::string>{"show cleared", "display step 6",
                                        "box [DirectDraw Error] Could not unlock DirectDraw primary surface style 48",
                                        "kill timer 1", "quit 0"}));
    EXPECT_TRUE(screen_is_black(offscreen_pixel_memory()));
    // The display counts as given back: later frames write nothing.
    const std::vector<uint8_t> after = offscreen_pixel_memory();
    send(WM_TIMER, frame_timer_id);
    EXPECT_TRUE(offscreen_pixel_memory() == after);
    EXPECT_FALSE(display_held());
}

// --- the bytes in pixel memory ---

TEST_F(HostTest, PresentWritesTheLowByteOfEachChannelIntoBytesZeroToTwo) {
    open();
    ASSERT_EQ(offscreen_pitch(), 1344);
    struct Pixel {
        int16_t c0, c1, c2;
        uint8_t blue, green, red;  // bytes 0, 1, 2 of the screen pixel
    };
    const Pixel table[] = {
        {255, 0, 0, 255, 0, 0},           // channel 0 is blue, byte 0
        {0, 255, 0, 0, 255, 0},           // green
        {0, 0, 255, 0, 0, 255},           // red
        {256, -1, 300, 0, 255, 44},       // low bytes, no clamping
        {-256, 32767, -32768, 0, 255, 0},
        {511, -255, 128, 255, 1, 128},
    };
    int16_t* rgb = view.frame_rgb;
    // Every other pixel from its index, so a wrong row or column shows.
    for (int i = 0; i < pixel_count; ++i) {
        rgb[3 * i] = int16_t(i);
        rgb[3 * i + 1] = int16_t(i >> 8);
        rgb[3 * i + 2] = int16_t(-i);
    }
    const int placed_at[] = {0, 1, 319, 320, 320 * 120 + 160, pixel_count - 1};
    for (size_t k = 0; k < std::size(table); ++k) {
        const int i = placed_at[k];
        rgb[3 * i] = table[k].c0;
        rgb[3 * i + 1] = table[k].c1;
        rgb[3 * i + 2] = table[k].c2;
    }
    present_frame(rgb);

    for (size_t k = 0; k < std::size(table); ++k) {
        const int x = placed_at[k] % 320, y = placed_at[k] / 320;
        SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        EXPECT_EQ(offscreen_screen_byte(x, y, 0), table[k].blue);
        EXPECT_EQ(offscreen_screen_byte(x, y, 1), table[k].green);
        EXPECT_EQ(offscreen_screen_byte(x, y, 2), table[k].red);
        EXPECT_EQ(offscreen_screen_byte(x, y, 3), untouched);
    }
    EXPECT_TRUE(screen_shows(offscreen_pixel_memory(), rgb));
    EXPECT_TRUE(only_colour_bytes_written(offscreen_pixel_memory()));
}

// --- the two endings ---

TEST_F(HostTest, DestroyAndQLeaveTheSameEnding) {
    struct Case {
        const char* name;
        uint32_t message;
        uintptr_t wparam;
    };
    const Case cases[] = {{"WM_DESTROY", WM_DESTROY, 0}, {"Q", WM_KEYDOWN, 'Q'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Ending ending{3, c.message, c.wparam};
        offscreen_set_tick_hook(end_after, &ending);
        open();
        const int exit_code = offscreen_run_loop();
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(offscreen_ticks_delivered(), 3u);

        const std::vector<std::string> events = events_since(0);
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
                  (std::vector<std::string>{"show cleared", "display step 6", "kill timer 1", "quit 0"}));
        EXPECT_EQ(count_of(events, "show frame"), 5u) << "two at start-up and one per tick, none after the ending";
        EXPECT_EQ(count_of(events, "display step 6"), 1u);
        EXPECT_FALSE(offscreen_timer_armed());
        EXPECT_FALSE(display_held());
        EXPECT_TRUE(screen_is_black(offscreen_pixel_memory()));

        // Nothing is written after the release, whatever still arrives.
        const std::vector<uint8_t> after = offscreen_pixel_memory();
        const size_t mark = offscreen_events().size();
        send(WM_TIMER, frame_timer_id);
        send(WM_KEYDOWN, VK_RIGHT);
        send(WM_LBUTTONDOWN, 0, make_point_lparam(10, 10));
        EXPECT_TRUE(offscreen_pixel_memory() == after);
        EXPECT_EQ(count_of(events_since(mark), "show frame"), 0u);
    }
}

}  // namespace
