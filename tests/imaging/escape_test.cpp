// Escape-time evaluation: the counts of known points under both escape
// tests, non-finite points, the pixel-to-plane mapping, the Julia counts, and
// the float roundings that decide the picture at deep zoom.
//
// [SECTION] known counts: counts of known points and pixels, the Julia unit disc
// [SECTION] described roundings: the escape loops as described, with every rounding a switch, against the evaluators
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "imaging/escape.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"
#include "tests/support/scalar_view_fixture.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan_value = std::nanf("");

class EscapeTest : public ScalarViewTest {};

// --- [SECTION] known counts ----------------------------------------------------

struct PointCase {
    const char* name;
    float cx, cy;
    int full, alternative;
};

const PointCase point_cases[] = {
    {"bottom-left corner of home", -5.0f, -4.0f, 2, 2},
    {"origin", 0.0f, 0.0f, 256, 256},
    {"-2, squared modulus exactly 4", -2.0f, 0.0f, 2, 2},
    {"2, real part exactly 2 at once", 2.0f, 0.0f, 2, 1},
    {"3i", 0.0f, 3.0f, 2, 3},
    {"0.26", 0.26f, 0.0f, 31, 30},
    {"-0.75 + 0.1i", -0.75f, 0.1f, 34, 35},
    {"real part +inf", inf, 0.0f, 2, 1},
    {"real part NaN", nan_value, 0.0f, 2, 1},
    {"real part -inf", -inf, 0.0f, 2, 2},
    {"-4i, bottom middle of home", 0.0f, -4.0f, 2, 3},
};

TEST_F(EscapeTest, CountsOfKnownPointsUnderBothTests) {
    for (const PointCase& c : point_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mandelbrot_escape(c.cx, c.cy, 1), c.full);
        EXPECT_EQ(mandelbrot_escape(c.cx, c.cy, 0), c.alternative);
        EXPECT_EQ(mandelbrot_escape(c.cx, c.cy, 7), c.full);  // any non-zero flag is the full test
    }
}

// The same points reached as pixels: a view whose origin and steps put
// (column, row) on the point, under the flag as the view state holds it.
struct PixelCase {
    const char* name;
    float x_min, y_min;
    double pixel_dx, pixel_dy;
    int column, row;
    int full, alternative;
};

TEST_F(EscapeTest, CountsOfPixelsLandingOnKnownPoints) {
    const PixelCase cases[] = {
        {"home, column 0 row 0 is -5 - 4i", -5.0f, -4.0f, 0.03125, 8.0 / 240, 0, 0, 2, 2},
        {"home, column 160 row 120 is 0", -5.0f, -4.0f, 0.03125, 8.0 / 240, 160, 120, 256, 256},
        {"home, column 160 row 0 is -4i", -5.0f, -4.0f, 0.03125, 8.0 / 240, 160, 0, 2, 3},
        {"home, column 224 row 120 is 2", -5.0f, -4.0f, 0.03125, 8.0 / 240, 224, 120, 2, 1},
        {"home, column 160 row 210 is 3i", -5.0f, -4.0f, 0.03125, 8.0 / 240, 160, 210, 2, 3},
        {"0.25 + 1 x 0.01 rounds to the float nearest 0.26", 0.25f, 0.0f, 0.01, 0.01, 1, 0, 31, 30},
        {"origin at +inf", inf, 0.0f, 0.03125, 0.03125, 3, 0, 2, 1},
        {"origin at NaN", nan_value, 0.0f, 0.03125, 0.03125, 3, 0, 2, 1},
        {"origin at -inf", -inf, 0.0f, 0.03125, 0.03125, 3, 0, 2, 2},
        {"a step beyond the float range rounds to +inf", 0.0f, 0.0f, 1.0e39, 0.0, 1, 0, 2, 1},
        {"a step beyond the float range rounds to -inf", 0.0f, 0.0f, -1.0e39, 0.0, 1, 0, 2, 2},
        {"the same view, column 0 is the origin", 0.0f, 0.0f, 1.0e39, 0.0, 0, 0, 256, 256},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.current_view.x_min = c.x_min;
        view.current_view.y_min = c.y_min;
        view.pixel_dx = c.pixel_dx;
        view.pixel_dy = c.pixel_dy;
        view.full_escape_test = 1;
        EXPECT_EQ(mandelbrot_count(c.column, c.row), c.full);
        view.full_escape_test = 0;
        EXPECT_EQ(mandelbrot_count(c.column, c.row), c.alternative);
    }
}

