// The soak: a long stream of random inputs through the offscreen host, with
// the autopilot flying, the user taking over, hundreds of jumps home in
// manual mode and now and then a quit and a fresh start.  Nothing may crash,
// every rule of host_checks.h must hold, and the resident memory at the end
// must lie within 1 MiB of where it stood after the first 1,000 frames.
//
// QUILLMERE_SOAK_FRAMES sets the number of frame sequences (100,000 unless
// told otherwise; the sanitized CI build runs fewer).
//
// The deep soak flies deep mode (--deep) the same way: long dives of the
// deep autopilot broken by bursts of random inputs, with the deep rules of
// deep_checks.h, at most two reference orbits alive at any frame, none once
// deep mode is left, and the resident memory held flat across the run.
// Every 16th frame makes the detail picture as well, at K = 2 (as a window of
// 640 x 480 does), and its counts are checked as the frame's.
// QUILLMERE_SOAK_DEEP_FRAMES sets its frame sequences (3,000 unless told
// otherwise).
//
// The places' soak starts as the recorder does at --at and --to (float and
// deep places, flights to a place and out to home, each with a --size
// window of the detail picture) and flies each route to its end, with
// random inputs at the places: the rules of both checks, the detail window's
// counts in deep mode, each route landing, no orbit left once deep mode is
// left.  A fortieth of the deep soak's frames at each place, and each
// route to its end (a deep flight from home to a place is place_flights.py's).
//
// [SECTION] float soak: many frames of random inputs
// [SECTION] deep soak: deep dives with random inputs, the orbits given back
// [SECTION] places' soak: starts and routes at places, with windows of the detail picture
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>

#include "host/deep_mode.h"
#include "host/frame_cycle.h"
#include "imaging/deep/deep_view.h"
#include "imaging/detail_picture.h"
#include "imaging/view_state.h"
#include "interaction/coordinates.h"
#include "platform/offscreen.h"
#include "tests/reliability/deep_checks.h"
#include "tests/reliability/host_checks.h"
#include "tests/reliability/place_starts.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

// --- [SECTION] float soak ------------------------------------------------------

long frames_from(const char* variable, long otherwise) {
    const char* text = std::getenv(variable);
    const long n = text ? std::atol(text) : 0;
    return n > 0 ? n : otherwise;
}

long soak_frames() { return frames_from("QUILLMERE_SOAK_FRAMES", 100000); }

struct Soak {
    OffscreenConfig config;
    long frames = 0;
    long manual_homes = 0;
    long fresh_runs = 0;
    bool running = false;
};

