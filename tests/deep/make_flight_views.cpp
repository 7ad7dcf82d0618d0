// Writes the fixture flight_views.txt: views cut from recorded deep flights
// where the double loop alone gets pixels wrong, with the direct MPFR counts
// of those pixels and of others drawn at random.  Run by hand, never by the
// tests:
//     quillmere-record --deep --seed S --ticks N --trace T.jsonl
//     make_flight_views OUT.txt T.jsonl SEQ NAME [T.jsonl SEQ NAME ...]
//
// Each view is the frame of trace line SEQ made square: its centre the exact
// point of the frame's pixel (160, 120), its step the frame's pixel_dx, its
// pass limit the frame's; its reference orbit (in the tests, as here) is the
// centre's.  Every pixel of the 320 x 240 grid is counted by the first stage
// (perturbed_count_estimated) under both tests; the samples are up to 80 of
// the pixels that stage puts at risk and whose counts in double are not the
// direct ones, as many of the others at risk, and about 60 pixels drawn at
// random from those not at risk, each with
// both direct counts (z <- z^2 + c at the pixel's exact point, 128 bits
// beyond the step's); and before those, every pixel whose second count
// (perturbed_count_wide_estimated) is wrong or at risk by its own estimate,
// and after them the 40 pixels whose first-stage full-test counts differ
// most from a neighbour's (left, right, above, below).
// Frames deeper than the doubles reach are counted in floatexp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/deep/direct_count.h"
#include "imaging/deep/perturbation.h"
#include "imaging/deep/reference_orbit.h"
#include "tests/deep/deep_views.h"

using namespace deep_views;

namespace {

constexpr int random_samples = 60;
constexpr size_t wrong_samples = 80;
constexpr size_t sharp_samples = 40;

// The value of "key":"text" or "key":number, the last of its name in the line.
std::string field(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = line.rfind(k);
    if (at == std::string::npos) return "";
    size_t p = at + k.size();
    if (line[p] == '"') return line.substr(p + 1, line.find('"', p + 1) - p - 1);
    size_t end = p;
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    return line.substr(p, end - p);
}

std::string hex_of(const mpfr_t x) {
    char* s = nullptr;
    mpfr_asprintf(&s, "%Ra", x);
    std::string out(s);
    mpfr_free_str(s);
    return out;
}

bool view_of_frame(const std::string& trace_path, const std::string& seq, const std::string& name, View& v) {
    std::ifstream trace(trace_path);
    std::string line;
    const std::string start = "{\"seq\":" + seq + ",";
    while (std::getline(trace, line) && line.compare(0, start.size(), start) != 0) {
    }
    if (line.compare(0, start.size(), start) != 0 || field(line, "x_min").empty()) return false;
    mpfr_t x, y, dx, dy, t;
    for (mpfr_ptr p : {&x[0], &y[0], &dx[0], &dy[0], &t[0]}) mpfr_init2(p, 4000);
    mpfr_set_str(x, field(line, "x_min").c_str(), 10, MPFR_RNDN);
    mpfr_set_str(y, field(line, "y_min").c_str(), 10, MPFR_RNDN);
    mpfr_set_str(dx, field(line, "pixel_dx").c_str(), 10, MPFR_RNDN);
    mpfr_set_str(dy, field(line, "pixel_dy").c_str(), 10, MPFR_RNDN);
    mpfr_mul_ui(t, dx, grid_width / 2, MPFR_RNDN);
    mpfr_add(x, x, t, MPFR_RNDN);
    mpfr_mul_ui(t, dy, grid_height / 2, MPFR_RNDN);
    mpfr_add(y, y, t, MPFR_RNDN);
    const mpfr_prec_t bits = std::max(mpfr_min_prec(x), mpfr_min_prec(y));
    mpfr_prec_round(x, bits, MPFR_RNDN);  // exact: no more bits than they have
    mpfr_prec_round(y, bits, MPFR_RNDN);
    v.name = name;
    v.centre_re = hex_of(x);
    v.centre_im = hex_of(y);
    v.centre_bits = long(bits);
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, dx, MPFR_RNDN);  // the step has 32 bits
    v.step_mantissa = int64_t(std::ldexp(m, 40));
    v.step_exponent = e - 40;
    while (v.step_mantissa % 2 == 0) {
        v.step_mantissa /= 2;
        ++v.step_exponent;
    }
    v.pass_limit = std::atoi(field(line, "pass_limit").c_str());
    mpfr_clears(x, y, dx, dy, t, static_cast<mpfr_ptr>(nullptr));
    return v.pass_limit > 0;
}

