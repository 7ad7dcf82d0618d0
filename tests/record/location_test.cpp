// Locations on hand-made inputs: the numbers' limits, the three file
// formats, the file we write read back, and where a location opens.
//
// [SECTION] numbers: RE,IM,WIDTH[,PASSES] and each limit
// [SECTION] files: our file, a XaoS position, a .kfr location, and their faults
// [SECTION] keeping: the texts and the written file read back
// [SECTION] opening: float or deep, the float view, the pass limit
// [SECTION] scripts: the "at" line, and the recorder's start against a script's
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "flight/location.h"
#include "flight/script.h"
#include "host/deep_mode.h"
#include "programs/recorder/options.h"

namespace {

// Fills the fields directly, so none of the parser's limits are applied here. Height, bits and the
// reference orbit keep their defaults, and passes 0 stands for "no pass limit given", as the
// readers leave it.
Location location_of(const char* re, const char* im, const char* width, uint32_t passes) {
    Location l;
    l.re = re;
    l.im = im;
    l.width = width;
    l.pass_limit = passes;
    return l;
}

// Only builds a path and creates nothing. The process id keeps test processes running side by side
// apart, but within one process the same name gives the same path, so a test that reuses it must
// remove its file first.
std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid());
}

// --- [SECTION] numbers ---------------------------------------------------------

TEST(Location, ReadsTheNumbersAndRefusesEachLimitByName) {
    // The sign, the 0 and the point count towards the limit too: 3 + 3,998 characters is one too
    // many, 3 + 3,997 is exactly the most allowed.
    const std::string long_re = "-0." + std::string(3998, '1');   // 4,001 characters
    const std::string longest = "-0." + std::string(3997, '1');   // 4,000
    // text | taken | what the refusal names
    const struct {
        std::string text;
        bool taken;
        // A part of the refusal, looked up anywhere in the message; empty where the text is taken
        // and nothing is looked up.
        const char* why;
    } cases[] = {
        {"-0.75,0.1,1e-250", true, ""},
        {"+1e1,-10,10", true, ""},
        {"-10.000,0,1e-1000000", true, ""},
        {longest + ",0,1e-5", true, ""},
        {"-0.75,0.1,1e-250,5000", true, ""},
        {"0,0,1,1000000", true, ""},
        {"-0.75,0.1", false, "RE,IM,WIDTH or RE,IM,WIDTH,PASSES"},
        {"-0.75,0.1,1,2,3", false, "RE,IM,WIDTH or RE,IM,WIDTH,PASSES"},
        {"-0.75, 0.1,1", false, "IM ' 0.1' is not a decimal number"},
        {"x,0,1", false, "RE 'x' is not a decimal number"},
        {"0,0,inf", false, "WIDTH 'inf' is not a decimal number"},
        {"0,0,0x1p-3", false, "WIDTH '0x1p-3' is not a decimal number"},
        {long_re + ",0,1", false, "RE has 4,001 characters; a location's numbers have at most 4,000"},
        {"10.0000000000000000001,0,1", false, "RE '10.0000000000000000001' lies outside -10 to 10"},
        {"0,-1e2,1", false, "IM '-1e2' lies outside -10 to 10"},
        {"0,0,0", false, "WIDTH '0' is not above 0"},
        {"0,0,-1e-5", false, "WIDTH '-1e-5' is not above 0"},
        {"0,0,10.000000000000000001", false, "is wider than the home view's 10"},
        {"0,0,0.99e-1000000", false, "is narrower than 1e-1000000, the deepest a view goes"},
        {"0,0,1e-99999999999999999999", false, "is narrower than 1e-1000000"},
        {"0,0,1,0", false, "PASSES '0' is not a whole number from 1 to 1,000,000"},
        {"0,0,1,1000001", false, "PASSES '1000001' is not a whole number from 1 to 1,000,000"},
        {"0,0,1,-5", false, "PASSES '-5' is not a whole number"},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that a failure in the cases of 4,000 digits does not flood the
        // output.
        SCOPED_TRACE(c.text.substr(0, 60));
        Location l;
        std::string why;
        // The cases just past a limit hold only if the limits are compared on the decimal's
        // digits. As a double, 10.0000000000000000001 is exactly 10 and would be taken, and
        // 0.99e-1000000 is 0 and would be refused for the wrong reason.
        EXPECT_EQ(parse_location(c.text, l, why), c.taken) << why;
        if (!c.taken) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            // A refusal has to stay a single line, since callers put it behind a file name and
            // line number.
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        }
    }
}

