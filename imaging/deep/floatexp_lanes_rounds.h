// The rounds of the floatexp lanes (floatexp_lanes.h), written once for both
// vector widths.  Included only by floatexp_lanes_avx2.cpp and
// floatexp_lanes_avx512.cpp, each compiled for its instruction set, which
// define before it, in an unnamed namespace:
//   lanes                the lanes a vector (4 or 8),
//   vdouble, vint, vuint GCC vector types of `lanes` doubles, int64_t and
//                        uint64_t (comparisons give -1 or 0 a lane),
//   lane_bits(vint)      bit l set for each lane l whose flag is -1,
//   gather_double(base, index), gather_int(base, index)
//                        base[index_l] for each lane (index in 8-byte words),
//   words4(base, index)  the four words from base + index_l for each lane,
//                        as four vints (Words4: w0 .. w3).
// Everything here is in the unnamed namespace too, so each vector file has
// its own copy and none of it is shared with code for another instruction set.
//
// A floatexp of each lane is a vdouble of mantissas beside a vint of
// exponents.  Every operation mirrors floatexp.h's on each lane: the same
// double operations on the mantissas in the same order (so the same
// roundings), the special cases (zeros, infinities, NaN, the exponent
// limits) chosen by masks in place of branches.
#pragma once

#include <cstdint>

#include "imaging/deep/floatexp_lanes.h"

