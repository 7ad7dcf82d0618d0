// The recorder's pieces on hand-made inputs: the hashes, the number formats
// of a trace line, the byte order of the PNG writer, and the explorer's
// flight log read back by the script parser.
//
// [SECTION] trace: the trace's hashes and line
// [SECTION] png: the PNG writer
// [SECTION] flight log: logged inputs read back, the replay command, the start view, a crashed run's file
// [SECTION] texts: view texts, deep limits, error texts, the script's size
// [SECTION] options: the recorder's options against each other and a script
// [SECTION] progress: the progress line's text
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flight/flight_log.h"
#include "flight/script.h"
#include "flight/trace.h"
#include "host/deep_mode.h"
#include "imaging/view_state.h"
#include "programs/recorder/options.h"
#include "programs/recorder/png.h"
#include "programs/recorder/progress.h"

namespace {

std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid());
}

std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// --- [SECTION] trace -----------------------------------------------------------

TEST(TraceHash, IsFnv1aOver64Bits) {
    const struct {
        const char* text;
        uint64_t hash;
    } cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(fnv1a(fnv_offset_basis, reinterpret_cast<const uint8_t*>(t.data()), t.size()), c.hash) << t;
    }
}

TEST(TraceHash, CountsGoLowByteFirstAndScreenTakesThreeBytesOfFour) {
    const int16_t counts[2] = {0x0102, -2};
    const uint8_t count_bytes[4] = {0x02, 0x01, 0xfe, 0xff};
    EXPECT_EQ(counts_hash(counts, 2), fnv1a(fnv_offset_basis, count_bytes, 4));

    // Two rows of two pixels, rows 12 bytes apart; byte 3 and the padding are not hashed.
    const uint8_t screen[24] = {1, 2, 3, 99, 4, 5, 6, 99, 77, 77, 77, 77,
                                7, 8, 9, 99, 10, 11, 12, 99, 77, 77, 77, 77};
    const uint8_t shown[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(screen_hash(screen, 12, 2, 2), fnv1a(fnv_offset_basis, shown, 12));
}

TEST(TraceLine, WritesFloatsDoublesAndNonFiniteValuesAsDocumented) {
    restore_start_values_for_testing();
    const float inf = std::numeric_limits<float>::infinity();
    view.current_view = {inf, -inf, std::nanf(""), 0.1f};
    view.target_view = {1.5f, -0.0f, 3.0e38f, 1e-40f};
    view.previous_view = home_view;
    view.pixel_dx = 0.1;
    view.pixel_dy = -std::numeric_limits<double>::infinity();
    view.target_stack_depth = 3;
    view.glide_ticks = 201;
    char line[1024];
    const size_t n = format_trace_line(line, sizeof line, 42, "tick", nullptr, 0);
    const std::string text(line, n);
    EXPECT_EQ(text.find("{\"seq\":42,\"cause\":\"tick\",\"current\":[\"inf\",\"-inf\",\"nan\",0.100000001],"), 0u)
        << text;
    EXPECT_NE(text.find("\"target\":[1.5,-0,3.00000001e+38,9.9999461e-41],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"previous\":[5,-5,4,-4],\"pixel_dx\":0.10000000000000001,\"pixel_dy\":\"-inf\","),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"depth\":3,\"glide_ticks\":201,"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
    restore_start_values_for_testing();
}

// --- [SECTION] png -------------------------------------------------------------

// Reads a PNG back through libpng: width, height, depth, colour type, rows.
std::vector<std::vector<uint8_t>> read_png(const std::string& path, png_uint_32& w, png_uint_32& h, int& depth,
                                           int& colour) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
        rows.assign(h, std::vector<uint8_t>(png_get_rowbytes(png, info)));
        for (auto& row : rows) png_read_row(png, row.data(), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rows;
}

TEST(Png, IsRgbWithRedFromByteTwoAndBlueFromByteZeroAtAnySize) {
    const struct {
        int width, height;
        int32_t pitch;
    } sizes[] = {{320, 240, 1344}, {1280, 960, 5120}, {33, 7, 140}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::vector<uint8_t> screen(size_t(size.pitch) * size.height, 0xee);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                uint8_t* p = &screen[size_t(y) * size.pitch + 4 * x];
                p[0] = uint8_t(x);      // blue
                p[1] = uint8_t(y);      // green
                p[2] = uint8_t(x ^ y);  // red
            }
        const std::string path = temp_path("picture.png");
        std::string error;
        ASSERT_TRUE(write_picture_png(path, screen.data(), size.pitch, size.width, size.height, error)) << error;
        EXPECT_NE(access((path + ".part").c_str(), F_OK), 0);
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0;
        const auto rows = read_png(path, w, h, depth, colour);
        EXPECT_EQ(w, png_uint_32(size.width));
        EXPECT_EQ(h, png_uint_32(size.height));
        EXPECT_EQ(depth, 8);
        EXPECT_EQ(colour, PNG_COLOR_TYPE_RGB);
        ASSERT_EQ(rows.size(), size_t(size.height));
        for (int y = 0; y < size.height; y += 3)
            for (int x = 0; x < size.width; x += 5) {
                ASSERT_EQ(rows[y][3 * x], uint8_t(x ^ y)) << x << "," << y;
                ASSERT_EQ(rows[y][3 * x + 1], uint8_t(y));
                ASSERT_EQ(rows[y][3 * x + 2], uint8_t(x));
            }
        std::remove(path.c_str());
    }
}

TEST(Png, AFolderThatCannotBeWrittenLeavesNoFile) {
    std::vector<uint8_t> screen(1280 * 240);
    std::string error;
    EXPECT_FALSE(write_picture_png("/nonexistent-folder/frame-000000.png", screen.data(), 1280, 320, 240, error));
    EXPECT_NE(error.find("/nonexistent-folder/frame-000000.png.part"), std::string::npos) << error;
    EXPECT_EQ(frame_png_path("out", 42), "out/frame-000042.png");
}

// --- [SECTION] flight log ------------------------------------------------------

TEST(FlightLog, EveryLoggedInputReadsBackAsTheSameMessageBeforeTheSameTick) {
    const std::string path = temp_path("flight.txt");
    FlightLog log;
    std::string error;
    ASSERT_TRUE(open_flight_log(log, path, 4000000000u, error)) << error;
    const Message in[] = {
        {nullptr, WM_KEYDOWN, 'A', 0},           {nullptr, WM_TIMER, 1, 0},
        {nullptr, WM_KEYDOWN, VK_ESCAPE, 0},     {nullptr, WM_KEYDOWN, VK_SPACE, 0},
        {nullptr, WM_TIMER, 1, 0},               {nullptr, WM_TIMER, 1, 0},
        {nullptr, WM_KEYDOWN, VK_LEFT, 0},       {nullptr, WM_KEYDOWN, VK_UP, 0},
        {nullptr, WM_KEYDOWN, VK_RIGHT, 0},      {nullptr, WM_KEYDOWN, VK_DOWN, 0},
        {nullptr, WM_KEYDOWN, '7', 0},           {nullptr, WM_KEYDOWN, 112, 0},
        {nullptr, WM_SYSKEYDOWN, 'F', 0},        {nullptr, WM_LBUTTONDOWN, 0, make_point_lparam(319, 239)},
        {nullptr, WM_LBUTTONDOWN, 0, make_point_lparam(0, 0)}, {nullptr, WM_RBUTTONDOWN, 0, make_point_lparam(5, 6)},
        {nullptr, WM_KEYDOWN, VK_OEM_PLUS, 0},   {nullptr, WM_KEYDOWN, VK_SUBTRACT, 0},
        {nullptr, WM_MOUSEWHEEL, make_step_wparam(1), 0}, {nullptr, WM_MOUSEWHEEL, make_step_wparam(-1), 0},
        {nullptr, WM_DRAG, make_step_wparam(-32767), 32767}, {nullptr, WM_DRAG, make_step_wparam(5), -1},
        {nullptr, WM_PINCH, make_step_wparam(1), 0}, {nullptr, WM_PINCH, make_step_wparam(-1), 0},
        {nullptr, WM_TIMER, 1, 0},               {nullptr, WM_DESTROY, 0, 0},
    };
    for (const Message& m : in) log_flight_message(log, m);
    close_flight_log(log);

    // The heading's command writes pictures; the file ends with its length,
    // which takes in the Q key that comes after the last tick.
    const std::string text = read_all(path);
    EXPECT_EQ(text.find("# quillmere flight, seed 4000000000; replay: quillmere-record --seed 4000000000 --script " +
                        path + " --png " + path.substr(0, path.rfind('.')) + "-frames\n"),
              0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 9), "\nticks 5\n") << text;

    Script script;
    ASSERT_TRUE(parse_script(text, path, script, error)) << error << "\n" << text;
    EXPECT_TRUE(script.ticks_given);
    EXPECT_EQ(script.ticks, 5u);
    const std::vector<ScriptInput>& inputs = script.inputs;
    struct Expected {
        uint64_t tick;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    const Expected expected[] = {
        {1, WM_KEYDOWN, 'A', 0},        {2, WM_KEYDOWN, VK_ESCAPE, 0}, {2, WM_KEYDOWN, VK_SPACE, 0},
        {4, WM_KEYDOWN, VK_LEFT, 0},    {4, WM_KEYDOWN, VK_UP, 0},     {4, WM_KEYDOWN, VK_RIGHT, 0},
        {4, WM_KEYDOWN, VK_DOWN, 0},    {4, WM_KEYDOWN, '7', 0},       {4, WM_KEYDOWN, 112, 0},
        {4, WM_LBUTTONDOWN, 0, make_point_lparam(319, 239)},          {4, WM_LBUTTONDOWN, 0, 0},
        {4, WM_RBUTTONDOWN, 0, 0},      {4, WM_KEYDOWN, VK_OEM_PLUS, 0}, {4, WM_KEYDOWN, VK_SUBTRACT, 0},
        {4, WM_MOUSEWHEEL, make_step_wparam(1), 0},  {4, WM_MOUSEWHEEL, make_step_wparam(-1), 0},
        {4, WM_DRAG, make_step_wparam(-32767), 32767}, {4, WM_DRAG, make_step_wparam(5), -1},
        {4, WM_PINCH, make_step_wparam(1), 0},    {4, WM_PINCH, make_step_wparam(-1), 0},
        {5, WM_KEYDOWN, 'Q', 0},
    };
    ASSERT_EQ(inputs.size(), std::size(expected));
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(inputs[i].tick, expected[i].tick) << i;
        EXPECT_EQ(inputs[i].message, expected[i].message) << i;
        EXPECT_EQ(inputs[i].wparam, expected[i].wparam) << i;
        EXPECT_EQ(inputs[i].lparam, expected[i].lparam) << i;
    }
    std::remove(path.c_str());
}