void count_frame(DisplayUpdate what, uint32_t, uintptr_t, void* context) {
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
    if (deep_view()) {
        ASSERT_EQ(reliability::deep_state_fault(), "") << "after frame " << soak.frames;
    }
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

// --- [SECTION] deep soak -------------------------------------------------------

// The decade of a width: -log10(width).
double decades_of(floatexp width) {
    return -(double(width.exponent) + std::log2(std::fabs(width.mantissa))) * 0.30102999566398120;
}

TEST(Soak, DeepDivesAndRandomInputsKeepTheRulesAndGiveOrbitsBack) {
    Soak soak;
    soak.config.keep_record = false;
    soak.config.fill = 0x3c;
    use_fixed_seed(20261225);
    std::mt19937 random(11);
    auto chance = [&random](int per_mille) { return int(random() % 1000) < per_mille; };
    const uint32_t keys[] = {VK_SPACE, 'A', VK_ESCAPE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, 'Z', 'X',
                             'Z',      'C', 'S',       'T',     'F',   'H',      'K'};
    std::string why;
    auto enter = [&why]() {
        leave_deep_mode();
        ASSERT_EQ(deep_orbits_alive(), 0) << "orbits outlived their deep view";
        ASSERT_TRUE(enter_deep_mode(default_deep_limit, why)) << why;
    };
    ASSERT_EQ(set_detail_scale(2), 2);

    const long target = frames_from("QUILLMERE_SOAK_DEEP_FRAMES", 3000);
    const long base_at = std::min(300L, target / 4);
    long long base_memory = -1, top_memory = 0;
    // The first dive is long: down past the floats' reach before the first
    // burst of inputs.
    long checked_at = 0, dive = std::min(900L, target / 2), coordinates = 0;
    double deepest = 0;
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_NO_FATAL_FAILURE(start(soak));
    while (soak.frames < target) {
        if (!soak.running) {
            ASSERT_NO_FATAL_FAILURE(enter());
            ASSERT_NO_FATAL_FAILURE(start(soak));
        }
        detail.on_hold = soak.frames % 16 == 15 ? 0 : 1;
        const bool with_detail = detail.on_hold == 0;
        if (dive > 0) {
            // The autopilot alone: it dives a decade every 85 frames or so.
            --dive;
            ASSERT_NO_FATAL_FAILURE(deliver(soak, false));
        } else {
            const int pick = int(random() % 1000);
            if (pick < 30) {
                dive = 50 + long(random() % 400);
                if (view.autopilot_on == 0) {
                    ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, 'A'));
                }
            } else if (pick < 500) {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, false));
            } else if (pick < 780) {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, keys[random() % 16]));
            } else if (pick < 840) {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, 'D'));
                ASSERT_EQ(reliability::deep_coordinates_fault(coordinates_text()), "");
                ++coordinates;
            } else if (pick < 900) {
                const uint32_t xy = uint32_t(random());
                ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_LBUTTONDOWN, 0, make_point_lparam(xy & 0xffff, xy >> 16)));
            } else if (pick < 960) {
                const int32_t step = int32_t(random() % 256) - 128;
                const uint32_t gesture[] = {WM_MOUSEWHEEL, WM_PINCH, WM_DRAG};
                ASSERT_NO_FATAL_FAILURE(
                    deliver(soak, true, gesture[random() % 3], make_step_wparam(step), intptr_t(3 * step)));
            } else if (pick < 997) {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_RBUTTONDOWN));
            } else {
                ASSERT_NO_FATAL_FAILURE(
                    deliver(soak, true, chance(500) ? uint32_t(WM_DESTROY) : uint32_t(WM_KEYDOWN), 'Q'));
            }
        }
        if (!soak.running) continue;
        if (with_detail) {
            ASSERT_EQ(reliability::deep_detail_fault(), "") << "after frame " << soak.frames;
        }
        deepest = std::max(deepest, decades_of(deep_view()->current.width));
        if (soak.frames - checked_at >= 16) {
            checked_at = soak.frames;
            ASSERT_EQ(reliability::frame_fault(soak.config.fill), "") << "after frame " << soak.frames;
            ASSERT_EQ(reliability::deep_count_fault(), "") << "after frame " << soak.frames;
        }
        if (base_memory < 0 && soak.frames >= base_at) base_memory = reliability::resident_bytes();
        if (base_memory >= 0) top_memory = std::max(top_memory, reliability::resident_bytes());
    }
    const long long end_memory = reliability::resident_bytes();
    std::printf("deep soak: %ld frames, %ld fresh runs, down to 1e-%.1f wide, %ld coordinates texts, resident "
                "%lld KiB after %ld frames, at most %lld KiB after, %lld KiB at the end\n",
                soak.frames, soak.fresh_runs, deepest, coordinates, base_memory / 1024, base_at, top_memory / 1024,
                end_memory / 1024);
    offscreen_set_show_hook(nullptr, nullptr);
    leave_deep_mode();
    set_detail_scale(0);
    EXPECT_EQ(deep_orbits_alive(), 0);
    use_clock_seed();

    // The first dive alone reaches 1e-10 in 900 frames.
    if (target >= 2000) {
        EXPECT_GE(deepest, 9.0) << "the dives never went deep";
    }
    if (target >= 600) {
        ASSERT_GT(base_memory, 0);
#if defined(SOAK_UNDER_ASAN)
        // As above: the sanitizer checks for leaks itself at exit.
#else
        // Each target's orbit is given back when the next is taken up, and
        // every MPFR number with its view: the resident size after the first
        // frames is what stays, but for the heap's growth to the larger
        // orbits of the deeper views (some 700 KiB over 2,000 frames).
        EXPECT_LE(top_memory - base_memory, 2 * 1024 * 1024);
#endif
    }
}

