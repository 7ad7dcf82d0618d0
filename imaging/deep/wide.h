// Wide: a sum of two doubles, hi + lo with |lo| at most half a last place
// of hi, about 106 bits, from plain double operations (no fused
// multiply-add), so every build gives the same bits.  For the deep pixels
// counted again in wider differences (imaging/deep/perturbation.h) and the
// orbit's start table for them (imaging/deep/reference_orbit.h).  WideExp,
// the same with an exponent of its own, for those of the views whose
// differences are below the doubles' range.
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/deep/floatexp.h"

struct Wide {
    double hi, lo;
};

inline Wide quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}
inline Wide two_sum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}
inline Wide split(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}
inline Wide two_product(double a, double b) {
    const double p = a * b;
    const Wide x = split(a), y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}
// Within about 2^-104 of |a| + |b| (not of |a + b|): the error the loop's
// estimate allows for, 2^-53 of a double's.
inline Wide operator+(Wide a, Wide b) {
    const Wide s = two_sum(a.hi, b.hi);
    return quick_two_sum(s.hi, s.lo + (a.lo + b.lo));
}
inline Wide operator-(Wide a) { return {-a.hi, -a.lo}; }
inline Wide operator*(Wide a, Wide b) {
    const Wide p = two_product(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}


// WideExp: (hi + lo) * 2^exponent, normalised as floatexp is (0.5 <= |hi| < 1,
// or hi = lo = 0 with exponent 0), so {hi, exponent} is the floatexp of its
// leading part.  Scaling by powers of two is exact, so each operation rounds
// as Wide's does.  Exponents stay far inside floatexp's limit here (the
// pixels' differences, some 2^-4000 and up); infinities and NaN are not
// held (the loop stops at its escape test long before).
struct WideExp {
    Wide mantissa;
    int64_t exponent;
};

// x * 2^k for any k a double's exponents allow between them.
inline double scaled(double x, int64_t k) {
    if (k >= -1022 && k <= 1023) return x * power_of_two(k);
    return std::ldexp(x, int(k < -2200 ? -2200 : k > 2200 ? 2200 : k));
}

// The normalised value of w * 2^e.
inline WideExp wide_exp_of(Wide w, int64_t e) {
    if (w.hi == 0.0) return {{0.0, 0.0}, 0};
    const floatexp lead = floatexp_of(w.hi, e);
    return {{lead.mantissa, scaled(w.lo, e - lead.exponent)}, lead.exponent};
}
inline WideExp to_wide_exp(floatexp x) { return {{x.mantissa, 0.0}, x.exponent}; }
inline floatexp leading_part(WideExp x) { return {x.mantissa.hi, x.exponent}; }
// The value as a Wide (exponents from -900 up: no part leaves the normal doubles).
inline Wide to_wide(WideExp x) { return {scaled(x.mantissa.hi, x.exponent), scaled(x.mantissa.lo, x.exponent)}; }

inline WideExp operator-(WideExp a) { return {-a.mantissa, a.exponent}; }
inline WideExp operator*(WideExp a, WideExp b) {
    return wide_exp_of(a.mantissa * b.mantissa, a.exponent + b.exponent);
}
// A term below 2^-120 of the other's leading part is dropped: it weighs less
// than the sum's own rounding.
inline WideExp operator+(WideExp a, WideExp b) {
    if (b.mantissa.hi == 0.0) return a;
    if (a.mantissa.hi == 0.0) return b;
    if (a.exponent < b.exponent) {
        const WideExp t = a;
        a = b;
        b = t;
    }
    const int64_t shift = b.exponent - a.exponent;
    if (shift < -120) return a;
    const double f = power_of_two(shift);
    return wide_exp_of(a.mantissa + Wide{b.mantissa.hi * f, b.mantissa.lo * f}, a.exponent);
}