// The one scanner under both the locations' limits and the deep limit's
// range: each number's sign, leading power of ten and significant digits,
// whatever its zeros, point and exponent; an exponent past every limit
// saturates and keeps its sign.
TEST(Location, ADecimalsShapeIsReadOnItsDigits) {
    // text | zero | negative | lead | significant digits
    const struct {
        const char* text;
        bool zero;
        bool negative;
        // The power of ten of the first significant digit: in -0.0750 the 7 stands for hundredths,
        // so -2; 00123.4500E+3 is 1.2345e5, so 5. In 100e-1000002 the two places of the 100 bring
        // the exponent up to -1000000. Zero has no such digit and gets 0.
        int64_t lead;
        // Zeros at both ends are dropped, so equal values have equal shapes however they are
        // spelled: 1, 10e-1 and 0.1e1 all give lead 0 and digits "1".
        const char* digits;
    } cases[] = {
        {"0", true, false, 0, ""},
        {"-000.000e-7", true, true, 0, ""},
        {"1", false, false, 0, "1"},
        {"+10.", false, false, 1, "1"},
        {"10e-1", false, false, 0, "1"},
        {"0.1e1", false, false, 0, "1"},
        {"-0.0750", false, true, -2, "75"},
        {"1.0000000000000001", false, false, 0, "10000000000000001"},
        {"00123.4500E+3", false, false, 5, "12345"},
        {".5", false, false, -1, "5"},
        {"100e-1000002", false, false, -1000000, "1"},
        {"1e-99999999999999999999", false, false, -1000000000000000, "1"},
        {"9.9e99999999999999999999", false, false, 1000000000000000, "99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The shape is taken only from texts that pass this check, so a case that is no decimal
        // stops here instead of giving a meaningless shape.
        ASSERT_TRUE(is_decimal(c.text));
        const DecimalShape s = decimal_shape(c.text);
        EXPECT_EQ(s.zero, c.zero);
        EXPECT_EQ(s.negative, c.negative);
        // The exponents of twenty nines do not fit an int64_t. They are held at 10^15 either way,
        // which is still far beyond the limit of 1e-1000000, so comparisons come out right.
        EXPECT_EQ(s.lead, c.lead);
        EXPECT_EQ(s.digits, c.digits);
    }
}

// --- [SECTION] files -----------------------------------------------------------

TEST(Location, ReadsEachFileFormatWhereItsNumbersSay) {
    // name | text | re, im, width, passes
    const struct {
        const char* name;
        const char* text;
        const char* re;
        const char* im;
        // Copied from our files and from the third number of a XaoS view, but computed for a .kfr:
        // 16/3 divided by the zoom. Zoom 1E10 gives 5.33e-10; 3E400 gives 1.78e-400, which is
        // below a double's range, so the exponent has to be carried apart from the digits.
        const char* width;
        // 0 where the file gives no passes, and also where a .kfr gives more than can be taken.
        uint32_t passes;
    } cases[] = {
        {"ours", "# a place\nre -0.75\nim 0.1  # the top\n\nwidth 1.5e-250\npasses 9000\n", "-0.75", "0.1",
         "1.5e-250", 9000},
        {"ours, CR LF, no passes", "re 0.25\r\nim -0\r\nwidth 0.001\r\n", "0.25", "-0", "0.001", 0},
        {"XaoS position",
         ";Position file automatically generated by XaoS 3.5\n(initstate)\n(defaultpalette 0)\n"
         "(formula 'mandel)\n(maxiter 1000)\n(view -1.3411629 0.063959371 0.00024291725 0.00024291725)\n",
         "-1.3411629", "0.063959371", "0.00024291725", 1000},
        {"XaoS, view over lines, the last one wins",
         "(view 0 0 4 4)\n(palette 1 1163254293 0) ; colours\n(view -1.64128273713\n -5.50393226816E-05 "
         "9.69332308848E-08\n9.69332308834E-08)\n",
         "-1.64128273713", "-5.50393226816E-05", "9.69332308848E-08", 0},
        {"kfr", "Re: -0.743643887037158704752191506114774\nIm: 0.131825904205311970493132056385139\n"
                "Zoom: 1E10\nIterations: 25000\nColors: 255,255,255,\nSmooth: 1\n",
         "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
         "5.333333333333333e-10", 25000},
        {"kfr, deep zoom, too many iterations", "Iterations: 500000000\r\nRe: 0.25\r\nIm: 0\r\nZoom: 3E400\r\n",
         "0.25", "0", "1.7777777777777777e-400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Location l;
        std::string why;
        // Every case passes the same file name, so the format has to be recognised from the text
        // and not from an ending such as .kfr.
        ASSERT_TRUE(parse_location_file_text(c.text, "f", l, why)) << why;
        // The numbers are compared as strings: a reader must keep the file's own spelling, such as
        // the -0 or the E-05, because a round trip through a binary number would lose digits.
        EXPECT_EQ(l.re, c.re);
        EXPECT_EQ(l.im, c.im);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.pass_limit, c.passes);
    }
    // Too many iterations in a .kfr do not refuse the file. The place is still good, so the
    // reading succeeds, the pass limit is left unset, and the remark tells the user which line was
    // passed over.
    Location l;
    std::string why;
    ASSERT_TRUE(parse_location_file_text("Re: 0\nIm: 0\nZoom: 1\nIterations: 5000000\n", "f.kfr", l, why));
    EXPECT_EQ(l.remark, "f.kfr:4: Iterations '5000000' are not taken (the passes are 1 to 1,000,000)");
}

TEST(Location, RefusesWhatAFileSaysThatALocationCannotHold) {
    // text | the error line
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"re 0\nim 0\n", "f: no 'width' line (a location file has re, im and width, and may have passes)"},
        {"re 0\nim 0\nwidth 1\nre 1\n", "f:4: 're' is given twice (first at line 1)"},
        {"re 0\nim 0\nwidth 1\ncolour 3\n",
         "f:4: unknown key 'colour' (a location file has re, im, width, passes, height, bits, orbit_re, orbit_im and "
         "orbit_bits)"},
        {"re 0\nim 0\nwidth 1\nheight 0\n", "f:4: HEIGHT '0' is not above 0"},
        {"re 0\nim 0\nwidth 1\nbits 63\n", "f:4: bits '63' is not a whole number from 64 to 16,000"},
        {"re 0\nim 0\nwidth 1\norbit_re 0\norbit_bits 100\n",
         "f: the reference orbit needs all of orbit_re, orbit_im and orbit_bits, or none"},
        {"re 0\nim 0\nwidth 20\n", "f:3: WIDTH '20' is wider than the home view's 10"},
        {"re 0\nim\x01 0\nwidth 1\n", "f:2: control byte 0x01 (a location file is plain text)"},
        {"(formula 'mandel)\n", "f: no (view CX CY W H) command in this XaoS position file"},
        {"(formula 'user)\n(view 0 0 1 1)", "f:1: (formula 'user) is not the Mandelbrot set, the only formula here ('mandel)"},
        {"(view 0 0 1 1)\n(angle 30)\n", "f:2: (angle ...) turns the view, and views here are not turned"},
        {"(view 0 0 1 1)\n(usleep 1000)\n(morphview 0 0 0.1 0.1)",
         "f:2: (usleep ...) moves the view: this is an animation, not one position"},
        {"(view 0 0 1)\n", "f:1: (view CX CY W H) needs four decimal numbers"},
        {"(view 0 0 1 1\n", "f:1: the command 'view' has no ')'"},
        {"(view 11 0 1 1)", "f:1: (view CX CY W H): RE '11' lies outside -10 to 10"},
        {"Re: 0\nIm: 0\n", "f: no 'Zoom:' line (a .kfr location has Re:, Im: and Zoom:)"},
        {"Re: 0\nIm: 0\nZoom: 0\n", "f:3: Zoom '0' is not above 0"},
        {"Re: 0\nIm: 0\nZoom: 0.1\n", "f:3: Zoom 0.1 gives WIDTH '5.333333333333333e1' is wider than the home view's 10"},
        {"Re: 0\nIm: zero\nZoom: 1\n", "f:2: Im 'zero' is not a decimal number (such as -0.75 or 1.5e-20)"},
        {"Re: 0\nIm: 0\nZoom: 1\nFractalType: 1\n", "f:4: FractalType: 1 is not the Mandelbrot set (FractalType: 0, Power: 2)"},
        {"Re: 0\nIm: 0\nZoom: 1\nRotate: 45\n", "f:4: Rotate: 45 turns the view, and views here are not turned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Location l;
        std::string why;
        EXPECT_FALSE(parse_location_file_text(c.text, "f", l, why));
        // The whole message is compared, so a change to its wording, its line number or the list
        // of known keys has to be made here as well.
        EXPECT_EQ(why, c.error);
    }
}