namespace {

// The lanes' operations are inlined into the rounds, but for the rare cases'
// full forms, which stay out of the way.
#define LANES_INLINE inline __attribute__((always_inline))
#define LANES_RARE __attribute__((noinline))

constexpr int64_t magnitude_bits = INT64_MAX;
constexpr int64_t sign_bits = INT64_MIN;
constexpr int64_t exponent_field = int64_t(0x7ff) << 52;
constexpr int64_t infinity_bits = exponent_field;  // +infinity; above it, NaN
constexpr int64_t smallest_normal_bits = int64_t(1) << 52;

LANES_INLINE vint broadcast(int64_t x) { return vint{} + x; }
LANES_INLINE vdouble broadcast_double(double x) { return vdouble{} + x; }
LANES_INLINE vint bits_of(vdouble d) { return (vint)d; }
LANES_INLINE vdouble double_of(vint i) { return (vdouble)i; }
LANES_INLINE vint select(vint mask, vint a, vint b) { return (a & mask) | (b & ~mask); }
LANES_INLINE vdouble select(vint mask, vdouble a, vdouble b) { return double_of(select(mask, bits_of(a), bits_of(b))); }
LANES_INLINE vint min_of(vint a, vint b) { return select(a < b, a, b); }
// A comparison's flags as a vint (clang gives them a type of its own).
LANES_INLINE vint flags(vint x) { return x; }

struct FX {
    vdouble mantissa;
    vint exponent;
};

LANES_INLINE FX select(vint mask, FX a, FX b) {
    return {select(mask, a.mantissa, b.mantissa), select(mask, a.exponent, b.exponent)};
}
LANES_INLINE FX constant(double mantissa, int64_t exponent) { return {broadcast_double(mantissa), broadcast(exponent)}; }

// floatexp_of: a normal mantissa normalised by its bits; a subnormal one
// first scaled by 2^54 (exactly, as frexp finds it); zeros, infinities and
// NaN kept with exponent 0; the exponent limits as there.
LANES_RARE FX normalised_in_full(vdouble m, vint e) {
    const vint magnitude = bits_of(m) & magnitude_bits;
    const vint kept = (magnitude == 0) | (magnitude >= broadcast(infinity_bits));
    const vint subnormal = (magnitude != 0) & (magnitude < broadcast(smallest_normal_bits));
    const vint b = bits_of(select(subnormal, m * 0x1p54, m));
    e = select(subnormal, e - 54, e);
    e = e + ((vint)((vuint)b >> 52) & 0x7ff) - 1022;
    vint n = (b & ~exponent_field) | (int64_t(1022) << 52);
    const vint sign = b & sign_bits;
    const vint over = e > broadcast(floatexp_exponent_limit);
    const vint under = e < broadcast(-floatexp_exponent_limit);
    n = select(over, sign | infinity_bits, n);
    n = select(under, sign, n);
    e = select(over | under, broadcast(0), e);
    return {double_of(select(kept, bits_of(m), n)), select(kept, broadcast(0), e)};
}

// The same, taking the few operations of a normal mantissa and an exponent
// within the limits when every lane has them (the common case).
LANES_INLINE FX normalised(vdouble m, vint e) {
    const vint b = bits_of(m);
    const vint biased = (vint)((vuint)b >> 52) & 0x7ff;
    const vint n = e + biased - 1022;
    // biased 0 or 0x7ff, or n outside +-floatexp_exponent_limit, as two
    // unsigned comparisons.
    const vint unusual = ((vuint)(biased - 1) >= (vuint)broadcast(0x7fe)) |
                         ((vuint)(n + floatexp_exponent_limit) > (vuint)broadcast(2 * floatexp_exponent_limit));
    if (lane_bits(unusual) != 0) return normalised_in_full(m, e);
    return {double_of((b & ~exponent_field) | (int64_t(1022) << 52)), n};
}

LANES_INLINE vint is_zero(FX a) { return (bits_of(a.mantissa) & magnitude_bits) == 0; }
LANES_INLINE vint not_finite(FX a) { return (bits_of(a.mantissa) & magnitude_bits) >= broadcast(infinity_bits); }
LANES_INLINE vint is_infinite(FX a) { return (bits_of(a.mantissa) & magnitude_bits) == broadcast(infinity_bits); }
LANES_INLINE vint is_nan(FX a) { return (bits_of(a.mantissa) & magnitude_bits) > broadcast(infinity_bits); }

LANES_INLINE FX negated(FX a) { return {double_of(bits_of(a.mantissa) ^ sign_bits), a.exponent}; }
LANES_INLINE FX magnitude(FX a) { return {double_of(bits_of(a.mantissa) & magnitude_bits), a.exponent}; }

LANES_INLINE FX operator*(FX a, FX b) { return normalised(a.mantissa * b.mantissa, a.exponent + b.exponent); }
LANES_INLINE FX quotient(FX a, FX b) { return normalised(a.mantissa / b.mantissa, a.exponent - b.exponent); }
// times_power_of_two(x, 1): zeros, infinities and NaN come back as they are.
LANES_INLINE FX twice(FX a) { return normalised(a.mantissa, a.exponent + 1); }

LANES_RARE FX sum_in_full(FX a, FX b) {
    const vint a_zero = is_zero(a), b_zero = is_zero(b);
    const vint special = not_finite(a) | not_finite(b) | (a_zero & b_zero);
    const vint swap = a.exponent < b.exponent;
    const FX high = select(swap, b, a), low = select(swap, a, b);
    const vint shift = low.exponent - high.exponent;
    const vint far = shift < broadcast(-64);
    const vdouble scale = double_of((select(far, broadcast(0), shift) + 1023) << 52);
    FX sum = normalised(high.mantissa + low.mantissa * scale, high.exponent);
    sum = select(far, high, sum);
    sum = select(b_zero, a, sum);
    sum = select(a_zero, b, sum);
    return select(special, FX{a.mantissa + b.mantissa, broadcast(0)}, sum);
}

// Where every lane's operands are finite and non-zero (normalised: the
// exponent field of each mantissa is that of [0.5, 1)), the sum without
// the special cases.
LANES_INLINE FX operator+(FX a, FX b) {
    const vint normal_field = broadcast(int64_t(1022) << 52);
    const vint unusual =
        (((bits_of(a.mantissa) ^ normal_field) | (bits_of(b.mantissa) ^ normal_field)) & exponent_field) != 0;
    if (lane_bits(unusual) != 0) return sum_in_full(a, b);
    const vint swap = a.exponent < b.exponent;
    const FX high = select(swap, b, a), low = select(swap, a, b);
    const vint shift = low.exponent - high.exponent;
    const vint far = shift < broadcast(-64);
    const vdouble scale = double_of((select(far, broadcast(0), shift) + 1023) << 52);
    return select(far, high, normalised(high.mantissa + low.mantissa * scale, high.exponent));
}
LANES_INLINE FX operator-(FX a, FX b) { return a + negated(b); }

// a < b (floatexp.h's operator<), a flag a lane.
LANES_INLINE vint less(FX a, FX b) {
    const vint special = is_zero(a) | is_zero(b) | not_finite(a) | not_finite(b);
    const vint negative = a.mantissa < 0.0, b_negative = b.mantissa < 0.0;
    vint r = select(a.exponent != b.exponent,
                    select(negative, flags(a.exponent > b.exponent), flags(a.exponent < b.exponent)),
                    flags(a.mantissa < b.mantissa));
    r = select(negative != b_negative, negative, r);
    return select(special, flags(a.mantissa < b.mantissa), r);
}

// |a| < |b| (magnitude_less).
LANES_INLINE vint magnitude_less(FX a, FX b) {
    const vint a_infinite = is_infinite(a);
    const vdouble a_size = double_of(bits_of(a.mantissa) & magnitude_bits);
    const vdouble b_size = double_of(bits_of(b.mantissa) & magnitude_bits);
    vint r = select(a.exponent != b.exponent, flags(a.exponent < b.exponent), flags(a_size < b_size));
    r = select(is_zero(a), broadcast(-1), r);
    r = select(a_infinite | is_zero(b), broadcast(0), r);
    r = select(is_infinite(b), ~a_infinite, r);
    return select(is_nan(a) | is_nan(b), broadcast(0), r);
}

LANES_INLINE FX largest_part(FX a, FX b) { return select(magnitude_less(a, b), magnitude(b), magnitude(a)); }

// A floatexp field of each lane's entry of an array of records of `words`
// 8-byte words (mantissa, then exponent), the field at word `field`.
LANES_INLINE FX gather(const void* records, vint entry, int words, int field) {
    const vint at = entry * words + field;
    return {gather_double(static_cast<const double*>(records), at),
            gather_int(static_cast<const int64_t*>(records), at + 1)};
}

static_assert(sizeof(floatexp) == 16, "a floatexp is two words");
static_assert(sizeof(LinearStepExp) == 96, "a floatexp step is six floatexps");

// The lanes' state between rounds, in memory (for the events).
struct alignas(64) LaneState {
    double dz_re[lanes], dz_im[lanes], error[lanes], dc_re[lanes], dc_size[lanes];
    int64_t dz_re_e[lanes], dz_im_e[lanes], error_e[lanes], dc_re_e[lanes], dc_size_e[lanes];
    int64_t m[lanes], k[lanes], busy[lanes];
    int pixel[lanes];
};

template <class V, class A>
LANES_INLINE void load_vector(V& v, const A& a) {
    __builtin_memcpy(&v, &a, sizeof v);
}
template <class V, class A>
LANES_INLINE void store_vector(A& a, const V& v) {
    __builtin_memcpy(&a, &v, sizeof v);
}

void floatexp_rounds(const FloatexpBatch& batch) {
    const ReferenceOrbit& orbit = *batch.orbit;
    const bool full = batch.full_escape_test != 0;
    const int64_t last = orbit.length - 1;
    const int64_t limit = orbit.pass_limit;
    const int step_levels = orbit.step_levels;
    const FX two = constant(0.5, 2), four = constant(0.5, 3);
    const FX dc_im = constant(batch.dc_im.mantissa, batch.dc_im.exponent);
    const FX orbit_start_re = constant(orbit.re_exp[0].mantissa, orbit.re_exp[0].exponent);
    const FX orbit_start_im = constant(orbit.im_exp[0].mantissa, orbit.im_exp[0].exponent);
    LaneState s;
    int next = 0;
    auto take_next = [&](int l) {
        s.dz_re[l] = s.dz_im[l] = s.error[l] = 0.0;
        s.dz_re_e[l] = s.dz_im_e[l] = s.error_e[l] = 0;
        s.m[l] = s.k[l] = 0;
        if (next < batch.pixels) {
            s.dc_re[l] = batch.dc_re[next].mantissa;
            s.dc_re_e[l] = batch.dc_re[next].exponent;
            s.dc_size[l] = batch.dc_size[next].mantissa;
            s.dc_size_e[l] = batch.dc_size[next].exponent;
            s.busy[l] = -1;
            s.pixel[l] = next++;
        } else {
            s.dc_re[l] = s.dc_size[l] = 0.0;
            s.dc_re_e[l] = s.dc_size_e[l] = 0;
            s.busy[l] = 0;
            s.pixel[l] = -1;
        }
    };
    for (int l = 0; l < lanes; ++l) take_next(l);
    FX dz_re, dz_im, error, dc_re, dc_size;
    vint m, k, busy;
    auto load = [&] {
        load_vector(dz_re.mantissa, s.dz_re);
        load_vector(dz_re.exponent, s.dz_re_e);
        load_vector(dz_im.mantissa, s.dz_im);
        load_vector(dz_im.exponent, s.dz_im_e);
        load_vector(error.mantissa, s.error);
        load_vector(error.exponent, s.error_e);
        load_vector(dc_re.mantissa, s.dc_re);
        load_vector(dc_re.exponent, s.dc_re_e);
        load_vector(dc_size.mantissa, s.dc_size);
        load_vector(dc_size.exponent, s.dc_size_e);
        load_vector(m, s.m);
        load_vector(k, s.k);
        load_vector(busy, s.busy);
    };
    auto store = [&] {
        store_vector(s.dz_re, dz_re.mantissa);
        store_vector(s.dz_re_e, dz_re.exponent);
        store_vector(s.dz_im, dz_im.mantissa);
        store_vector(s.dz_im_e, dz_im.exponent);
        store_vector(s.error, error.mantissa);
        store_vector(s.error_e, error.exponent);
        store_vector(s.m, m);
        store_vector(s.k, k);
    };
    load();
    while (lane_bits(busy) != 0) {
        // The hand-over to double before the test, as the scalar loop's.
        const vint re_large = ((bits_of(dz_re.mantissa) & magnitude_bits) != 0) & (dz_re.exponent > broadcast(-400));
        const vint im_large = ((bits_of(dz_im.mantissa) & magnitude_bits) != 0) & (dz_im.exponent > broadcast(-400));
        const vint handing_over = busy & (re_large | im_large);
        const FX Z_re = gather(orbit.re_exp, m, 2, 0), Z_im = gather(orbit.im_exp, m, 2, 0);
        const FX z_re = Z_re + dz_re, z_im = Z_im + dz_im;
        const FX z_norm = z_re * z_re + z_im * z_im;
        const vint out = full ? ~less(z_norm, four) | (k + 1 >= broadcast(limit))
                              : ~less(z_re, two) | (k >= broadcast(limit)) | ~less(z_norm, four);
        const vint stopped = handing_over | (busy & out);
        const int events = lane_bits(stopped);
        // The lanes that go on this round; the others keep the round's start.
        const vint go = busy & ~stopped;
        // The estimate grows by |2 z|; the rebase.
        const FX dz_part = largest_part(dz_re, dz_im);
        FX grown = (error + dz_part * dz_part) * (four * z_norm);
        const vint rebase = go & ((m == broadcast(last)) | magnitude_less(largest_part(z_re, z_im), dz_part));
        FX Z_pass_re = Z_re, Z_pass_im = Z_im;
        if (lane_bits(rebase) != 0) {
            grown = select(rebase, grown + four * (dz_part * dz_part), grown);
            dz_re = select(rebase, z_re, dz_re);
            dz_im = select(rebase, z_im, dz_im);
            m = select(rebase, broadcast(0), m);
            Z_pass_re = select(rebase, orbit_start_re, Z_re);
            Z_pass_im = select(rebase, orbit_start_im, Z_im);
        }
        // The longest linear step that fits (usable_step_level), the lanes
        // that may go a level higher climbing together.
        const vint passes_left = min_of(broadcast(last) - m, broadcast(limit - 1) - k);
        vint climbing = go & ((m & 1) == 0) & (m != 0) & (passes_left >= broadcast(2));
        if (step_levels == 0) climbing = broadcast(0);
        vint level = broadcast(0), entry = broadcast(0);
        if (lane_bits(climbing) != 0) {
            const FX dz_size = magnitude(dz_re) + magnitude(dz_im);
            for (int L = 1; L <= step_levels; ++L) {
                if (L > 1)
                    climbing &= ((m & broadcast((int64_t(1) << L) - 1)) == 0) & (passes_left >= broadcast(int64_t(1) << L));
                if (lane_bits(climbing) == 0) break;
                // Every lane reads an entry of the table, its own where it
                // climbs (so the reads wait for no fit of the level below).
                const vint at = min_of(orbit.step_offset[L] + (vint)((vuint)m >> L), broadcast(batch.step_entries - 1));
                const Words4 w = words4(reinterpret_cast<const int64_t*>(orbit.steps_exp), at * 12 + 8);
                const FX radius{double_of(w.w0), w.w1}, beta{double_of(w.w2), w.w3};
                const vint fits = climbing & magnitude_less(dz_size + beta * dc_size, radius);
                level = select(fits, broadcast(L), level);
                entry = select(fits, at, entry);
                climbing = fits;
            }
        }
        // One pass, or the step that fits.
        const vint stepping = level > broadcast(0);
        FX next_re = dz_re, next_im = dz_im, next_error = grown;
        vint passes = broadcast(1);
        if (lane_bits(go & ~stepping) != 0) {
            const FX a_re = twice(Z_pass_re) + dz_re, a_im = twice(Z_pass_im) + dz_im;
            next_re = (a_re * dz_re - a_im * dz_im) + dc_re;
            next_im = (a_re * dz_im + a_im * dz_re) + dc_im;
        }
        if (lane_bits(stepping) != 0) {
            // dz <- A dz + B dc for the lanes whose step fits; the estimate
            // grows by |A| / |2 z| and takes the step's tolerance.
            const Words4 a = words4(reinterpret_cast<const int64_t*>(orbit.steps_exp), entry * 12);
            const Words4 b = words4(reinterpret_cast<const int64_t*>(orbit.steps_exp), entry * 12 + 4);
            const FX s_a_re{double_of(a.w0), a.w1}, s_a_im{double_of(a.w2), a.w3};
            const FX s_b_re{double_of(b.w0), b.w1}, s_b_im{double_of(b.w2), b.w3};
            const FX step_re = (s_a_re * dz_re - s_a_im * dz_im) + (s_b_re * dc_re - s_b_im * dc_im);
            const FX step_im = (s_a_re * dz_im + s_a_im * dz_re) + (s_b_re * dc_im + s_b_im * dc_re);
            const FX growth = quotient(s_a_re * s_a_re + s_a_im * s_a_im, four * z_norm);
            const FX tolerance = FX{broadcast_double(0.5), level + 6} * largest_part(step_re, step_im);
            next_re = select(stepping, step_re, next_re);
            next_im = select(stepping, step_im, next_im);
            next_error = select(stepping, grown * growth + tolerance * tolerance, grown);
            passes = select(stepping, broadcast(1) << level, passes);
        }
        dz_re = select(go, next_re, dz_re);
        dz_im = select(go, next_im, dz_im);
        error = select(go, next_error, error);
        m = select(go, m + passes, m);
        k = select(go, k + passes, k);
        if (events != 0) {
            // Each stopped lane's pixel from the round's start: handed out,
            // or counted by the scalar loop; the lane takes the next pixel.
            store();
            const int handed = lane_bits(handing_over);
            for (int l = 0; l < lanes; ++l) {
                if (((events >> l) & 1) == 0) continue;
                const DeepPixelState at{{s.dz_re[l], s.dz_re_e[l]}, {s.dz_im[l], s.dz_im_e[l]}, s.m[l],
                                        int(s.k[l]), {s.error[l], s.error_e[l]}};
                const int i = s.pixel[l];
                if (((handed >> l) & 1) != 0) {
                    batch.at[i] = at;
                    batch.counts[i] = -1;
                } else {
                    floatexp_lane_counted(batch, i, at);
                }
                take_next(l);
            }
            load();
        }
    }
}

#undef LANES_INLINE
#undef LANES_RARE

}  // namespace
