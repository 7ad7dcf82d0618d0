// Writes the fixture boundary_views.txt: deep views on the boundary, from
// view lines as find_boundary_views writes them (boundary_view_lines.txt
// holds the fixture's), with the direct MPFR counts of pixels the loop's
// first stage finds hard.  Run by hand (under a minute on 8 threads for
// the fixture's three views, 1e-300 to 1e-1000), never by the tests:
//     make_boundary_views tests/deep/boundary_views.txt tests/deep/boundary_view_lines.txt
//         boundary-1e-300 boundary-1e-500 boundary-1e-1000   (one line)
//
// Each view is the named one at 320 x 240: its centre the view's (the
// reference the tests use), its step the width / 320 with a 32-bit
// mantissa, its pass limit the view's.  Every pixel is counted by the first
// stage (perturbed_count_estimated, in floatexp where the step needs it)
// under both tests, and the samples, each with both direct counts (z <- z^2
// + c at the pixel's exact point, 128 bits beyond the step's), are
// - up to 80 of the pixels that stage puts at risk and whose first-stage
//   counts are not the direct ones, and as many of those at risk that are;
// - the 40 pixels whose full-test counts differ most from a neighbour's
//   (left, right, above, below), the boundary's sharpest places;
// - about 60 pixels drawn at random from the others;
// - up to 40 more (not taken above) of the pixels whose second count
//   (perturbed_count_wide_estimated) is wrong or at risk by its own
//   estimate under either test.  Every second count of a pixel at risk is
//   checked against its direct count, and what it finds is printed.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/deep/direct_count.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"
#include "tests/deep/deep_views.h"

using namespace deep_views;

namespace {

constexpr size_t wrong_samples = 80;
constexpr size_t boundary_samples = 40;
constexpr int random_samples = 60;
constexpr size_t wide_samples = 40;
constexpr int threads = 8;

// The view NAME of a find_boundary_views file:
//   view NAME CENTRE_RE CENTRE_IM CENTRE_BITS WIDTH_DECADES PASS_LIMIT
bool find_view(const std::string& path, const std::string& name, View& v) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        int decades = 0;
        if (!(fields >> tag) || tag != "view" || !(fields >> v.name) || v.name != name) continue;
        if (!(fields >> v.centre_re >> v.centre_im >> v.centre_bits >> decades >> v.pass_limit)) return false;
        // step = 10^-decades / 320 with a 32-bit mantissa.
        mpfr_t w;
        mpfr_init2(w, 128);
        mpfr_set_ui(w, 10, MPFR_RNDN);
        mpfr_pow_si(w, w, -decades, MPFR_RNDN);
        mpfr_div_ui(w, w, grid_width, MPFR_RNDN);
        long e = 0;
        const double m = mpfr_get_d_2exp(&e, w, MPFR_RNDN);
        mpfr_clear(w);
        v.step_mantissa = int64_t(std::llround(std::ldexp(m, 32)));
        v.step_exponent = e - 32;
        return v.pass_limit > 0;
    }
    return false;
}

// Each pixel's direct counts, on `threads` threads.
void direct_counts(const View& v, std::vector<Sample>& samples) {
    const mpfr_prec_t bits = orbit_precision(step_of(v)) + 128;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t n; (n = next++) < samples.size();) {
            Sample& s = samples[n];
            Point p;
            pixel_point(v, s.i, s.j, p.re, p.im);
            s.full = direct_count(p.re, p.im, v.pass_limit, 1, bits);
            s.alternative = direct_count(p.re, p.im, v.pass_limit, 0, bits);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
}