// --- [SECTION] keeping ---------------------------------------------------------

TEST(Location, ItsTextAndItsWrittenFileReadBackDigitForDigit) {
    // 300 significant digits, where a double holds about 17: any step that went through a binary
    // number would show as a difference.
    const std::string deep_re = "-1." + std::string(299, '7');
    Location saved = location_of(deep_re.c_str(), "-0.000001", "1e-250", 77);
    saved.height = "7.5e-251";
    saved.bits = 900;
    // The three orbit fields are set together because the reader refuses a file that has only some
    // of them.
    saved.orbit_re = "-1.75";
    saved.orbit_im = "0.5e-250";
    saved.orbit_bits = 960;
    // One location with nothing optional and one with every field set, so that absent fields are
    // shown to read back as unset and present ones unchanged.
    for (const Location& l : {location_of("-0.75", "0.1", "3e-5", 0), saved}) {
        SCOPED_TRACE(l.width);
        Location back;
        std::string why;
        ASSERT_TRUE(parse_location_numbers(location_text(l), back, why)) << why;
        EXPECT_EQ(location_text(back), location_text(l));
        const std::string path = temp_path("location");
        ASSERT_TRUE(write_location_file(path, l, why)) << why;
        // The same function that takes RE,IM,WIDTH also takes a file's path. It reads into the
        // location already filled from the text above, so it has to replace what is there.
        ASSERT_TRUE(parse_location(path, back, why)) << why;
        EXPECT_EQ(back.re, l.re);
        EXPECT_EQ(back.im, l.im);
        EXPECT_EQ(back.width, l.width);
        EXPECT_EQ(back.pass_limit, l.pass_limit);
        EXPECT_EQ(back.height, l.height);
        EXPECT_EQ(back.bits, l.bits);
        EXPECT_EQ(back.orbit_re, l.orbit_re);
        EXPECT_EQ(back.orbit_im, l.orbit_im);
        EXPECT_EQ(back.orbit_bits, l.orbit_bits);
        // Written whole under its name: no temporary file is left beside it.
        int beside = 0;
        // rfind with position 0 is a test for a prefix: a leftover named after the file with
        // something appended would be counted too and make the sum 2.
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            beside += e.path().filename().string().rfind(std::filesystem::path(path).filename().string(), 0) == 0;
        EXPECT_EQ(beside, 1);
        std::filesystem::remove(path);
    }
    // With the folder missing, writing and reading both fail, and each message ends in the
    // system's own text for the error.
    Location l = location_of("0", "0", "1", 0);
    std::string why;
    EXPECT_FALSE(write_location_file("/nonexistent-folder/x", l, why));
    EXPECT_EQ(why, "cannot write the location to /nonexistent-folder/x: No such file or directory");
    EXPECT_FALSE(parse_location("/nonexistent-folder/x", l, why));
    EXPECT_EQ(why, "cannot read the location /nonexistent-folder/x: No such file or directory");
}