// --- [SECTION] places' soak ----------------------------------------------------

TEST(Soak, PlacesRoutesAndWindowsKeepTheRules) {
    using reliability::PlaceStart;
    // A place, how it is flown, the --size window (K, W, H; K 0: none), and
    // whether the flight is a route that must land within the frames.
    const struct {
        const char* place;
        PlaceStart kind;
        int k, width, height;
    } cases[] = {
        {"-0.7453,0.1127,1e-3", PlaceStart::at, 2, 600, 400},
        {"-0.7453,0.1127,1e-2", PlaceStart::at_out_home, 3, 960, 540},
        {"-0.743643887037151,0.131825904205330,1e-2", PlaceStart::to, 2, 640, 360},
        {"-0.101096363845622161026715445738622565457144129,0.956286510809141500772606057729977435763204155,1e-20",
         PlaceStart::at, 4, 500, 300},
        {"0.5,0.5,1e-7", PlaceStart::at_out_home, 3, 200, 100},
    };
    const long frames_each = std::max(50L, frames_from("QUILLMERE_SOAK_DEEP_FRAMES", 3000) / 40);
    std::mt19937 random(13);
    const uint32_t keys[] = {VK_SPACE, VK_ESCAPE, VK_LEFT, VK_UP, 'Z', 'X', 'C', 'S', 'T', 'F', 'D', 'J'};
    use_fixed_seed(20270103);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        Location place;
        std::string why;
        ASSERT_TRUE(parse_location_numbers(c.place, place, why)) << why;
        const bool deep = location_needs_deep(place);
        leave_deep_mode();
        ASSERT_EQ(deep_orbits_alive(), 0);
        if (deep) {
            ASSERT_TRUE(enter_deep_mode(default_deep_limit_for(place), why)) << why;
        }
        ASSERT_TRUE(reliability::start_at_place(place, c.kind, deep, why)) << why;
        ASSERT_TRUE(set_detail_window(c.k, c.width, c.height));
        const bool route = c.kind != PlaceStart::at;
        Soak soak;
        soak.config.keep_record = false;
        soak.config.fill = 0x3c;
        ASSERT_NO_FATAL_FAILURE(start(soak));
        long landed_at = -1;
        while (soak.frames < frames_each * (route ? 10 : 1) && soak.running && !route_finished()) {
            detail.on_hold = soak.frames % 16 == 15 ? 0 : 1;
            // A route flies alone; at a place, a key now and then.
            if (!route && random() % 4 == 0) {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_KEYDOWN, keys[random() % 12]));
            } else {
                ASSERT_NO_FATAL_FAILURE(deliver(soak, false));
            }
            if (!soak.running) break;
            if (flight_route().frames_at_place == 0) landed_at = soak.frames;
            if (deep && detail.on_hold == 0) {
                ASSERT_EQ(reliability::deep_detail_fault(), "") << "after frame " << soak.frames;
            }
            if (soak.frames % 16 == 0) {
                ASSERT_EQ(reliability::frame_fault(soak.config.fill), "") << "after frame " << soak.frames;
                if (deep) {
                    ASSERT_EQ(reliability::deep_count_fault(), "") << "after frame " << soak.frames;
                }
            }
        }
        if (route) {
            EXPECT_TRUE(route_finished()) << "the route did not land in " << soak.frames << " frames";
            EXPECT_GE(landed_at, 0);
        }
        // The end, as the recorder's: the window's close.
        if (soak.running) {
            ASSERT_NO_FATAL_FAILURE(deliver(soak, true, WM_DESTROY));
        }
        EXPECT_FALSE(soak.running);
        std::printf("places' soak: %s, %d, %ld frames, %.1f CPU s so far\n", c.place, int(c.kind), soak.frames,
                    double(std::clock()) / CLOCKS_PER_SEC);
        offscreen_set_show_hook(nullptr, nullptr);
        reliability::forget_place();
    }
    leave_deep_mode();
    set_detail_scale(0);
    EXPECT_EQ(deep_orbits_alive(), 0);
    use_clock_seed();
}

}  // namespace