void sample_view(View& v) {
    Point c;
    centre_of(v, c.re, c.im);
    ReferenceOrbit orbit;
    if (!compute_reference_orbit(orbit, c.re, c.im, orbit_precision(step_of(v)), v.pass_limit)) return;
    const mpfr_prec_t bits = orbit_precision(step_of(v)) + 128;
    std::mt19937 pick(12345);
    int wrong = 0, risky = 0;
    std::vector<Sample> at_risk_but_right, wrong_in_double;
    auto direct = [&](int i, int j) {
        Point p;
        pixel_point(v, i, j, p.re, p.im);
        return Sample{i, j, direct_count(p.re, p.im, v.pass_limit, 1, bits),
                      direct_count(p.re, p.im, v.pass_limit, 0, bits)};
    };
    const bool in_floatexp = step_needs_floatexp(step_of(v));
    auto first_stage = [&](floatexp dx, floatexp dy, int full) {
        return in_floatexp ? perturbed_count_estimated(orbit, dx, dy, full)
                           : perturbed_count_estimated(orbit, to_double(dx), to_double(dy), full);
    };
    auto second_stage = [&](floatexp dx, floatexp dy, int full) {
        return in_floatexp ? perturbed_count_wide_estimated(orbit, dx, dy, full)
                           : perturbed_count_wide_estimated(orbit, to_double(dx), to_double(dy), full);
    };
    std::vector<Sample> second_wrong_or_at_risk;
    std::vector<int> full_counts(size_t(grid_width) * grid_height, 0);
    int second_wrong = 0, second_at_risk = 0;
    for (int j = 0; j < grid_height; ++j)
        for (int i = 0; i < grid_width; ++i) {
            const floatexp dx = offset_of(v, i, grid_width / 2);
            const floatexp dy = offset_of(v, j, grid_height / 2);
            const EstimatedCount full = first_stage(dx, dy, 1);
            full_counts[size_t(j) * grid_width + size_t(i)] = full.count;
            const EstimatedCount alternative = first_stage(dx, dy, 0);
            if (!full.at_risk && !alternative.at_risk) {
                if (pick() % (grid_width * grid_height / random_samples) == 0) v.samples.push_back(direct(i, j));
                continue;
            }
            ++risky;
            const Sample s = direct(i, j);
            // The second count of each test the first stage puts at risk.
            bool second_kept = false;
            for (int test : {1, 0}) {
                if (!(test ? full : alternative).at_risk) continue;
                const EstimatedCount second = second_stage(dx, dy, test);
                const bool second_off = second.count != (test ? s.full : s.alternative);
                second_wrong += second_off;
                second_at_risk += second.at_risk;
                if ((second_off || second.at_risk) && !second_kept) {
                    second_wrong_or_at_risk.push_back(s);
                    second_kept = true;
                }
            }
            if (second_kept) continue;
            if (s.full != full.count || s.alternative != alternative.count) {
                wrong_in_double.push_back(s);
                ++wrong;
            } else {
                at_risk_but_right.push_back(s);
            }
        }
    // Every pixel whose second count is wrong or at risk (up to
    // wrong_samples), then the others.
    for (size_t n = 0; n < second_wrong_or_at_risk.size() && n < wrong_samples; ++n)
        v.samples.push_back(second_wrong_or_at_risk[n]);
    std::fprintf(stderr, "%s: second counts wrong %d, at risk %d (per test)\n", v.name.c_str(), second_wrong,
                 second_at_risk);
    // Up to wrong_samples of the pixels the double loop gets wrong and as
    // many of those at risk that it gets right, each spread over the view.
    const size_t kept = std::min<size_t>(wrong_in_double.size(), wrong_samples);
    for (const std::vector<Sample>* list : {&wrong_in_double, &at_risk_but_right}) {
        const size_t every = std::max<size_t>(1, list->size() / std::max<size_t>(kept, 1));
        for (size_t n = 0; n < list->size() && n / every < kept; n += every) v.samples.push_back((*list)[n]);
    }
    // The sharpest places not taken: the largest difference of the first
    // stage's full-test count from a neighbour's.
    std::vector<char> taken(full_counts.size(), 0);
    for (const Sample& s : v.samples) taken[size_t(s.j) * grid_width + size_t(s.i)] = 1;
    std::vector<std::pair<int, int>> sharp;  // (difference, pixel)
    for (int p = 0; p < grid_width * grid_height; ++p) {
        const int i = p % grid_width, j = p / grid_width, here = full_counts[size_t(p)];
        int most = 0;
        if (i > 0) most = std::max(most, std::abs(here - full_counts[size_t(p - 1)]));
        if (i + 1 < grid_width) most = std::max(most, std::abs(here - full_counts[size_t(p + 1)]));
        if (j > 0) most = std::max(most, std::abs(here - full_counts[size_t(p - grid_width)]));
        if (j + 1 < grid_height) most = std::max(most, std::abs(here - full_counts[size_t(p + grid_width)]));
        if (!taken[size_t(p)]) sharp.push_back({most, p});
    }
    std::stable_sort(sharp.begin(), sharp.end(), [](auto a, auto b) { return a.first > b.first; });
    for (size_t n = 0; n < sharp.size() && n < sharp_samples; ++n)
        v.samples.push_back(direct(sharp[n].second % grid_width, sharp[n].second / grid_width));
    std::fprintf(stderr, "%s: %d pixels at risk, %d of them wrong in double; %zu samples\n", v.name.c_str(), risky,
                 wrong, v.samples.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: make_flight_views OUT.txt TRACE SEQ NAME [TRACE SEQ NAME ...]\n");
        return 2;
    }
    std::vector<View> views;
    for (int a = 2; a + 2 < argc; a += 3) {
        View v;
        if (!view_of_frame(argv[a], argv[a + 1], argv[a + 2], v)) {
            std::fprintf(stderr, "%s: no deep frame %s\n", argv[a], argv[a + 1]);
            return 1;
        }
        sample_view(v);
        views.push_back(v);
    }
    const std::string header =
        "# Frames of recorded deep flights, made square (tests/deep/make_flight_views.cpp), whose\n"
        "# pixels near the boundary the double loop alone counts wrong, with the counts of sampled\n"
        "# pixels computed directly in MPFR (128 bits beyond the step's); pixel (I, J) is the point\n"
        "# of tests/deep/deep_views.h.\n";
    return write_views(argv[1], views, header) ? 0 : 1;
}
