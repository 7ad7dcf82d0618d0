// floatexp: the same values as double wherever double holds them, correctly
// rounded far beyond the double range (checked against MPFR at 53 bits), and
// the rules for zeros, infinities, NaN and the exponent limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "imaging/deep/floatexp.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::nan("");

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Normal doubles of random sign, mantissa and exponent in [-expo, expo];
// every fourth pair shares its exponent so that sums cancel.
struct RandomPairs {
    std::mt19937_64 random{12345};
    int expo;
    explicit RandomPairs(int e) : expo(e) {}
    double one(int e) {
        const double m = 0.5 + 0.5 * double(random() >> 11) * 0x1p-53;
        return std::ldexp((random() & 1) ? -m : m, e);
    }
    void next(double& a, double& b, int64_t& ea, int64_t& eb) {
        ea = int64_t(random() % uint64_t(2 * expo + 1)) - expo;
        eb = (random() % 4 == 0) ? ea : int64_t(random() % uint64_t(2 * expo + 1)) - expo;
        if (random() % 8 == 0) eb = ea + int64_t(random() % 140) - 70;
        a = one(0);
        b = one(0);
    }
};

TEST(Floatexp, EqualsDoubleArithmeticBitForBitInTheDoubleRange) {
    RandomPairs pairs(400);
    for (int n = 0; n < 200000; ++n) {
        double ma, mb;
        int64_t ea, eb;
        pairs.next(ma, mb, ea, eb);
        const double a = std::ldexp(ma, int(ea)), b = std::ldexp(mb, int(eb));
        const floatexp fa = to_floatexp(a), fb = to_floatexp(b);
        ASSERT_EQ(bits_of(to_double(fa)), bits_of(a));
        ASSERT_EQ(bits_of(to_double(fa + fb)), bits_of(a + b)) << a << " + " << b;
        ASSERT_EQ(bits_of(to_double(fa - fb)), bits_of(a - b)) << a << " - " << b;
        ASSERT_EQ(bits_of(to_double(fa * fb)), bits_of(a * b)) << a << " * " << b;
        ASSERT_EQ(fa < fb, a < b);
        ASSERT_EQ(magnitude_less(fa, fb), std::fabs(a) < std::fabs(b));
    }
}

// Far outside the double range MPFR at 53 bits rounds each operation once,
// to nearest, as floatexp must.
TEST(Floatexp, RoundsLikeMpfrFarBeyondTheDoubleRange) {
    mpfr_t a, b, r;
    mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
    RandomPairs pairs(1000000);
    for (int n = 0; n < 50000; ++n) {
        double ma, mb;
        int64_t ea, eb;
        pairs.next(ma, mb, ea, eb);
        const floatexp fa = floatexp_of(ma, ea), fb = floatexp_of(mb, eb);
        floatexp_to_mpfr(a, fa);
        floatexp_to_mpfr(b, fb);
        const floatexp sum = fa + fb, product = fa * fb;
        mpfr_add(r, a, b, MPFR_RNDN);
        const floatexp want_sum = to_floatexp(r);
        mpfr_mul(r, a, b, MPFR_RNDN);
        const floatexp want_product = to_floatexp(r);
        ASSERT_EQ(sum.mantissa, want_sum.mantissa) << n;
        ASSERT_EQ(sum.exponent, want_sum.exponent) << n;
        ASSERT_EQ(product.mantissa, want_product.mantissa) << n;
        ASSERT_EQ(product.exponent, want_product.exponent) << n;
        ASSERT_EQ(fa < fb, mpfr_less_p(a, b) != 0);
        ASSERT_EQ(magnitude_less(fa, fb), mpfr_cmpabs(a, b) < 0);
    }
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
}

struct NormalCase {
    const char* name;
    double m;
    int64_t e;
    double want_mantissa;
    int64_t want_exponent;
};

const NormalCase normal_cases[] = {
    {"one", 1.0, 0, 0.5, 1},
    {"minus three at 2^-5000", -3.0, -5000, -0.75, -4998},
    {"zero keeps no exponent", 0.0, 77, 0.0, 0},
    {"infinity keeps no exponent", inf, -9, inf, 0},
    {"-infinity", -inf, 9, -inf, 0},
    {"smallest subnormal", 0x1p-1074, 0, 0.5, -1073},
    {"just above the limit overflows", 0.75, (int64_t(1) << 60) + 1, inf, 0},
    {"at the limit stays", 0.75, int64_t(1) << 60, 0.75, int64_t(1) << 60},
    {"just below minus the limit underflows", -0.75, -(int64_t(1) << 60) - 1, -0.0, 0},
};

TEST(Floatexp, NormalisesAsDocumented) {
    for (const NormalCase& c : normal_cases) {
        SCOPED_TRACE(c.name);
        const floatexp x = floatexp_of(c.m, c.e);
        EXPECT_EQ(bits_of(x.mantissa), bits_of(c.want_mantissa));
        EXPECT_EQ(x.exponent, c.want_exponent);
    }
    const floatexp n = floatexp_of(nan_value, 5);
    EXPECT_TRUE(std::isnan(n.mantissa));
    EXPECT_EQ(n.exponent, 0);
    // Negative zero stays negative.
    EXPECT_TRUE(std::signbit(to_floatexp(-0.0).mantissa));
}

