// The kept pictures: a fixed number of places, each with the inputs of one
// picture and its counts, found by a scan of their hashes (a few thousand at
// most, against a picture's tens of thousands of samples).
#include "tests/support/picture_memo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/colour_schemes.h"
#include "imaging/escape.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"

namespace {

constexpr int most_samples = 320 * 240;

// What a picture's counts depend on, as bits: -0 and 0, or two NaNs, are
// told apart as the loops would see them.
struct PictureKey {
    int32_t width;
    int32_t height;
    uint32_t x_min;
    uint32_t y_min;
    uint64_t pixel_dx;
    uint64_t pixel_dy;
    int32_t mode;
    uint32_t c_re;  // 0 unless Julia
    uint32_t c_im;
    int32_t step_divisor;
    int32_t first_column;
    int32_t first_row;
};

template <typename T, typename From>
T bits_of(From value) {
    static_assert(sizeof(T) == sizeof(From));
    T bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

PictureKey key_of(const PixelLoopInputs& in) {
    PictureKey key{};
    key.width = in.width;
    key.height = in.height;
    key.x_min = bits_of<uint32_t>(in.x_min);
    key.y_min = bits_of<uint32_t>(in.y_min);
    key.pixel_dx = bits_of<uint64_t>(in.pixel_dx);
    key.pixel_dy = bits_of<uint64_t>(in.pixel_dy);
    key.mode = int32_t(in.mode);
    if (in.mode == PixelLoopMode::julia) {
        key.c_re = bits_of<uint32_t>(in.c_re);
        key.c_im = bits_of<uint32_t>(in.c_im);
    }
    key.step_divisor = in.step_divisor;
    key.first_column = in.first_column;
    key.first_row = in.first_row;
    return key;
}

bool same_key(const PictureKey& a, const PictureKey& b) {
    return a.width == b.width && a.height == b.height && a.x_min == b.x_min && a.y_min == b.y_min &&
           a.pixel_dx == b.pixel_dx && a.pixel_dy == b.pixel_dy && a.mode == b.mode && a.c_re == b.c_re &&
           a.c_im == b.c_im && a.step_divisor == b.step_divisor &&
           a.first_column == b.first_column && a.first_row == b.first_row;
}

uint64_t hash_of(const PictureKey& key) {
    const uint64_t words[] = {uint64_t(uint32_t(key.width)) << 32 | uint32_t(key.height),
                              uint64_t(key.x_min) << 32 | key.y_min,
                              key.pixel_dx,
                              key.pixel_dy,
                              uint64_t(uint32_t(key.mode)) << 32 | uint32_t(key.step_divisor),
                              uint64_t(key.c_re) << 32 | key.c_im,
                              uint64_t(uint32_t(key.first_column)) << 32 | uint32_t(key.first_row)};
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (uint64_t w : words) {
        h ^= w;
        h *= 0xff51afd7ed558ccdu;
        h ^= h >> 33;
    }
    return h;
}

struct Place {
    PictureKey key;
    uint64_t hash;
    uint64_t last_used;  // 0: empty
    bool tabled;         // every count has a colour in the tables (as every count of the loops does)
};

// The colours of every count a picture can hold (1 .. 256, and 8 .. 2048 in
// the Julia image) in each scheme, made once.
constexpr int schemes = 6;
constexpr int most_count = 8 * pass_limit;
struct Colours {
    int16_t rgb[most_count + 1][3];
    // The same three values and a fourth 0, as 8 bytes to store at once.
    uint64_t rgb_word[most_count + 1];
    uint32_t screen[most_count + 1];
};

struct Memo {
    std::vector<Colours> colours;  // one a scheme
    std::vector<Place> places;
    std::vector<int16_t> counts;  // places.size() * most_samples
    uint64_t clock = 0;
    long long recalled = 0;
};
Memo memo;

int16_t* counts_of(size_t place) { return memo.counts.data() + place * most_samples; }

int find(const PictureKey& key, uint64_t hash) {
    for (size_t i = 0; i < memo.places.size(); ++i) {
        const Place& p = memo.places[i];
        if (p.last_used != 0 && p.hash == hash && same_key(p.key, key)) return int(i);
    }
    return -1;
}

bool keepable(const PixelLoopInputs& in) {
    return !memo.places.empty() && in.width > 0 && in.height > 0 &&
           int64_t(in.width) * int64_t(in.height) <= most_samples;
}

// Writes the counts and the colours of `in` from a kept picture and returns
// true, or returns false (nothing kept for these inputs).
bool recall_picture(const PixelLoopInputs& in) {
    if (!keepable(in)) return false;
    const PictureKey key = key_of(in);
    const int place = find(key, hash_of(key));
    if (place < 0) return false;
    memo.places[size_t(place)].last_used = ++memo.clock;
    ++memo.recalled;

    const size_t samples = size_t(in.width) * size_t(in.height);
    const int16_t* kept = counts_of(size_t(place));
    std::memcpy(in.counts, kept, samples * sizeof *kept);
    if (memo.places[size_t(place)].tabled && in.colour_scheme >= 0 && in.colour_scheme < schemes) {
        const Colours& colours = memo.colours[size_t(in.colour_scheme)];
        if (in.screen) {
            uint32_t* const screen = in.screen;
            for (size_t i = 0; i < samples; ++i) screen[i] = colours.screen[kept[i]];
        } else {
            // Each pixel's 8-byte store runs 2 bytes into the next pixel,
            // which its own store then writes; the last stores 6.
            int16_t* const rgb = in.rgb;
            for (size_t i = 0; i + 1 < samples; ++i) std::memcpy(rgb + 3 * i, &colours.rgb_word[kept[i]], 8);
            std::memcpy(rgb + 3 * (samples - 1), colours.rgb[kept[samples - 1]], 6);
        }
        return true;
    }
    for (size_t i = 0; i < samples; ++i) {  // as the loops colour any count
        int16_t c[3];
        colour_of_count(kept[i], in.colour_scheme, c);
        if (in.screen) {
            in.screen[i] = screen_pixel_of(c);
        } else {
            in.rgb[3 * i] = c[0];
            in.rgb[3 * i + 1] = c[1];
            in.rgb[3 * i + 2] = c[2];
        }
    }
    return true;
}

// Keeps the counts `in` has just been built with, in place of the picture
// used longest ago when every place is taken.  Pictures of more than
// 320 x 240 samples are not kept.
void keep_picture(const PixelLoopInputs& in) {
    if (!keepable(in)) return;
    const PictureKey key = key_of(in);
    const uint64_t hash = hash_of(key);
    int place = find(key, hash);
    if (place < 0) {
        place = 0;
        for (size_t i = 1; i < memo.places.size(); ++i)
            if (memo.places[i].last_used < memo.places[size_t(place)].last_used) place = int(i);
    }
    const size_t samples = size_t(in.width) * size_t(in.height);
    bool outside = false;
    for (size_t i = 0; i < samples; ++i) outside |= (in.counts[i] < 1) | (in.counts[i] > most_count);
    memo.places[size_t(place)] = Place{key, hash, ++memo.clock, !outside};
    std::memcpy(counts_of(size_t(place)), in.counts, samples * sizeof(int16_t));
}

}  // namespace

bool remember_pictures(int pictures) {
    static const PictureMemo hooks = {recall_picture, keep_picture};
    use_picture_memo(nullptr);
    memo = Memo{};
    if (pictures <= 0) return true;
    try {
        memo.colours.assign(schemes, Colours{});
        for (int scheme = 0; scheme < schemes; ++scheme)
            for (int k = 1; k <= most_count; ++k) {
                Colours& c = memo.colours[size_t(scheme)];
                colour_of_count(k, scheme, c.rgb[k]);
                const int16_t word[4] = {c.rgb[k][0], c.rgb[k][1], c.rgb[k][2], 0};
                std::memcpy(&c.rgb_word[k], word, sizeof word);
                c.screen[k] = screen_pixel_of(c.rgb[k]);
            }
        memo.places.assign(size_t(pictures), Place{});
        memo.counts.assign(size_t(pictures) * most_samples, 0);
    } catch (const std::bad_alloc&) {
        memo = Memo{};
        return false;
    }
    use_picture_memo(&hooks);
    return true;
}

long long pictures_recalled() { return memo.recalled; }
