// The colour schemes: the three channel values of a pass count in each
// scheme.  The schemes are the rows of one table, in the order the C key
// steps through them; their number (six) is the table's length, so a scheme
// is added or changed here and nowhere else.  The fast loops' colour tables
// (imaging/fast/rows.cpp) are made by colour_of_count too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

// The channels of one count in one scheme, from k, d = 2k and r = 256 mod d,
// computed as ints.
struct SchemeChannels {
    int c0, c1, c2;
};
using ColourScheme = SchemeChannels (*)(int k, int d, int r);

inline SchemeChannels scheme_0(int, int d, int r) {
    const int v = (d + r) % 256;
    return {v, v + 16, 2 * v + 16};
}
inline SchemeChannels scheme_1(int k, int d, int r) {
    return {k == 256 ? 0 : (128 - d < 0 ? d - 128 : 128 - d), 256 - d, (d + r) % 256};
}
inline SchemeChannels scheme_2(int, int d, int r) { return {d, 256 - d, r}; }
inline SchemeChannels scheme_3(int k, int d, int) { return {k == 256 ? 0 : (256 - d) / 2, d % 256, d + 128}; }
inline SchemeChannels scheme_4(int k, int d, int) { return {k == 256 ? 0 : (256 - d) / 2, d % 256, 256 - d}; }
inline SchemeChannels scheme_5(int, int d, int) { return {2 * d, 2 * d, 2 * d}; }

// The schemes, in the order the C key steps through them.
inline constexpr ColourScheme colour_schemes[] = {scheme_0, scheme_1, scheme_2, scheme_3, scheme_4, scheme_5};

// How many schemes there are: the view state's colour_scheme_count.
inline constexpr int32_t number_of_colour_schemes = int32_t(std::size(colour_schemes));

// The channels in scheme `scheme` of the table, where index... are all the
// schemes but the last, which any other scheme takes.  Each row is called
// straight (a constant of the table), so the compiler inlines it as it would
// a case of a switch.
template <std::size_t... index>
inline SchemeChannels scheme_channels(int scheme, int k, int d, int r, std::index_sequence<index...>) {
    SchemeChannels c{};
    if (!((scheme == int(index) && (c = colour_schemes[index](k, d, r), true)) || ...))
        c = colour_schemes[sizeof...(index)](k, d, r);
    return c;
}

// The three channel values of count k in a colour scheme, stored as signed
// 16-bit values; a scheme outside the table takes the last one.  The k = 256
// test looks at the stored count, so in the Julia image it picks the pass
// count 32.
inline void colour_of_count(int k, int scheme, int16_t* out) {
    const int d = 2 * k;
    const int r = 256 % d;
    const SchemeChannels c =
        scheme_channels(scheme, k, d, r, std::make_index_sequence<std::size(colour_schemes) - 1>());
    out[0] = int16_t(c.c0);
    out[1] = int16_t(c.c1);
    out[2] = int16_t(c.c2);
}
