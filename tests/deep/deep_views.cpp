// The deep test views' file and pixel points.  See deep_views.h.
#include "tests/deep/deep_views.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace deep_views {

void centre_of(const View& v, mpfr_t re, mpfr_t im) {
    mpfr_set_prec(re, v.centre_bits);
    mpfr_set_prec(im, v.centre_bits);
    mpfr_set_str(re, v.centre_re.c_str(), 0, MPFR_RNDN);
    mpfr_set_str(im, v.centre_im.c_str(), 0, MPFR_RNDN);
}

void pixel_point(const View& v, int i, int j, mpfr_t re, mpfr_t im) {
    // Centre bits plus the span from the centre's top bit down to the step's
    // last bit: enough for the sum to be exact.
    mpfr_t step;
    mpfr_init2(step, 64);
    mpfr_set_si(step, long(v.step_mantissa), MPFR_RNDN);
    mpfr_mul_2si(step, step, long(v.step_exponent), MPFR_RNDN);
    const long bits = v.centre_bits + 64 + long(-v.step_exponent);
    mpfr_t c_re, c_im, d;
    mpfr_inits2(bits, c_re, c_im, d, static_cast<mpfr_ptr>(nullptr));
    centre_of(v, c_re, c_im);
    mpfr_set_prec(re, bits);
    mpfr_set_prec(im, bits);
    mpfr_mul_si(d, step, i - grid_width / 2, MPFR_RNDN);
    mpfr_add(re, c_re, d, MPFR_RNDN);
    mpfr_mul_si(d, step, j - grid_height / 2, MPFR_RNDN);
    mpfr_add(im, c_im, d, MPFR_RNDN);
    mpfr_clears(c_re, c_im, d, step, static_cast<mpfr_ptr>(nullptr));
}

bool read_views(const std::string& path, std::vector<View>& views, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "view") {
            View v;
            fields >> v.name >> v.centre_re >> v.centre_im >> v.centre_bits >> v.step_mantissa >> v.step_exponent
                >> v.pass_limit;
            if (!fields || v.centre_bits < 2 || v.pass_limit < 1) {
                error = path + ":" + std::to_string(number) + ": malformed view";
                return false;
            }
            views.push_back(v);
        } else {
            Sample s;
            std::istringstream again(line);
            again >> s.i >> s.j >> s.full >> s.alternative;
            if (!again || views.empty() || s.i < 0 || s.i >= grid_width || s.j < 0 || s.j >= grid_height) {
                error = path + ":" + std::to_string(number) + ": malformed sample";
                return false;
            }
            views.back().samples.push_back(s);
        }
    }
    return true;
}

bool write_views(const std::string& path, const std::vector<View>& views, const std::string& header) {
    std::ofstream out(path);
    out << header;
    out << "# view NAME CENTRE_RE CENTRE_IM CENTRE_BITS STEP_MANTISSA STEP_EXPONENT PASS_LIMIT\n"
           "# then one line per sampled pixel: I J FULL_TEST_COUNT ALTERNATIVE_TEST_COUNT\n";
    for (const View& v : views) {
        out << "view " << v.name << ' ' << v.centre_re << ' ' << v.centre_im << ' ' << v.centre_bits << ' '
            << v.step_mantissa << ' ' << v.step_exponent << ' ' << v.pass_limit << '\n';
        for (const Sample& s : v.samples) out << s.i << ' ' << s.j << ' ' << s.full << ' ' << s.alternative << '\n';
    }
    return bool(out);
}

}  // namespace deep_views