// Home view, Julia parameter 0 (the centre of home): plane row 120 is the
// real axis, column i lies at -5 + i / 32.
TEST_F(EscapeTest, JuliaCountsOfTheUnitDisc) {
    struct {
        int column;
        float point;
        int count;
    } const cases[] = {
        {256, 3.0f, 8},      // outside at once: count 1
        {208, 1.5f, 16},     // z1 = 2.25 is outside: count 2
        {192, 1.0f, 2048},   // on the unit circle, never leaves
        {176, 0.5f, 2048},
        {160, 0.0f, 2048},
        {0, -5.0f, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(plane_coordinate(c.column, view.pixel_dx, view.current_view.x_min), c.point);
        EXPECT_EQ(julia_count(c.column, 120, 0.0f, 0.0f), c.count);
        EXPECT_EQ(8 * julia_escape(c.point, 0.0f, 0.0f, 0.0f), c.count);
    }
    // The Julia test is always the full one, whatever the flag says.
    view.full_escape_test = 0;
    EXPECT_EQ(julia_count(208, 120, 0.0f, 0.0f), 16);
    EXPECT_EQ(julia_count(256, 120, 0.0f, 0.0f), 8);
    // Non-finite pixels leave at once.
    EXPECT_EQ(julia_escape(inf, 0.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(julia_escape(nan_value, 0.0f, 0.0f, 0.0f), 1);
}

// ---------------------------------------------------------------------------
// Where the floats are rounded.  An evaluator written here from the
// description of the algorithm, with each rounding on a switch; with all
// switches as described it must agree with the explorer's evaluators on
// thousands of pixels of deep views, and turning any one of them the other
// way must change at least one of those counts.

// --- [SECTION] described roundings ---------------------------------------------

struct Rounding {
    bool pixel_point = true;         // px, py rounded to float
    bool squares = true;             // xx and yy each rounded to float before the difference
    bool difference_instead = false; // the difference rounded instead of the squares
    bool doubled_x_full = true;      // the full test doubles x rounded to float
    bool doubled_x_alternative = false;  // the alternative test doubles x as it is
};

double rounded(double v, bool round) { return round ? double(float(v)) : v; }

double plane_point(int index, double step, float origin, const Rounding& how) {
    return rounded(double(index) * step + double(origin), how.pixel_point);
}

double next_real(double x, double y, double p, const Rounding& how) {
    const double xx = x * x;
    const double yy = y * y;
    if (how.difference_instead) return double(float(xx - yy)) + p;
    return (rounded(xx, how.squares) - rounded(yy, how.squares)) + p;
}

int described_mandelbrot(double px, double py, bool full, const Rounding& how) {
    double x = 0.0, y = 0.0;
    int n = 0;
    if (full) {
        double xx = 0.0, yy = 0.0;
        while (n < 256 && xx + yy < 4.0) {
            const double doubled = 2.0 * rounded(x, how.doubled_x_full);
            xx = x * x;
            yy = y * y;
            const double x_next = next_real(x, y, px, how);
            ++n;
            y = doubled * y + py;
            x = x_next;
        }
    } else {
        while (n < 256 && x < 2.0) {
            const double x_next = next_real(x, y, px, how);
            ++n;
            y = (2.0 * rounded(x, how.doubled_x_alternative)) * y + py;
            x = x_next;
        }
    }
    return n;
}

int described_julia(double zx, double zy, double c_re, double c_im, const Rounding& how) {
    double x = zx, y = zy, xx = 0.0, yy = 0.0;
    int n = 0;
    while (n < 256 && xx + yy < 4.0) {
        const double doubled = 2.0 * rounded(x, how.doubled_x_full);
        xx = x * x;
        yy = y * y;
        const double x_next = next_real(x, y, c_re, how);
        ++n;
        y = doubled * y + c_im;
        x = x_next;
    }
    return 8 * n;
}

struct DeepView {
    double centre_re, centre_im, width;
};

// Boundary regions where one pixel is a few float steps wide.
const DeepView deep_views[] = {
    {-0.743643887, 0.131825904, 2e-5},
    {0.3245046418, 0.04855101, 2e-5},
    {-0.1011, 0.9563, 5e-5},
    {-0.77568377, 0.13646737, 1e-5},
};

void set_deep_view(const DeepView& d) {
    view.current_view = {float(d.centre_re + d.width / 2), float(d.centre_re - d.width / 2),
                         float(d.centre_im + d.width * 0.375), float(d.centre_im - d.width * 0.375)};
    const ViewRect& v = view.current_view;
    view.pixel_dx = (double(v.x_max) - double(v.x_min)) / 320;
    view.pixel_dy = (double(v.y_max) - double(v.y_min)) / 240;
}

struct Variant {
    const char* name;
    Rounding how;
    bool mandelbrot_full, mandelbrot_alternative, julia;  // which evaluators it can change
};

std::vector<Variant> variants() {
    std::vector<Variant> out;
    Rounding r;
    r = Rounding();
    r.pixel_point = false;
    out.push_back({"pixel point kept in double", r, true, true, true});
    r = Rounding();
    r.squares = false;
    out.push_back({"squares not rounded", r, true, true, true});
    r = Rounding();
    r.difference_instead = true;
    out.push_back({"difference rounded instead of the squares", r, true, true, true});
    r = Rounding();
    r.doubled_x_full = false;
    out.push_back({"full test doubles the unrounded x", r, true, false, true});
    r = Rounding();
    r.doubled_x_alternative = true;
    out.push_back({"alternative test doubles the rounded x", r, false, true, false});
    return out;
}

TEST_F(EscapeTest, DeepViewsAgreeWithTheDescribedRoundingsAndNoOther) {
    const std::vector<Variant> all = variants();
    std::vector<int> changed_full(all.size()), changed_alternative(all.size()), changed_julia(all.size());
    std::mt19937 random(20261222u);
    int compared = 0;
    for (const DeepView& d : deep_views) {
        set_deep_view(d);
        const float c_re = float(d.centre_re);
        const float c_im = float(d.centre_im);
        for (int k = 0; k < 1000; ++k) {
            const int i = int(random() % 320);
            const int j = int(random() % 240);
            const Rounding described;
            const double px = plane_point(i, view.pixel_dx, view.current_view.x_min, described);
            const double py = plane_point(j, view.pixel_dy, view.current_view.y_min, described);
            const int full = described_mandelbrot(px, py, true, described);
            const int alternative = described_mandelbrot(px, py, false, described);
            const int julia = described_julia(px, py, c_re, c_im, described);

            view.full_escape_test = 1;
            ASSERT_EQ(mandelbrot_count(i, j), full) << "full test, column " << i << " row " << j;
            view.full_escape_test = 0;
            ASSERT_EQ(mandelbrot_count(i, j), alternative) << "alternative test, column " << i << " row " << j;
            ASSERT_EQ(julia_count(i, j, c_re, c_im), julia) << "Julia, column " << i << " row " << j;
            ++compared;

            for (size_t v = 0; v < all.size(); ++v) {
                const Rounding& how = all[v].how;
                const double qx = plane_point(i, view.pixel_dx, view.current_view.x_min, how);
                const double qy = plane_point(j, view.pixel_dy, view.current_view.y_min, how);
                if (described_mandelbrot(qx, qy, true, how) != full) ++changed_full[v];
                if (described_mandelbrot(qx, qy, false, how) != alternative) ++changed_alternative[v];
                if (described_julia(qx, qy, c_re, c_im, how) != julia) ++changed_julia[v];
            }
        }
    }
    EXPECT_EQ(compared, 4000);
    for (size_t v = 0; v < all.size(); ++v) {
        SCOPED_TRACE(all[v].name);
        if (all[v].mandelbrot_full) EXPECT_GT(changed_full[v], 0);
        else EXPECT_EQ(changed_full[v], 0);
        if (all[v].mandelbrot_alternative) EXPECT_GT(changed_alternative[v], 0);
        else EXPECT_EQ(changed_alternative[v], 0);
        if (all[v].julia) EXPECT_GT(changed_julia[v], 0);
        else EXPECT_EQ(changed_julia[v], 0);
    }
}

// mandelbrot_escape takes its point as floats already; on the same points it
// agrees with the described evaluator, and an evaluator without the rounded
// squares does not.
TEST_F(EscapeTest, EscapeOfFloatPointsMatchesTheDescription) {
    std::mt19937 random(7u);
    int differs_without_rounding = 0;
    for (const DeepView& d : deep_views) {
        for (int k = 0; k < 500; ++k) {
            const double u = double(random()) / 4294967296.0 - 0.5;
            const double w = double(random()) / 4294967296.0 - 0.5;
            const float cx = float(d.centre_re + u * d.width);
            const float cy = float(d.centre_im + w * d.width * 0.75);
            for (int full : {1, 0}) {
                const int described = described_mandelbrot(cx, cy, full != 0, Rounding());
                ASSERT_EQ(mandelbrot_escape(cx, cy, full), described) << cx << " " << cy << " full " << full;
                Rounding plain;
                plain.squares = false;
                if (described_mandelbrot(cx, cy, full != 0, plain) != described) ++differs_without_rounding;
            }
        }
    }
    EXPECT_GT(differs_without_rounding, 0);
}

}  // namespace
