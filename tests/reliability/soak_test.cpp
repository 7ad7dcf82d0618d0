// The soak: a long stream of random inputs through the offscreen host, with
// the autopilot flying, the user taking over, hundreds of jumps home in
// manual mode and now and then a quit and a fresh start.  Nothing may crash,
// every rule of host_checks.h must hold, and the resident memory at the end
// must lie within 1 MiB of where it stood after the first 1,000 frames.
//
// QUILLMERE_SOAK_FRAMES sets the number of frame sequences (100,000 unless
// told otherwise; the sanitized CI build runs fewer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "host/frame_cycle.h"
#include "imaging/view_state.h"
#include "platform/offscreen.h"
#include "tests/reliability/host_checks.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

long soak_frames() {
    const char* text = std::getenv("QUILLMERE_SOAK_FRAMES");
    const long n = text ? std::atol(text) : 0;
    return n > 0 ? n : 100000;
}

struct Soak {
    OffscreenConfig config;
    long frames = 0;
    long manual_homes = 0;
    long fresh_runs = 0;
    bool running = false;
};

void count_frame(DisplayUpdate what, uint32_t, void* context) {
    if (what == DisplayUpdate::frame) ++static_cast<Soak*>(context)->frames;
}

void start(Soak& soak) {
    offscreen_reset(soak.config);
    offscreen_set_show_hook(count_frame, &soak);
    restore_start_values_for_testing();
    ASSERT_NE(platform_create_window(window_title, window_procedure), nullptr);
    soak.running = true;
    ++soak.fresh_runs;
}

// One message: the posted one, or the next timer tick.
void deliver(Soak& soak, bool post, uint32_t message = 0, uintptr_t wparam = 0, intptr_t lparam = 0) {
    if (post) offscreen_post(message, wparam, lparam);
    Message m{};
    ASSERT_TRUE(platform_get_message(m)) << "the loop ended with code " << m.wparam;
    platform_dispatch_message(m);
    ASSERT_EQ(reliability::state_fault(), "");
    if (offscreen_timer_armed()) return;
    Message after{};
    ASSERT_FALSE(platform_get_message(after));
    ASSERT_EQ(after.wparam, 0u);  // Q or WM_DESTROY: the quit, exit code 0
    soak.running = false;
}

TEST(Soak, RandomInputsForManyFramesNeitherCrashNorGrow) {
    Soak soak;
    soak.config.keep_record = false;  // the record would grow with every frame
    soak.config.fill = 0x5a;
    use_fixed_seed(20261222);
    std::mt19937 random(7);
    auto chance = [&random](int per_mille) { return int(random() % 1000) < per_mille; };
    const uint32_t pan_keys[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, 'H', 'J', 'K', 'L'};
    const uint32_t mode_keys[] = {'C', 'S', 'T', 'F'};

    const long target = soak_frames();
    long long base_memory = -1;
    long checked_at = 0;
    ASSERT_NO_FATAL_FAILURE(start(soak));
    while (soak.frames < target) {
        if (!soak.running) {
            ASSERT_NO_FATAL_FAILURE(start(soak));
        }
        const int pick = int(random() % 1000);
        if (pick < 400) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, false));
        } else if (pick < 480) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, chance(500) ? uint32_t(VK_SPACE) : uint32_t('A')));
        } else if (pick < 540) {
            if (view.autopilot_on == 0) ++soak.manual_homes;
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, VK_ESCAPE));
        } else if (pick < 660) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, pan_keys[random() % 8]));
        } else if (pick < 760) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, chance(550) ? uint32_t('Z') : uint32_t('X')));
        } else if (pick < 840) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, mode_keys[random() % 4]));
        } else if (pick < 850) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, 'D'));
        } else if (pick < 900) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, random() % 256));
        } else if (pick < 960) {
            const uint32_t xy = uint32_t(random());
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_LBUTTONDOWN, 0, make_point_lparam(xy & 0xffff, xy >> 16)));
        } else if (pick < 998) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_RBUTTONDOWN));
        } else {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, chance(500) ? uint32_t(WM_DESTROY) : uint32_t(WM_KEYDOWN), 'Q'));
        }
        if (soak.frames - checked_at >= 64 && soak.running) {
            checked_at = soak.frames;
            ASSERT_EQ(reliability::frame_fault(soak.config.fill), "") << "after frame " << soak.frames;
        }
        if (base_memory < 0 && soak.frames >= 1000) base_memory = reliability::resident_bytes();
    }
    const long long end_memory = reliability::resident_bytes();
    std::printf("soak: %ld frames, %ld fresh runs, %ld jumps home in manual mode, resident %lld KiB after "
                "1,000 frames and %lld KiB at the end\n",
                soak.frames, soak.fresh_runs, soak.manual_homes, base_memory / 1024, end_memory / 1024);
    offscreen_set_show_hook(nullptr, nullptr);
    use_clock_seed();

    EXPECT_GE(soak.manual_homes, target / 400);
    if (target >= 2000) {
        ASSERT_GT(base_memory, 0);
#if defined(SOAK_UNDER_ASAN)
        // The sanitizer's quarantine keeps freed blocks resident; it checks
        // for leaks itself when the process ends.
#else
        EXPECT_LE(end_memory - base_memory, 1024 * 1024);
#endif
    }
}

}  // namespace
