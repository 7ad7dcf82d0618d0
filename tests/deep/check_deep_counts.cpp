// Recomputes sampled pixels of a deep flight from its trace alone, directly
// in MPFR, and compares them with the counts the recorder wrote:
//
//   quillmere-record --deep --seed S --ticks N --trace T --counts DIR --every K
//   check_deep_counts T DIR [SAMPLES [SHARP]]
//
// For each .npy file the trace line of its seq gives the exact grid
// (x_min, y_min, pixel_dx, pixel_dy), the pass limit and the escape test;
// element [r][i] is the point (x_min + i pixel_dx, y_min + (rows - 1 - r)
// pixel_dy).  SAMPLES pixels a frame (default 200) are drawn from a fixed
// generator, so every run checks the same ones, and then the SHARP pixels
// (default 0) whose recorded counts differ most from a neighbour's (left,
// right, above, below), the boundary's sharpest places, not drawn already.
// The direct counts run on 4 threads.  Prints one line a frame (width,
// samples, identical, off by one, worse) and exits 1 when a frame has under
// 99.9 % identical or any count off by more than one.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <mpfr.h>

#include "imaging/deep/direct_count.h"

namespace {

// The value of "key":"text" or "key":number in a JSON line (no nesting of the same key).
std::string field(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = line.rfind(k);
    if (at == std::string::npos) return "";
    size_t p = at + k.size();
    if (line[p] == '"') {
        const size_t end = line.find('"', p + 1);
        return line.substr(p + 1, end - p - 1);
    }
    size_t end = p;
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    return line.substr(p, end - p);
}

bool read_npy(const std::string& path, int& rows, int& columns, std::vector<int32_t>& values) {
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < 10 || data.compare(0, 6, "\x93NUMPY") != 0) return false;
    const size_t length = size_t(uint8_t(data[8])) | size_t(uint8_t(data[9])) << 8;
    const std::string header = data.substr(10, length);
    const size_t shape = header.find("'shape': (");
    if (shape == std::string::npos || header.find("'<i4'") == std::string::npos) return false;
    if (std::sscanf(header.c_str() + shape + 10, "%d, %d", &rows, &columns) != 2) return false;
    const size_t n = size_t(rows) * size_t(columns);
    if (data.size() != 10 + length + 4 * n) return false;
    values.resize(n);
    std::memcpy(values.data(), data.data() + 10 + length, 4 * n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_deep_counts TRACE COUNTS_DIR [SAMPLES [SHARP]]\n");
        return 2;
    }
    const int drawn = argc > 3 ? std::atoi(argv[3]) : 200;
    const int sharp = argc > 4 ? std::atoi(argv[4]) : 0;
    std::map<uint64_t, std::string> lines;
    {
        std::ifstream trace(argv[1]);
        std::string line;
        while (std::getline(trace, line)) lines[std::strtoull(field(line, "seq").c_str(), nullptr, 10)] = line;
    }
    std::vector<std::string> names;
    if (DIR* d = opendir(argv[2])) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "frame-", 6) == 0 && std::strstr(e->d_name, ".npy") &&
                !std::strstr(e->d_name, ".part"))
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    bool all_good = true;
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    uint64_t total = 0, total_same = 0;
    for (const std::string& name : names) {
        const uint64_t seq = std::strtoull(name.c_str() + 6, nullptr, 10);
        const std::string& line = lines[seq];
        int rows = 0, columns = 0;
        std::vector<int32_t> values;
        if (line.empty() || !read_npy(std::string(argv[2]) + "/" + name, rows, columns, values)) {
            std::printf("%s: no trace line or not a counts file\n", name.c_str());
            all_good = false;
            continue;
        }
        if (field(line, "julia_mode") == "1") continue;
        const std::string xs = field(line, "x_min"), ys = field(line, "y_min");
        // The deep object's pixel steps are the last "pixel_dx" keys of the line.
        const std::string dxs = field(line, "pixel_dx"), dys = field(line, "pixel_dy");
        const int pass_limit = std::atoi(field(line, "pass_limit").c_str());
        const int full = field(line, "escape_test") == "modulus";
        const long bits = std::atol(field(line, "precision_bits").c_str()) + 64;
        mpfr_t x0, y0, dx, dy;
        for (mpfr_ptr v : {x0, y0, dx, dy}) mpfr_init2(v, mpfr_prec_t(bits));
        mpfr_set_str(x0, xs.c_str(), 10, MPFR_RNDN);
        mpfr_set_str(y0, ys.c_str(), 10, MPFR_RNDN);
        mpfr_set_str(dx, dxs.c_str(), 10, MPFR_RNDN);
        mpfr_set_str(dy, dys.c_str(), 10, MPFR_RNDN);
        // The drawn pixels (column, row of the file), then the sharpest others.
        std::vector<std::pair<int, int>> pixels;
        std::vector<char> taken(values.size(), 0);
        for (int s = 0; s < drawn; ++s) {
            const int i = int(next() % uint32_t(columns)), r = int(next() % uint32_t(rows));
            pixels.push_back({i, r});
            taken[size_t(r) * size_t(columns) + size_t(i)] = 1;
        }
        std::vector<std::pair<int, size_t>> edges;  // (difference, pixel)
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < columns; ++i) {
                const size_t p = size_t(r) * size_t(columns) + size_t(i);
                const int here = values[p];
                int most = 0;
                if (i > 0) most = std::max(most, std::abs(here - values[p - 1]));
                if (i + 1 < columns) most = std::max(most, std::abs(here - values[p + 1]));
                if (r > 0) most = std::max(most, std::abs(here - values[p - size_t(columns)]));
                if (r + 1 < rows) most = std::max(most, std::abs(here - values[p + size_t(columns)]));
                if (!taken[p]) edges.push_back({most, p});
            }
        std::stable_sort(edges.begin(), edges.end(), [](auto a, auto b) { return a.first > b.first; });
        for (size_t n = 0; n < edges.size() && n < size_t(sharp); ++n)
            pixels.push_back({int(edges[n].second % size_t(columns)), int(edges[n].second / size_t(columns))});
        const int samples = int(pixels.size());
        std::vector<int> direct(pixels.size(), 0);
        std::atomic<size_t> next_pixel{0};
        auto work = [&] {
            mpfr_t cr, ci, t;
            for (mpfr_ptr v : {cr, ci, t}) mpfr_init2(v, mpfr_prec_t(bits));
            for (size_t n; (n = next_pixel++) < pixels.size();) {
                const int i = pixels[n].first, j = rows - 1 - pixels[n].second;
                mpfr_mul_si(t, dx, i, MPFR_RNDN);
                mpfr_add(cr, x0, t, MPFR_RNDN);
                mpfr_mul_si(t, dy, j, MPFR_RNDN);
                mpfr_add(ci, y0, t, MPFR_RNDN);
                direct[n] = direct_count(cr, ci, pass_limit, full, mpfr_prec_t(bits));
            }
            for (mpfr_ptr v : {cr, ci, t}) mpfr_clear(v);
        };
        std::vector<std::thread> pool;
        for (int k = 0; k < 4; ++k) pool.emplace_back(work);
        for (std::thread& k : pool) k.join();
        int same = 0, one = 0, worse = 0;
        for (size_t n = 0; n < pixels.size(); ++n) {
            const int i = pixels[n].first, r = pixels[n].second, j = rows - 1 - r;
            const int want = direct[n];
            const int got = values[size_t(r) * size_t(columns) + size_t(i)];
            if (got == want) ++same;
            else if (std::abs(got - want) == 1) ++one;
            else {
                ++worse;
                if (worse <= 3) std::printf("  seq %" PRIu64 " pixel (%d, %d): %d, directly %d\n", seq, i, j, got, want);
            }
            if (got != want && std::abs(got - want) == 1 && one <= 3)
                std::printf("  seq %" PRIu64 " pixel (%d, %d): %d, directly %d\n", seq, i, j, got, want);
        }
        for (mpfr_ptr v : {x0, y0, dx, dy}) mpfr_clear(v);
        mpfr_t w;
        mpfr_init2(w, 64);
        mpfr_set_str(w, dxs.c_str(), 10, MPFR_RNDN);
        mpfr_mul_ui(w, w, unsigned(columns), MPFR_RNDN);
        long e = 0;
        const double m = mpfr_get_d_2exp(&e, w, MPFR_RNDN);
        const double decades = std::log10(std::fabs(m)) + double(e) * std::log10(2.0);
        mpfr_clear(w);
        const bool good = worse == 0 && same * 1000 >= samples * 999;
        all_good = all_good && good;
        total += uint64_t(samples);
        total_same += uint64_t(same);
        std::printf("seq %" PRIu64 " width 1e%.1f limit %d %s: %d samples, %d identical, %d off by one, %d worse%s\n",
                    seq, decades, pass_limit, full ? "modulus" : "real_part", samples, same, one, worse,
                    good ? "" : "  <-- FAILS");
    }
    std::printf("%" PRIu64 " of %" PRIu64 " samples identical\n", total_same, total);
    return all_good ? 0 : 1;
}