TEST(FlightLog, AFileNameWithSpacesIsQuotedInTheReplayCommand) {
    const std::string path = temp_path("my flight's log");
    FlightLog log;
    std::string error;
    ASSERT_TRUE(open_flight_log(log, path, 1, error)) << error;
    close_flight_log(log);
    EXPECT_NE(read_all(path).find("--script '" + path.substr(0, path.find('\'')) + "'\\''s log"), std::string::npos)
        << read_all(path);
    std::remove(path.c_str());
    EXPECT_FALSE(open_flight_log(log, "/nonexistent-folder/flight.txt", 1, error));
    EXPECT_NE(error.find("/nonexistent-folder/flight.txt"), std::string::npos);
}

// The words that bash makes of `command`, run in `folder`: the heading's
// command as a user pastes it.
std::vector<std::string> words_in_bash(const std::string& command, const std::string& folder) {
    const std::string script = temp_path("words.sh");
    std::ofstream(script) << "set -- " << command << "\nprintf '%s\\n' \"$@\"\n";
    std::vector<std::string> words;
    if (FILE* out = popen(("cd '" + folder + "' && bash '" + script + "'").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, out)) {
            std::string word = line;
            if (!word.empty() && word.back() == '\n') word.pop_back();
            words.push_back(word);
        }
        pclose(out);
    }
    std::remove(script.c_str());
    return words;
}

