// Helpers shared by the autopilot tests: steering the random generator, and
// hand-made escape counts for the target search.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "autopilot/autopilot.h"
#include "imaging/view_state.h"

namespace autopilot_testing {

constexpr int width = 320;
constexpr int height = 240;
constexpr int pixels = width * height;

// The generator's rule, written out again so that tests can look ahead.
constexpr uint32_t lcg_multiplier = 1103515245u;
constexpr uint32_t lcg_increment = 12345u;

inline uint32_t lcg_step(uint32_t state) { return state * lcg_multiplier + lcg_increment; }

// The multiplier is odd, so it has an inverse modulo 2^32 (Newton's iteration
// doubles the number of correct low bits each round).
constexpr uint32_t inverse_of(uint32_t a) {
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
}
constexpr uint32_t lcg_inverse_multiplier = inverse_of(lcg_multiplier);
static_assert(lcg_multiplier * lcg_inverse_multiplier == 1u, "the step must be invertible");

inline uint32_t lcg_unstep(uint32_t state) { return (state - lcg_increment) * lcg_inverse_multiplier; }

inline int number_in(uint32_t state) { return int((state >> 16) & 0x7fffu); }

// A seed whose next draw is r; `low` fills the 16 bits below the number
// (and bit 31), which pick among the 2^17 seeds that all give r first.
inline uint32_t seed_giving(int r, uint32_t low = 0) {
    const uint32_t after = (uint32_t(r) << 16) | (low & 0xffffu) | ((low & 0x10000u) << 15);
    return lcg_unstep(after);
}

// The first n numbers that seed gives.
inline std::vector<int> draws_from(uint32_t seed, int n) {
    std::vector<int> out;
    uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        s = lcg_step(s);
        out.push_back(number_in(s));
    }
    return out;
}

// A seed whose next two draws are r1 and r2, or 0 when none of the 2^17
// seeds that give r1 first gives r2 next.
inline uint32_t seed_giving_pair(int r1, int r2) {
    for (uint32_t low = 0; low < (1u << 17); ++low) {
        const uint32_t seed = seed_giving(r1, low);
        if (draws_from(seed, 2)[1] == r2) return seed;
    }
    return 0;
}

// The generator's state after n draws from seed.
inline uint32_t state_after(uint32_t seed, long n) {
    uint32_t s = seed;
    for (long i = 0; i < n; ++i) s = lcg_step(s);
    return s;
}

// The pixel a number picks in a 320 x 240 image.
inline int index_of(int r) { return int(std::fabs(r * (1.0 / 32767) * width * height)); }
inline int row_of(int index) { return index / width; }
inline int column_of(int index) { return index % width; }

inline bool inside_border(int index) {
    const int c = column_of(index), r = row_of(index);
    return index < pixels && c > 0 && c < width - 1 && r > 0 && r < height - 1;
}

// Two pixels whose 3 x 3 patches do not overlap.
inline bool apart(int a, int b) {
    return std::abs(row_of(a) - row_of(b)) >= 3 || std::abs(column_of(a) - column_of(b)) >= 3;
}

// The first seed from `start` on whose first n numbers satisfy `wanted`.
inline uint32_t find_seed(int n, const std::function<bool(const std::vector<int>&)>& wanted, uint32_t start = 1) {
    for (uint32_t seed = start;; ++seed) {
        if (wanted(draws_from(seed, n))) return seed;
    }
}

// Escape counts with a frame around the image.  The view's frame_counts
// points at the image part; the frame lets a test see what an out-of-image
// read would have found instead of crashing.
struct CountsFixture {
    static constexpr int margin = 2 * width;
    std::vector<int16_t> storage = std::vector<int16_t>(margin + pixels + margin, 0);

    int16_t* image() { return storage.data() + margin; }
    void attach() { view.frame_counts = image(); }
    void clear() { std::fill(storage.begin(), storage.end(), int16_t(0)); }

    // 49 + (flat index mod 7), frame included: the neighbours at flat offsets
    // 1, 319, 320 and 321 all differ from the centre and the three compared
    // pairs differ too, so every pixel is interesting to a reader that takes
    // its neighbours by flat offset -- border pixels included.
    void fill_interesting_everywhere() {
        for (int k = 0; k < int(storage.size()); ++k) {
            const int i = k - margin;
            storage[k] = int16_t(49 + ((i % 7) + 7) % 7);
        }
    }

    // The pixel and its eight neighbours, in reading order:
    // up-left, up, up-right, left, centre, right, down-left, down, down-right.
    void set_patch(int index, const int (&patch)[9]) {
        const int r = row_of(index), c = column_of(index);
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) image()[(r + dr) * width + (c + dc)] = int16_t(patch[(dr + 1) * 3 + (dc + 1)]);
    }

    // One interesting pixel among neighbours that are not.
    void plant(int index) {
        static const int patch[9] = {1, 2, 3, 4, 60, 5, 6, 7, 8};
        set_patch(index, patch);
    }
};

// Where a hit at `index` lies: pixel steps from the unrounded edge
// differences, and the row counted from the bottom edge one step higher than
// the builder samples it.
struct HitPoint {
    float x;
    float y;
};

inline HitPoint hit_point(const ViewRect& v, int index) {
    const double dx = (double(v.x_max) - double(v.x_min)) / width;
    const double dy = (double(v.y_max) - double(v.y_min)) / height;
    return {float(column_of(index) * dx + double(v.x_min)), float((height - row_of(index)) * dy + double(v.y_min))};
}

// A rectangle a tenth of v's size around p, each edge rounded to float.
inline ViewRect tenth_of_view_around(const ViewRect& v, HitPoint p) {
    const double half_x = double(float(double(v.x_max) - double(v.x_min))) * 0.05;
    const double half_y = double(float(double(v.y_max) - double(v.y_min))) * 0.05;
    return {float(double(p.x) + half_x), float(double(p.x) - half_x), float(double(p.y) + half_y),
            float(double(p.y) - half_y)};
}

}  // namespace autopilot_testing

// Exact comparison and readable failures for views.
inline bool operator==(const ViewRect& a, const ViewRect& b) {
    return a.x_max == b.x_max && a.x_min == b.x_min && a.y_max == b.y_max && a.y_min == b.y_min;
}
inline bool operator!=(const ViewRect& a, const ViewRect& b) { return !(a == b); }
inline void PrintTo(const ViewRect& v, std::ostream* os) {
    char text[160];
    std::snprintf(text, sizeof text, "{x_max %a, x_min %a, y_max %a, y_min %a}", double(v.x_max), double(v.x_min),
                  double(v.y_max), double(v.y_min));
    *os << text;
}

// The autopilot tests' fixture: the view state as right after start-up, the
// random generator as the numbers' source, and frame_counts on a fixture of
// the test's own.
class AutopilotTest : public ::testing::Test {
protected:
    void SetUp() override {
        draw_target_numbers_from_for_testing(nullptr);
        restore_start_values_for_testing();
        reset_view();
        counts.attach();
    }
    void TearDown() override { draw_target_numbers_from_for_testing(nullptr); }

    autopilot_testing::CountsFixture counts;
};
