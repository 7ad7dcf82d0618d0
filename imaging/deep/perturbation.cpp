// The deep pixel loop, written once over the number type of the differences
// (double or floatexp).  See perturbation.h for the rules.
#include "imaging/deep/perturbation.h"

#include <algorithm>
#include <cmath>

namespace {

// The few operations the loop needs, per number type.
inline double from_double(double d, double) { return d; }
inline floatexp from_double(double d, floatexp) { return to_floatexp(d); }
inline double twice(double x) { return 2.0 * x; }
inline floatexp twice(floatexp x) { return times_power_of_two(x, 1); }
inline double largest_part(double a, double b) { return std::max(std::fabs(a), std::fabs(b)); }
inline floatexp largest_part(floatexp a, floatexp b) { return magnitude_less(a, b) ? abs(b) : abs(a); }
inline bool smaller(double a, double b) { return a < b; }
inline bool smaller(floatexp a, floatexp b) { return magnitude_less(a, b); }
inline floatexp widen(double d) { return to_floatexp(d); }
inline floatexp widen(floatexp x) { return x; }

inline double orbit_re(const ReferenceOrbit& o, int64_t m, double) { return o.re[m]; }
inline double orbit_im(const ReferenceOrbit& o, int64_t m, double) { return o.im[m]; }
inline floatexp orbit_re(const ReferenceOrbit& o, int64_t m, floatexp) { return o.re_exp[m]; }
inline floatexp orbit_im(const ReferenceOrbit& o, int64_t m, floatexp) { return o.im_exp[m]; }

// The alternative test after z_k has left the disc with its real part below
// 2: plain iteration with an exponent of its own, to the first k with
// Re z_k >= 2 (or a NaN real part, as in the explorer's loop), or N.
int escaped_alternative_count(complex_floatexp z, complex_floatexp c, int k, int pass_limit) {
    const floatexp two = to_floatexp(2.0);
    while (k < pass_limit) {
        const complex_floatexp s = square(z);
        z = {s.re + c.re, s.im + c.im};
        ++k;
        if (!(z.re < two)) return k;
    }
    return pass_limit;
}

template <class T>
int count_of(const ReferenceOrbit& orbit, T dc_re, T dc_im, int full_escape_test) {
    const int limit = orbit.pass_limit;
    const int64_t last = orbit.length - 1;
    const T zero = from_double(0.0, T{});
    const T two = from_double(2.0, T{});
    const T four = from_double(4.0, T{});
    T dz_re = zero, dz_im = zero;
    int64_t m = 0;
    for (int k = 0;; ++k) {
        T z_re = orbit_re(orbit, m, T{}) + dz_re;
        T z_im = orbit_im(orbit, m, T{}) + dz_im;
        const T z_norm = z_re * z_re + z_im * z_im;
        if (full_escape_test) {
            if (!(z_norm < four)) return k + 1;
            if (k + 1 >= limit) return limit;
        } else {
            if (!(z_re < two)) return k;
            if (k >= limit) return limit;
            if (!(z_norm < four))
                return escaped_alternative_count({widen(z_re), widen(z_im)},
                                                 {to_floatexp(orbit.centre_re) + widen(dc_re),
                                                  to_floatexp(orbit.centre_im) + widen(dc_im)},
                                                 k, limit);
        }
        if (m == last || smaller(largest_part(z_re, z_im), largest_part(dz_re, dz_im))) {
            dz_re = z_re;
            dz_im = z_im;
            m = 0;
        }
        const T Z_re = orbit_re(orbit, m, T{});
        const T Z_im = orbit_im(orbit, m, T{});
        const T a_re = twice(Z_re) + dz_re;
        const T a_im = twice(Z_im) + dz_im;
        const T next_re = (a_re * dz_re - a_im * dz_im) + dc_re;
        const T next_im = (a_re * dz_im + a_im * dz_re) + dc_im;
        dz_re = next_re;
        dz_im = next_im;
        ++m;
    }
}

}  // namespace

int perturbed_count(const ReferenceOrbit& orbit, double dc_re, double dc_im, int full_escape_test) {
    return count_of(orbit, dc_re, dc_im, full_escape_test);
}

int perturbed_count(const ReferenceOrbit& orbit, floatexp dc_re, floatexp dc_im, int full_escape_test) {
    return count_of(orbit, dc_re, dc_im, full_escape_test);
}