// The heading names the flight and its pictures' folder by absolute paths,
// quoted only where a shell needs it, so that pasted into bash in any other
// folder it names the same files.
TEST(FlightLog, TheReplayCommandNamesTheFilesFromAnyFolder) {
    namespace fs = std::filesystem;
    const fs::path base = fs::canonical(::testing::TempDir()) / ("flight-paths-" + std::to_string(getpid()));
    fs::create_directories(base / "flights");
    struct BackWhenDone {
        fs::path was = fs::current_path();
        ~BackWhenDone() { fs::current_path(was); }
    } back;
    fs::current_path(base);
    // as given | the file it is | the pictures' folder | whether the heading quotes them
    const struct {
        const char* given;
        const char* file;
        const char* frames;
        bool quoted;
    } cases[] = {
        {"flights/plain-name.txt", "flights/plain-name.txt", "flights/plain-name-frames", false},
        {"flights/my flight.txt", "flights/my flight.txt", "flights/my flight-frames", true},
        {"./flights/../flights/it's $HOME `id` *.txt", "flights/it's $HOME `id` *.txt",
         "flights/it's $HOME `id` *-frames", true},
        {"flight", "flight", "flight-frames", false},
    };
    for (const auto& c : cases) {
        FlightLog log;
        std::string error;
        ASSERT_TRUE(open_flight_log(log, c.given, 7, error, "/opt/quillmere/bin/quillmere-record")) << error;
        close_flight_log(log);
        const std::string text = read_all(c.given);
        const std::string heading = text.substr(0, text.find('\n'));
        const std::string file = (base / c.file).string();
        const std::string frames = (base / c.frames).string();
        const std::vector<std::string> expected = {"/opt/quillmere/bin/quillmere-record", "--seed", "7", "--script",
                                                   file, "--png", frames};
        EXPECT_EQ(words_in_bash(heading.substr(heading.find("; replay: ") + 10), "/"), expected) << heading;
        EXPECT_EQ(heading.find(" --script " + file + " --png " + frames) != std::string::npos, !c.quoted) << heading;
        fs::remove(c.given);
    }
    fs::remove_all(base);
}