TEST(Floatexp, ConvertsToDoubleWithOverflowUnderflowAndSubnormals) {
    EXPECT_EQ(to_double(floatexp_of(0.5, 1025)), inf);
    EXPECT_EQ(to_double(floatexp_of(-0.5, 5000)), -inf);
    EXPECT_EQ(to_double(floatexp_of(0.75, -1073)), 0x1p-1073);  // 1.5 x the smallest subnormal: ties to even, 2 x
    EXPECT_EQ(to_double(floatexp_of(0.5, -1074)), 0.0);            // half the smallest: ties to even, zero
    EXPECT_TRUE(std::signbit(to_double(floatexp_of(-0.5, -5000))));
    EXPECT_EQ(to_double(floatexp_of(0.5, -1021)), 0x1p-1022);
}

TEST(Floatexp, ConvertsFromMpfrRoundingToNearest) {
    mpfr_t x;
    mpfr_init2(x, 200);
    // 1 - 2^-60 rounds up to 1: the carry normalises to {0.5, 1}.
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_sub_d(x, x, 0x1p-60, MPFR_RNDN);
    floatexp f = to_floatexp(x);
    EXPECT_EQ(f.mantissa, 0.5);
    EXPECT_EQ(f.exponent, 1);
    // 3 * 2^-100000 - 2^-100100, far below the doubles.
    mpfr_set_ui(x, 3, MPFR_RNDN);
    mpfr_mul_2si(x, x, -100000, MPFR_RNDN);
    mpfr_t t;
    mpfr_init2(t, 200);
    mpfr_set_ui(t, 1, MPFR_RNDN);
    mpfr_mul_2si(t, t, -100100, MPFR_RNDN);
    mpfr_sub(x, x, t, MPFR_RNDN);
    f = to_floatexp(x);
    EXPECT_EQ(f.mantissa, 0.75);
    EXPECT_EQ(f.exponent, -99998);
    mpfr_set_nan(x);
    EXPECT_TRUE(std::isnan(to_floatexp(x).mantissa));
    mpfr_set_inf(x, -1);
    EXPECT_EQ(to_floatexp(x).mantissa, -inf);
    mpfr_set_zero(x, -1);
    EXPECT_TRUE(std::signbit(to_floatexp(x).mantissa));
    mpfr_clears(x, t, static_cast<mpfr_ptr>(nullptr));
}

TEST(Floatexp, ZerosInfinitiesAndNanInArithmeticAndComparisons) {
    const floatexp zero = to_floatexp(0.0), one = to_floatexp(1.0), tiny = floatexp_of(0.5, -9000);
    const floatexp big = to_floatexp(inf), not_a_number = to_floatexp(nan_value);
    EXPECT_EQ(to_double(one + zero), 1.0);
    EXPECT_EQ(to_double(zero - zero), 0.0);
    EXPECT_TRUE(std::isnan((big - big).mantissa));
    EXPECT_TRUE(std::isnan((zero * big).mantissa));
    EXPECT_EQ((tiny + big).mantissa, inf);
    EXPECT_EQ((one + tiny).mantissa, 0.5);  // far below the last place: one itself
    EXPECT_EQ((one + tiny).exponent, 1);
    EXPECT_TRUE(magnitude_less(zero, tiny));
    EXPECT_TRUE(magnitude_less(-one, big));
    EXPECT_FALSE(magnitude_less(big, big));
    EXPECT_FALSE(magnitude_less(not_a_number, one));
    EXPECT_FALSE(magnitude_less(one, not_a_number));
    EXPECT_FALSE(not_a_number < one);
    EXPECT_FALSE(one < not_a_number);
    EXPECT_TRUE(-tiny < zero);
    EXPECT_FALSE(zero < -zero);
    // Products past the limit become an infinity, not a wrapped exponent.
    const floatexp huge = floatexp_of(0.5, int64_t(1) << 60);
    EXPECT_EQ((huge * huge).mantissa, inf);
    EXPECT_EQ((-huge * huge).mantissa, -inf);
    EXPECT_EQ(to_double(floatexp_of(0.5, -(int64_t(1) << 60)) * floatexp_of(0.5, -8)), 0.0);
}

TEST(Floatexp, SquaresAComplexNumberBelowTheDoubles) {
    // ((1 + i) 2^-3000)^2 = 2i 2^-6000 exactly.
    const complex_floatexp z = {floatexp_of(1.0, -3000), floatexp_of(1.0, -3000)};
    const complex_floatexp s = square(z);
    EXPECT_EQ(s.re.mantissa, 0.0);
    EXPECT_EQ(s.im.mantissa, 0.5);
    EXPECT_EQ(s.im.exponent, -5998);
    // Inside the double range: the double formula, bit for bit.
    const double re = 0.3, im = -1.7;
    const complex_floatexp d = square({to_floatexp(re), to_floatexp(im)});
    EXPECT_EQ(bits_of(to_double(d.re)), bits_of(re * re - im * im));
    EXPECT_EQ(bits_of(to_double(d.im)), bits_of(2.0 * (re * im)));
    EXPECT_EQ(bits_of(to_double(norm({to_floatexp(re), to_floatexp(im)}))), bits_of(re * re + im * im));
}

}  // namespace