bool sample_view(View& v) {
    Point c;
    centre_of(v, c.re, c.im);
    ReferenceOrbit orbit;
    if (!compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit)) return false;
    const bool in_floatexp = step_needs_floatexp(step_of(v));
    constexpr int pixels = grid_width * grid_height;
    std::vector<EstimatedCount> first[2];  // [full]
    for (int full : {0, 1}) {
        first[full].resize(pixels);
        std::atomic<int> next{0};
        auto work = [&] {
            for (int p; (p = next++) < pixels;) {
                const floatexp dx = offset_of(v, p % grid_width, grid_width / 2);
                const floatexp dy = offset_of(v, p / grid_width, grid_height / 2);
                first[full][p] = in_floatexp ? perturbed_count_estimated(orbit, dx, dy, full)
                                             : perturbed_count_estimated(orbit, to_double(dx), to_double(dy), full);
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
    }
    std::vector<char> taken(pixels, 0);
    // The pixels at risk, all counted directly, then sorted into wrong and right.
    std::vector<Sample> at_risk;
    for (int p = 0; p < pixels; ++p)
        if (first[0][p].at_risk || first[1][p].at_risk) at_risk.push_back({p % grid_width, p / grid_width, 0, 0});
    direct_counts(v, at_risk);
    std::vector<Sample> wrong, right;
    for (const Sample& s : at_risk) {
        const int p = s.j * grid_width + s.i;
        (s.full != first[1][p].count || s.alternative != first[0][p].count ? wrong : right).push_back(s);
    }
    const size_t kept = std::min(wrong.size(), wrong_samples);
    for (const std::vector<Sample>* list : {&wrong, &right}) {
        const size_t every = std::max<size_t>(1, list->size() / std::max<size_t>(kept, 1));
        for (size_t n = 0; n < list->size() && n / every < kept; n += every) {
            v.samples.push_back((*list)[n]);
            taken[(*list)[n].j * grid_width + (*list)[n].i] = 1;
        }
    }
    // The sharpest places: the largest difference from a neighbour's count.
    std::vector<std::pair<int, int>> sharp;  // (difference, pixel)
    for (int p = 0; p < pixels; ++p) {
        const int i = p % grid_width, j = p / grid_width, here = first[1][p].count;
        int most = 0;
        if (i > 0) most = std::max(most, std::abs(here - first[1][p - 1].count));
        if (i + 1 < grid_width) most = std::max(most, std::abs(here - first[1][p + 1].count));
        if (j > 0) most = std::max(most, std::abs(here - first[1][p - grid_width].count));
        if (j + 1 < grid_height) most = std::max(most, std::abs(here - first[1][p + grid_width].count));
        if (!taken[p]) sharp.push_back({most, p});
    }
    std::stable_sort(sharp.begin(), sharp.end(), [](auto a, auto b) { return a.first > b.first; });
    std::vector<Sample> more;
    for (size_t n = 0; n < sharp.size() && n < boundary_samples; ++n) {
        more.push_back({sharp[n].second % grid_width, sharp[n].second / grid_width, 0, 0});
        taken[sharp[n].second] = 1;
    }
    std::mt19937 pick(12345);
    for (int p = 0; p < pixels; ++p)
        if (!taken[p] && pick() % (pixels / random_samples) == 0) more.push_back({p % grid_width, p / grid_width, 0, 0});
    for (const Sample& s : more) taken[s.j * grid_width + s.i] = 1;
    direct_counts(v, more);
    v.samples.insert(v.samples.end(), more.begin(), more.end());
    // The second count of every pixel at risk, with its own estimate: the
    // samples gain each pixel whose second count is wrong or at risk itself
    // (under either test), up to wide_samples of them.
    std::vector<EstimatedCount> second[2];
    for (int full : {0, 1}) {
        second[full].resize(at_risk.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t n; (n = next++) < at_risk.size();) {
                const floatexp dx = offset_of(v, at_risk[n].i, grid_width / 2);
                const floatexp dy = offset_of(v, at_risk[n].j, grid_height / 2);
                second[full][n] = in_floatexp
                                      ? perturbed_count_wide_estimated(orbit, dx, dy, full)
                                      : perturbed_count_wide_estimated(orbit, to_double(dx), to_double(dy), full);
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
    }
    size_t wide_wrong = 0, wide_flagged = 0, wide_wrong_unflagged = 0, wide_kept = 0;
    double largest_within = 0.0;  // the largest estimate of a second count not at risk
    for (size_t n = 0; n < at_risk.size(); ++n) {
        const Sample& s = at_risk[n];
        const int p = s.j * grid_width + s.i;
        bool keep = false;
        for (int full : {0, 1}) {
            if (!first[full][p].at_risk) continue;
            const bool wrong_here = second[full][n].count != (full ? s.full : s.alternative);
            wide_wrong += wrong_here;
            wide_flagged += second[full][n].at_risk;
            wide_wrong_unflagged += wrong_here && !second[full][n].at_risk;
            if (!second[full][n].at_risk) largest_within = std::max(largest_within, second[full][n].error);
            if (wrong_here) std::fprintf(stderr, "  second count wrong at (%d, %d) %s: %d, directly %d, estimate %g\n",
                                         s.i, s.j, full ? "full" : "alternative", second[full][n].count,
                                         full ? s.full : s.alternative, second[full][n].error);
            keep = keep || wrong_here || second[full][n].at_risk;
        }
        if (keep && !taken[p] && wide_kept < wide_samples) {
            v.samples.push_back(s);
            taken[p] = 1;
            ++wide_kept;
        }
    }
    std::fprintf(stderr,
                 "%s: second counts (per test at risk) wrong %zu, at risk %zu, wrong and not at risk %zu, "
                 "largest estimate not at risk 2^%.0f; %zu more samples\n",
                 v.name.c_str(), wide_wrong, wide_flagged, wide_wrong_unflagged,
                 largest_within > 0.0 ? std::log2(largest_within) : -1e9, wide_kept);
    size_t safe = 0, wrong_and_safe = 0;
    for (const Sample& s : more) {
        const int p = s.j * grid_width + s.i;
        if (first[0][p].at_risk || first[1][p].at_risk) continue;
        ++safe;
        if (s.full != first[1][p].count || s.alternative != first[0][p].count) ++wrong_and_safe;
    }
    std::fprintf(stderr,
                 "%s: %zu pixels at risk (either test), %zu of them wrong in the first stage; %zu samples, "
                 "%zu of them not at risk, %zu of those wrong\n",
                 v.name.c_str(), at_risk.size(), wrong.size(), v.samples.size(), safe, wrong_and_safe);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_boundary_views OUT.txt VIEWS.txt NAME [NAME ...]\n");
        return 2;
    }
    std::vector<View> views;
    for (int a = 3; a < argc; ++a) {
        View v;
        if (!find_view(argv[2], argv[a], v)) {
            std::fprintf(stderr, "make_boundary_views: %s: no view %s\n", argv[2], argv[a]);
            return 2;
        }
        if (!sample_view(v)) {
            std::fprintf(stderr, "make_boundary_views: %s: no reference orbit\n", argv[a]);
            return 1;
        }
        views.push_back(v);
    }
    const std::string header =
        "# Deep views on the boundary (found by tests/deep/find_boundary_views.cpp), with the counts\n"
        "# of the pixels the first stage finds hard, of the sharpest places, of others at random and of\n"
        "# those whose second count is wrong or at risk itself,\n"
        "# computed directly in MPFR (128 bits beyond the step's); written by\n"
        "# tests/deep/make_boundary_views.cpp.  Pixel (I, J) is the point of tests/deep/deep_views.h.\n";
    if (!write_views(argv[1], views, header)) {
        std::fprintf(stderr, "make_boundary_views: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