// The start view as the flight log writes it and the script reader reads it
// back: every edge the same float, awkward ones too (a denormal, the largest
// float, a negative zero, neighbours one ulp apart), and the inputs around it
// as before.
TEST(FlightLog, TheStartViewReadsBackAsTheSameFourFloats) {
    const ViewRect views[] = {
        {-0.73f, -0.75f, 0.115f, 0.1f},
        {std::nextafter(0.3f, 1.0f), 0.3f, 0.1f, -0.0f},
        {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e-40f, -1e-45f},
        {1.17549435e-38f, std::numeric_limits<float>::denorm_min(), 3.0e38f, 2.9e38f},
    };
    for (const ViewRect& v : views) {
        const std::string path = temp_path("view-flight.txt");
        FlightLog log;
        std::string error;
        ASSERT_TRUE(open_flight_log(log, path, 9, error)) << error;
        log_flight_view(log, v);
        log_flight_message(log, Message{nullptr, WM_TIMER, 1, 0});
        log_flight_message(log, Message{nullptr, WM_KEYDOWN, 'Z', 0});
        close_flight_log(log);
        const std::string text = read_all(path);
        SCOPED_TRACE(text);
        // Right after the heading, so that a flight cut short by a crash still starts there.
        const size_t second = text.find('\n') + 1;
        EXPECT_EQ(text.substr(second, 5), "view ");
        Script script;
        ASSERT_TRUE(parse_script(text, path, script, error)) << error;
        ASSERT_TRUE(script.view_given);
        for (const auto& [got, want] : {std::pair{script.view.x_max, v.x_max}, {script.view.x_min, v.x_min},
                                       {script.view.y_max, v.y_max}, {script.view.y_min, v.y_min}}) {
            EXPECT_EQ(std::signbit(got), std::signbit(want));
            EXPECT_EQ(got, want);
        }
        ASSERT_EQ(script.inputs.size(), 1u);
        EXPECT_EQ(script.inputs[0].tick, 2u);
        EXPECT_EQ(script.ticks, 2u);
        std::remove(path.c_str());
    }
}