// --- [SECTION] opening ---------------------------------------------------------

TEST(Location, OpensDeepWhereAPixelIsFinerThanTheFloatsAtItsEdges) {
    // re, im, width | deep | the start pass limit
    const struct {
        const char* text;
        bool deep;
        // Without PASSES the limit is 1,024 plus 64 for each power of ten the width lies below 1:
        // 0.001 gives 1,024 + 64 * 3 = 1,216. It stops at 1,000,000, which 1e-100000 would pass
        // with over 6 million. Given PASSES are used as they are, here 300.
        uint32_t passes;
    } cases[] = {
        {"0,0,10", false, 1024},
        {"-0.75,0.1,0.001", false, 1024 + 64 * 3},
        // At 0.75 the floats are 2^-24 (6.0e-8) apart: a pixel of 1.9e-5 / 320
        // (5.9e-8) is finer, one of 1.92e-5 / 320 (6.0e-8) is not.
        {"-0.75,0,1.9e-5", true, 1024 + 64 * 5},
        {"-0.75,0,1.92e-5", false, 1024 + 64 * 5},
        {"1e-30,1e-30,1e-34", false, 1024 + 64 * 34},
        {"1e-30,1e-30,1e-35", true, 1024 + 64 * 35},
        {"-1.5,0,1e-250", true, 1024 + 64 * 250},
        {"-1.5,0,1e-250,300", true, 300},
        {"0,0,1e-100000", true, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Location l;
        std::string why;
        ASSERT_TRUE(parse_location(c.text, l, why)) << why;
        // A small width alone does not make a view deep; it depends on the floats around the
        // centre. Near 1e-30 they are 2^-123 (9.4e-38) apart: a pixel of 1e-34 / 320 (3.1e-37) is
        // coarser and stays float, one of 1e-35 / 320 (3.1e-38) is finer and goes deep.
        EXPECT_EQ(location_needs_deep(l), c.deep);
        EXPECT_EQ(location_pass_limit(l), c.passes);
    }
    // Saved from a deep frame near home (the deep autopilot after Esc): its
    // reference orbit makes it deep, as the frame was.
    Location saved;
    std::string error;
    ASSERT_TRUE(parse_location_file_text("re -0.0187\nim 0.177\nwidth 8.33\nheight 6.66\npasses 1024\nbits 73\n"
                                         "orbit_re 0\norbit_im 0\norbit_bits 69\n",
                                         "here.txt", saved, error))
        << error;
    EXPECT_TRUE(location_needs_deep(saved));
    // Only the orbit is taken away; height and bits stay. The view then opens in float, so it was
    // the orbit that decided, not the 73 bits.
    saved.orbit_re.clear();
    saved.orbit_im.clear();
    saved.orbit_bits = 0;
    EXPECT_FALSE(location_needs_deep(saved));
    Location l;
    std::string why;
    ASSERT_TRUE(parse_location("-0.75,0.1,0.001", l, why));
    const ViewRect v = location_float_view(l);
    EXPECT_EQ(v.x_min, -0.7505f);
    EXPECT_EQ(v.x_max, -0.7495f);
    // With no height given the view is 4:3, so half the height is 0.001 * 3/4 / 2 = 0.000375. The
    // edge is worked out in double and rounded to float once; subtracting in float could land on a
    // neighbouring value.
    EXPECT_EQ(v.y_min, float(0.1 - 0.000375));
    EXPECT_EQ(v.y_max, float(0.1 + 0.000375));
}

// --- [SECTION] scripts ---------------------------------------------------------

TEST(Location, AScriptsAtLineReadsAsTheOptionAndRefusesItsFaultsByLine) {
    Location saved = location_of("-0.75", "0.1", "1e-250", 21996);
    saved.height = "7.5e-251";
    saved.bits = 903;
    saved.orbit_re = "-0.7500000001";
    saved.orbit_im = "0.1";
    saved.orbit_bits = 967;
    Script script;
    std::string error;
    ASSERT_TRUE(parse_script("# placed\nat " + location_words_text(saved) + "\n3 key Z\n", "s", script, error)) << error;
    EXPECT_TRUE(script.at_given);
    EXPECT_EQ(script.at_line, 2u);
    // Comparing the words covers the numbers and the KEY VALUE pairs at once, as both sides go
    // through the same writer.
    EXPECT_EQ(location_words_text(script.at), location_words_text(saved));
    EXPECT_EQ(script.at.orbit_bits, 967u);
    // script | the error line
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"at 0,0,1\nat 0,0,1\n", "s:2: a second 'at' line (the first stands on line 1)"},
        {"view -1,1,-1,1\nat 0,0,1\n", "s:2: an 'at' line and a 'view' line: the flight starts at one of them"},
        {"at 0,0,1\nview -1,1,-1,1\n", "s:2: a 'view' line and an 'at' line: the flight starts at one of them"},
        {"at\n", "s:1: 'at': a location is RE,IM,WIDTH or RE,IM,WIDTH,PASSES, and none is given"},
        {"at 0,0,11\n", "s:1: 'at': WIDTH '11' is wider than the home view's 10"},
        {"at 0,0,1 height\n",
         "s:1: 'at': after RE,IM,WIDTH come KEY VALUE pairs (height, bits, orbit_re, orbit_im, orbit_bits), and "
         "'height' has no value"},
        {"at 0,0,1 re 1\n", "s:1: 'at': 're' is given by RE,IM,WIDTH,PASSES and not again as a pair"},
        {"at 0,0,1 orbit_re 0\n", "s:1: 'at': the reference orbit needs all of orbit_re, orbit_im and orbit_bits, or none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same script object serves every case, after a successful parse too, so each parse
        // must start afresh: an 'at' left over from before would turn the second case's error into
        // one about a second 'at' line.
        EXPECT_FALSE(parse_script(c.text, "s", script, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Location, TheRecordersStartWinsOverAScriptsAndADeepOneAsksForDeepMode) {
    // Near 0 the floats are dense: the centres lie at -0.75 + 0.1i, where
    // they are 2^-24 apart.
    // arguments | script | the start: at (its width) or view | deep | limit
    const struct {
        std::vector<const char*> args;
        const char* script;
        // The width also tells which location won, since the command line's and the script's
        // differ: 1e-30 against 1e-40.
        const char* at_width;  // null: no location
        bool view;
        bool deep;
        // The default limit gives way to 1e-1000000 only when the location is already narrower
        // than it, as 1e-20000 is. A limit the user gave, by --deep-limit or a script's deep line,
        // stands even above the start's width: 1e-5 with a start at 1e-30.
        const char* limit;
    } cases[] = {
        {{}, "at -0.75,0.1,1e-20\n", "1e-20", false, true, default_deep_limit},
        {{}, "at -0.75,0.1,1e-20000\n", "1e-20000", false, true, "1e-1000000"},
        {{}, "at -0.75,0.1,1\n", "1", false, false, default_deep_limit},
        {{"--at", "-0.75,0.1,1e-30"}, "view -1,1,-1,1\n", "1e-30", false, true, default_deep_limit},
        {{"--view", "-1,1,-1,1"}, "at -0.75,0.1,1e-30\n", nullptr, true, false, default_deep_limit},
        {{"--at", "-0.75,0.1,1e-30"}, "at -0.75,0.1,1e-40\n", "1e-30", false, true, default_deep_limit},
        {{"--deep-limit", "1e-5", "--at", "-0.75,0.1,1e-30"}, "", "1e-30", false, true, "1e-5"},
        {{"--at", "-0.75,0.1,1e-20000"}, "deep 1e-3\n", "1e-20000", false, true, "1e-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The script's name is only carried along for messages; its text comes from the case and
        // no s.txt is opened.
        std::vector<const char*> argv{"quillmere-record", "--script", "s.txt"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RecordOptions o;
        std::string error, warning;
        // The options are parsed before the script's settings are taken, because the latter step
        // has to see what the command line already fixed in order to let it win.
        ASSERT_EQ(parse_record_options(int(argv.size()), argv.data(), o, error), OptionsOutcome::run) << error;
        Script script;
        ASSERT_TRUE(parse_script(c.script, "s.txt", script, error)) << error;
        ASSERT_TRUE(take_script_settings(o, script, error, warning)) << error;
        // A script's start is copied into the options, so at_given is true for it as well. Just
        // one of at_given and view_given holds in each case.
        EXPECT_EQ(o.at_given, c.at_width != nullptr);
        if (c.at_width) {
            EXPECT_EQ(o.at.width, c.at_width);
        }
        EXPECT_EQ(o.view_given, c.view);
        // Follows the start that won: where --view beats the script's 1e-30 location, that
        // location no longer asks for deep mode.
        EXPECT_EQ(o.deep, c.deep);
        EXPECT_EQ(o.deep_limit, c.limit);
    }
}

}  // namespace