// A flight whose explorer dies at any moment: the file as it stands after
// each message (never closed) reads as a script of every input so far and
// the flight's length so far, and the closed file ends as ever.
TEST(FlightLog, AFileLeftByACrashReplaysToItsLastTickAndInput) {
    const std::string path = temp_path("crash-flight.txt");
    FlightLog log;
    std::string error;
    ASSERT_TRUE(open_flight_log(log, path, 12, error)) << error;
    log_flight_deep(log, "1e-300");
    const Message timer{nullptr, WM_TIMER, 1, 0};
    const Message flight[] = {
        timer, timer, {nullptr, WM_KEYDOWN, 'Z', 0}, timer, {nullptr, WM_LBUTTONDOWN, 0, make_point_lparam(5, 6)},
        {nullptr, WM_KEYDOWN, VK_SPACE, 0},
    };
    // Nine ticks carry the length from 1 digit to 2, then 99 more to 3.
    std::vector<Message> messages(std::begin(flight), std::end(flight));
    messages.insert(messages.end(), 9, timer);
    messages.push_back({nullptr, WM_RBUTTONDOWN, 0, 0});
    messages.insert(messages.end(), 99, timer);
    std::vector<uint64_t> input_ticks;
    uint64_t ticks = 0;
    for (const Message& m : messages) {
        log_flight_message(log, m);
        if (m.message == WM_TIMER) ++ticks;
        else input_ticks.push_back(ticks + 1);
        const std::string text = read_all(path);
        SCOPED_TRACE(text);
        ASSERT_EQ(text.back(), '\n');
        Script script;
        ASSERT_TRUE(parse_script(text, path, script, error)) << error;
        EXPECT_TRUE(script.deep_given);
        ASSERT_TRUE(script.ticks_given);
        const uint64_t last_input = input_ticks.empty() ? 0 : input_ticks.back();
        EXPECT_EQ(script.ticks, std::max<uint64_t>({ticks, last_input, 1}));
        ASSERT_EQ(script.inputs.size(), input_ticks.size());
        for (size_t i = 0; i < input_ticks.size(); ++i) EXPECT_EQ(script.inputs[i].tick, input_ticks[i]) << i;
        // Its last line is the length; nothing follows it.
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "ticks " + std::to_string(script.ticks) + "\n");
    }
    EXPECT_EQ(ticks, 111u);
    close_flight_log(log);
    const std::string text = read_all(path);
    const std::string ending = "\n# ran 111 ticks\nticks 111\n";
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    std::remove(path.c_str());
}

// --- [SECTION] texts -----------------------------------------------------------

// The one view reader: any decimal, each edge rounded once to the nearest
// float, and the faults it names.
TEST(ViewText, ReadsDecimalsToTheNearestFloatAndNamesEachFault) {
    const struct {
        const char* text;
        ViewRect want;
    } good[] = {
        {"-2,1,-1.5,1.5", {1.0f, -2.0f, 1.5f, -1.5f}},
        {"0.1,.2,-0,5.", {0.2f, 0.1f, 5.0f, -0.0f}},
        {"+1e-3,1E2,-2.5e+1,3e0", {100.0f, 0.001f, 3.0f, -25.0f}},
        // Just above the midpoint of 1 and the next float: read into a double
        // first, it would land on the midpoint and round to even, down to 1.
        {"0,1.0000000596046447753906250001,0,1", {1.00000012f, 0.0f, 1.0f, 0.0f}},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        ViewRect v{};
        std::string why;
        ASSERT_TRUE(parse_view(c.text, v, why)) << why;
        EXPECT_EQ(v.x_max, c.want.x_max);
        EXPECT_EQ(v.x_min, c.want.x_min);
        EXPECT_EQ(v.y_max, c.want.y_max);
        EXPECT_EQ(v.y_min, c.want.y_min);
        EXPECT_EQ(std::signbit(v.y_min), std::signbit(c.want.y_min));
    }
    EXPECT_EQ(view_text({1.00000012f, 0.1f, -0.0f, -1e-45f}), "0.100000001,1.00000012,-1.40129846e-45,-0");

    // text | what the fault names
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"", "four numbers"},
        {"1,2,3", "four numbers"},
        {"1,2,3,4,5", "four numbers"},
        {"1,2,,4", "'' is not a decimal number"},
        {" 1,2,3,4", "' 1' is not a decimal number"},
        {"0x1p0,2,3,4", "'0x1p0' is not a decimal number"},
        {"1,2,3,4e", "'4e' is not a decimal number"},
        {"1,2,3,four", "'four' is not a decimal number"},
        {"-inf,2,3,4", "'-inf' is not finite"},
        {"1,2,NaN,4", "'NaN' is not finite"},
        {"1,4e38,3,4", "'4e38' is not finite as a 32-bit float"},
        {"2,1,3,4", "X_MIN (2) must lie below X_MAX (1)"},
        {"1,1,3,4", "X_MIN (1) must lie below X_MAX (1)"},
        {"1,2,4,3", "Y_MIN (4) must lie below Y_MAX (3)"},
        {"1,1.00000001,3,4", "X_MIN (1) must lie below X_MAX (1.00000001) as 32-bit floats"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        ViewRect v{7, 7, 7, 7};
        std::string why;
        EXPECT_FALSE(parse_view(c.text, v, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(v.x_max, 7.0f);  // left alone
    }
}

// The deep limit's ends are compared on the decimal's digits, never after
// rounding it to a binary number.
TEST(DeepLimit, TakesTheRangeOnTheDigitsOfTheDecimal) {
    // text | taken | what a refusal names
    const struct {
        const char* text;
        bool taken;
        const char* why;
    } cases[] = {
        {"1", true, ""},
        {"+1", true, ""},
        {"1.000", true, ""},
        {"10e-1", true, ""},
        {"0.1e1", true, ""},
        {"0.99999999999999999999999", true, ""},
        {"1e-10000", true, ""},
        {"1e-1000000", true, ""},
        {"1.0000000000000001e-1000000", true, ""},
        {"100e-1000002", true, ""},
        {"1.0000000000000001", false, "from 1e-1000000 to 1, not '1.0000000000000001'"},
        {"1.000000000000001", false, "from 1e-1000000 to 1"},
        {"1.0000000000000000000000000000000000000000000000000000000000001", false, "from 1e-1000000 to 1"},
        {"0.99e-1000000", false, "from 1e-1000000 to 1, not '0.99e-1000000'"},
        {"9.9999999999999999999e-1000001", false, "from 1e-1000000 to 1"},
        {"1e-1000001", false, "from 1e-1000000 to 1"},
        {"1e-99999999999999999999", false, "from 1e-1000000 to 1"},
        {"1e99999999999999999999", false, "from 1e-1000000 to 1"},
        {"2", false, "from 1e-1000000 to 1"},
        {"0", false, "from 1e-1000000 to 1"},
        {"-0", false, "from 1e-1000000 to 1"},
        {"-1e-5", false, "from 1e-1000000 to 1"},
        {"1e", false, "a width such as 1e-300, not '1e'"},
        {".", false, "a width such as 1e-300"},
        {"", false, "a width such as 1e-300"},
        {"0x1p-3", false, "a width such as 1e-300"},
        {"inf", false, "a width such as 1e-300"},
        {"@nan@", false, "a width such as 1e-300"},
        {" 1e-5", false, "a width such as 1e-300"},
        {"1e-5 ", false, "a width such as 1e-300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_EQ(check_deep_limit(c.text, why), c.taken) << why;
        if (!c.taken) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

// Error lines show the user's bytes outside printable ASCII as \xHH.
TEST(ErrorText, ShowsEveryByteOutsidePrintableAsciiEscaped) {
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"plain text, ~ and \\ too", "plain text, ~ and \\ too"},
        {"Z\x9b" "31m", "Z\\x9b31m"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nfeed\r\t", "line\\x0afeed\\x0d\\x09"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.bytes), c.shown);
}

// A script longer than its limit is refused whole, from a link's text as
// from a file.
TEST(ScriptSize, ALongerScriptIsRefusedAndOneOfTheLimitIsRead) {
    std::string text(max_script_bytes, ' ');
    text.replace(0, 8, "3 key C\n");
    Script script;
    std::string error;
    ASSERT_TRUE(parse_script(text, "the link's script", script, error)) << error;
    EXPECT_EQ(script.inputs.size(), 1u);
    text += ' ';
    EXPECT_FALSE(parse_script(text, "the link's script", script, error));
    EXPECT_EQ(error, "the link's script: larger than 16 MiB (16777216 bytes), the most a script may hold");
}

// --- [SECTION] options ---------------------------------------------------------

std::vector<const char*> argv_of(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"quillmere-record"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Each option once: a second would silently win over the first.
TEST(RecordOptions, ARepeatedOptionIsRefused) {
    // arguments | the refusal
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--deep", "--deep-limit", "1e-5", "--deep-limit", "1e-6"},
         "--deep-limit is given twice ('1e-5', then '1e-6'); give it once"},
        {{"--seed", "1", "--ticks", "3", "--seed", "1"}, "--seed is given twice ('1', then '1'); give it once"},
        {{"--script", "a", "--script", "b"}, "--script is given twice ('a', then 'b'); give it once"},
        {{"--png", "p", "--force", "--force"}, "--force is given twice; give it once"},
        {{"--deep", "--deep"}, "--deep is given twice; give it once"},
        {{"--ticks", "3", "--ticks"}, "--ticks is given twice; give it once"},
        {{"--quiet", "--seed", "1", "--quiet", "--ticks", "3"}, "--quiet is given twice; give it once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::vector<const char*> argv = argv_of(c.args);
        RecordOptions o;
        std::string error;
        EXPECT_EQ(parse_record_options(int(argv.size()), argv.data(), o, error), OptionsOutcome::fault);
        EXPECT_EQ(error, c.error);
    }
}

// A script's "deep" line and the command line: the line asks for deep mode,
// --deep-limit wins over its limit (with a warning), and a limit out of
// range is named with its line.
TEST(RecordOptions, AScriptsDeepLineMeetsTheCommandLine) {
    // arguments | script | deep | limit | error | warning
    const struct {
        std::vector<const char*> args;
        const char* script;
        bool deep;
        const char* limit;
        const char* error;
        const char* warning;
    } cases[] = {
        {{}, "deep 1e-5\n", true, "1e-5", "", ""},
        {{"--deep"}, "1 key C\n", true, default_deep_limit, "", ""},
        {{"--deep-limit", "1e-3"}, "# mine\n1 key C\ndeep 1e-5\n", true, "1e-3", "",
         "--deep-limit 1e-3 overrides the line 'deep 1e-5' of s.txt (line 3)"},
        {{"--deep", "--deep-limit", "1e-3"}, "deep 5\n", true, "1e-3", "",
         "--deep-limit 1e-3 overrides the line 'deep 5' of s.txt (line 1)"},
        {{}, "1 key C\n\ndeep 1.0000000000000001\n", false, "",
         "s.txt:3: 'deep': the limit needs a width from 1e-1000000 to 1, not '1.0000000000000001'", ""},
        {{"--deep"}, "deep 1e-1000001\n", false, "",
         "s.txt:1: 'deep': the limit needs a width from 1e-1000000 to 1, not '1e-1000001'", ""},
        {{"--deep-limit", "1e-3"}, "1 key C\n", false, "",
         "--deep-limit goes with --deep (it is the deep autopilot's limit)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<const char*> args = c.args;
        args.push_back("--script");
        args.push_back("s.txt");
        const std::vector<const char*> argv = argv_of(args);
        RecordOptions o;
        std::string error, warning;
        ASSERT_EQ(parse_record_options(int(argv.size()), argv.data(), o, error), OptionsOutcome::run) << error;
        Script script;
        ASSERT_TRUE(parse_script(c.script, "s.txt", script, error)) << error;
        const bool taken = take_script_settings(o, script, error, warning);
        EXPECT_EQ(taken, *c.error == '\0');
        if (!taken) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(o.deep, c.deep);
        EXPECT_EQ(o.deep_limit, c.limit);
        EXPECT_EQ(warning, c.warning);
    }
    // Without a script, --deep-limit alone is refused at once.
    const std::vector<const char*> argv = argv_of({"--deep-limit", "1e-3"});
    RecordOptions o;
    std::string error;
    EXPECT_EQ(parse_record_options(int(argv.size()), argv.data(), o, error), OptionsOutcome::fault);
    EXPECT_EQ(error, "--deep-limit goes with --deep (it is the deep autopilot's limit)");
}

// --- [SECTION] progress --------------------------------------------------------

// A width as either number type writes it, in two significant digits: the
// rounding may carry into the exponent, which may lie far past a double's.
TEST(ProgressLine, TheWidthHasTwoSignificantDigitsAtAnyExponent) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"3.5", "3.5e+00"},
        {"0.00412", "4.1e-03"},
        {"2.234567e-102", "2.2e-102"},
        {"9.96e-5", "1.0e-04"},
        {"9.999999e-1000000", "1.0e-999999"},
        {"0", "0.0e+00"},
        {"nan", "nan"},
        {"2.2e", "2.2e"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(short_width(c.text), c.shown) << c.text;
}

TEST(ProgressLine, TheTimeLeftIsRoundedToItsUnit) {
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0.4, "0 s"}, {12.4, "12 s"}, {119.4, "119 s"}, {119.6, "2 min"}, {1530, "26 min"},
        {7199, "120 min"}, {7200, "2 h 00 min"}, {9030, "2 h 31 min"}, {90000, "25 h 00 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds), c.shown) << c.seconds;
}

// The parts not yet known are left out (a flight to a place has no length),
// and a narrow terminal cuts the line before its last column.
TEST(ProgressLine, ShowsWhatIsKnownOnOneLineNarrowerThanTheTerminal) {
    ProgressFigures all;
    all.tick = 400;
    all.ticks = 1000;
    all.frames = 402;
    all.pictures = true;
    all.written = 398;
    all.width = "2.234567e-102";
    all.frames_per_second = 31.46;
    all.seconds_left = 12.2;
    ProgressFigures first = all;
    first.pictures = false;
    first.width.clear();
    first.frames_per_second = -1;
    first.seconds_left = -1;
    ProgressFigures fast = first;
    fast.frames_per_second = 512.4;
    ProgressFigures to_a_place = first;
    to_a_place.length_known = false;
    const std::string full =
        "quillmere-record: tick 400 of 1000, 402 frames at 31.5/s, 398 pictures, width 2.2e-102, 12 s left";
    const struct {
        const ProgressFigures& figures;
        int columns;
        std::string shown;
    } cases[] = {
        {all, 0, full},
        {all, 200, full},
        {all, int(full.size()) + 1, full},
        {all, int(full.size()), full.substr(0, full.size() - 1)},
        {all, 40, full.substr(0, 39)},
        {first, 0, "quillmere-record: tick 400 of 1000, 402 frames"},
        {fast, 0, "quillmere-record: tick 400 of 1000, 402 frames at 512/s"},
        {to_a_place, 0, "quillmere-record: tick 400, 402 frames"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_text(c.figures, c.columns), c.shown) << c.columns;
}

}  // namespace
