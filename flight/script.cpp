// The script: its reader, and the key names its writer uses.
//
// [SECTION] key names: the keys' names in a script, as the flight log writes them
// [SECTION] input lines: key, click, rclick, wheel, drag, spread and pinch lines
// [SECTION] header lines: the ticks, view, to, at and deep lines, and their table
// [SECTION] edges and text: decimal edges, non-finite words, control bytes
// [SECTION] the reader: key texts, view texts, parse_script
// [SECTION] the file: read_script, the bounded read of a script file; printable_text
#include "flight/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sstream>

#include "platform/platform.h"

// Sign, digits with at most one point (at least one digit), and an exponent:
// the decimal numbers that a view is written in.  Nothing else: no spaces,
// no hexadecimal, no words.
bool is_decimal(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == text.size();
}

DecimalShape decimal_shape(const std::string& text) {
    constexpr int64_t exponent_bound = 1000000000000000;  // far past every limit; saturates
    DecimalShape s;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') s.negative = text[i++] == '-';
    std::string digits;       // all mantissa digits, the point left out
    int64_t after_point = 0;  // how many of them follow the point
    for (bool point = false; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        digits += text[i];
        if (point) ++after_point;
    }
    int64_t exponent = 0;
    if (i < text.size()) {
        ++i;
        const bool down = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') ++i;
        for (; i < text.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), exponent_bound);
        if (down) exponent = -exponent;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return s;
    const size_t last = digits.find_last_not_of('0');
    s.zero = false;
    s.digits = digits.substr(first, last - first + 1);
    // The leading digit stands at 10^(size - 1 - first) of the digits read
    // as a whole number, then scaled by the exponent and the point.
    s.lead = exponent - after_point + int64_t(digits.size() - 1 - first);
    return s;
}

namespace {

// --- [SECTION] key names -------------------------------------------------------

// The keys with names, as the flight log writes them; the reader takes any
// case.
struct KeyName {
    const char* name;
    uint32_t code;
};

constexpr KeyName key_names[] = {
    {"Esc", VK_ESCAPE}, {"Space", VK_SPACE}, {"Left", VK_LEFT},   {"Up", VK_UP},
    {"Right", VK_RIGHT}, {"Down", VK_DOWN},  {"Plus", VK_OEM_PLUS}, {"Minus", VK_OEM_MINUS},
    {"Add", VK_ADD},     {"Subtract", VK_SUBTRACT},
};

constexpr uint64_t max_drag = uint64_t(max_drag_step);

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A number is always a code (the digit keys are 48 to 57); a single letter is
// its upper-case character code.
bool parse_key(const std::string& token, uint32_t& code, std::string& why) {
    if (std::isdigit(static_cast<unsigned char>(token[0]))) {
        uint64_t value = 0;
        if (!parse_whole_number(token.c_str(), 255, value)) {
            why = "key code '" + token + "' is not a whole number from 0 to 255";
            return false;
        }
        code = uint32_t(value);
        return true;
    }
    const std::string name = lower(token);
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        code = uint32_t('A' + (name[0] - 'a'));
        return true;
    }
    for (const KeyName& k : key_names) {
        if (name == lower(k.name)) {
            code = k.code;
            return true;
        }
    }
    why = "unknown key '" + token +
          "' (a code 0-255, Esc, Space, Left, Up, Right, Down, Plus, Minus, Add, Subtract or a letter)";
    return false;
}

bool parse_coordinate(const std::string& token, uint64_t limit, const char* what, uint64_t& value,
                      std::string& why) {
    if (parse_whole_number(token.c_str(), limit, value)) return true;
    why = std::string("click ") + what + " '" + token + "' is not a whole number from 0 to " + std::to_string(limit);
    return false;
}

// A drag's offset: a whole number with an optional '-', within max_drag.
bool parse_offset(const std::string& token, const char* what, int32_t& value, std::string& why) {
    const bool negative = !token.empty() && token[0] == '-';
    uint64_t magnitude = 0;
    if (!parse_whole_number(token.c_str() + (negative ? 1 : 0), max_drag, magnitude)) {
        why = std::string("drag ") + what + " '" + token + "' is not a whole number from -" +
              std::to_string(max_drag) + " to " + std::to_string(max_drag);
        return false;
    }
    value = negative ? -int32_t(magnitude) : int32_t(magnitude);
    return true;
}

// The word after "wheel": up or down, as +1 or -1.
bool parse_wheel(const std::string& token, int32_t& step, std::string& why) {
    if (token == "up" || token == "down") {
        step = token == "up" ? 1 : -1;
        return true;
    }
    why = "'wheel' goes up or down, not '" + token + "'";
    return false;
}

// --- [SECTION] input lines -----------------------------------------------------

// The inputs: a word and how many values follow it.
struct InputWord {
    const char* word;
    size_t values;
};
constexpr InputWord input_words[] = {
    {"key", 1}, {"click", 2}, {"rclick", 0}, {"wheel", 1}, {"drag", 2}, {"spread", 0}, {"pinch", 0},
};
constexpr const char* input_word_list = "key, click, rclick, wheel, drag, spread or pinch";

// One input line, comment already cut off.  Returns false with `why`.
bool parse_input(const std::vector<std::string>& tokens, ScriptInput& input, std::string& why) {
    uint64_t tick = 0;
    if (!parse_whole_number(tokens[0].c_str(), max_flight_ticks, tick) || tick == 0) {
        why = "'" + tokens[0] + "' is not a tick (a whole number from 1 to " + std::to_string(max_flight_ticks) +
              ")";
        return false;
    }
    input = ScriptInput{tick, 0, 0, 0, 0};
    const std::string kind = tokens.size() > 1 ? tokens[1] : std::string();
    size_t want = 0;
    for (const InputWord& w : input_words)
        if (kind == w.word) want = w.values + 2;
    if (want == 0) {
        why = kind.empty() ? std::string("a tick without an input (") + input_word_list + ")"
                           : "unknown input '" + kind + "' (" + input_word_list + ")";
        return false;
    }
    if (tokens.size() != want) {
        why = "'" + kind + "' takes " + std::to_string(want - 2) + (want == 3 ? " value" : " values") + ", not " +
              std::to_string(tokens.size() - 2);
        return false;
    }
    if (kind == "key") {
        uint32_t code = 0;
        if (!parse_key(tokens[2], code, why)) return false;
        input.message = WM_KEYDOWN;
        input.wparam = code;
    } else if (kind == "click") {
        uint64_t x = 0, y = 0;
        if (!parse_coordinate(tokens[2], 319, "column", x, why)) return false;
        if (!parse_coordinate(tokens[3], 239, "row", y, why)) return false;
        input.message = WM_LBUTTONDOWN;
        input.lparam = make_point_lparam(uint32_t(x), uint32_t(y));
    } else if (kind == "wheel") {
        int32_t step = 0;
        if (!parse_wheel(tokens[2], step, why)) return false;
        input.message = WM_MOUSEWHEEL;
        input.wparam = make_step_wparam(step);
    } else if (kind == "drag") {
        int32_t columns = 0, rows = 0;
        if (!parse_offset(tokens[2], "columns", columns, why)) return false;
        if (!parse_offset(tokens[3], "rows", rows, why)) return false;
        input.message = WM_DRAG;
        input.wparam = make_step_wparam(columns);
        input.lparam = intptr_t(rows);
    } else if (kind == "spread" || kind == "pinch") {
        input.message = WM_PINCH;
        input.wparam = make_step_wparam(kind == "spread" ? 1 : -1);
    } else {
        input.message = WM_RBUTTONDOWN;
    }
    return true;
}

// --- [SECTION] header lines ----------------------------------------------------

// The "ticks N" line; returns false with `why`.
bool parse_length(const std::vector<std::string>& tokens, Script& script, std::string& why) {
    uint64_t n = 0;
    if (tokens.size() != 2 || !parse_whole_number(tokens[1].c_str(), max_flight_ticks, n)) {
        why = "'ticks' takes the flight's length, a whole number from 0 to " + std::to_string(max_flight_ticks);
        return false;
    }
    if (script.ticks_given) {
        why = "a second 'ticks' line (the first said " + std::to_string(script.ticks) + ")";
        return false;
    }
    script.ticks_given = true;
    script.ticks = n;
    return true;
}

// The "view X_MIN,X_MAX,Y_MIN,Y_MAX" line; returns false with `why`.
bool parse_view_line(const std::vector<std::string>& tokens, Script& script, std::string& why) {
    if (script.view_given) {
        why = "a second 'view' line (the first said " + view_text(script.view) + ")";
        return false;
    }
    if (script.at_given) {
        why = "a 'view' line and an 'at' line: the flight starts at one of them";
        return false;
    }
    ViewRect v{};
    if (!parse_view(tokens[1], v, why)) {
        why = "'view': " + why;
        return false;
    }
    script.view_given = true;
    script.view = v;
    return true;
}

// The "at RE,IM,WIDTH[,PASSES] [KEY VALUE ...]" line; returns false with `why`.
bool parse_at_line(const std::vector<std::string>& tokens, Script& script, std::string& why) {
    if (script.at_given) {
        why = "a second 'at' line (the first stands on line " + std::to_string(script.at_line) + ")";
        return false;
    }
    if (script.view_given) {
        why = "an 'at' line and a 'view' line: the flight starts at one of them";
        return false;
    }
    if (!parse_location_words(std::vector<std::string>(tokens.begin() + 1, tokens.end()), script.at, why)) {
        why = "'at': " + why;
        return false;
    }
    script.at_given = true;
    return true;
}

// The "deep LIMIT" line; returns false with `why`.  The number's range is
// the deep mode's to check.
bool parse_deep_line(const std::vector<std::string>& tokens, Script& script, std::string& why) {
    if (script.deep_given) {
        why = "a second 'deep' line (the first said " + script.deep_limit + ")";
        return false;
    }
    if (tokens[1].size() > deep_limit_max_length) {
        why = "'deep': a limit of at most " + std::to_string(deep_limit_max_length) + " characters, not " +
              std::to_string(tokens[1].size());
        return false;
    }
    if (!is_decimal(tokens[1])) {
        why = "'deep': the limit '" + tokens[1] + "' is not a decimal number";
        return false;
    }
    script.deep_given = true;
    script.deep_limit = tokens[1];
    return true;
}

// The "to RE,IM,WIDTH[,PASSES]" line; returns false with `why`.
bool parse_to_line(const std::vector<std::string>& tokens, Script& script, std::string& why) {
    if (script.to_given) {
        why = "a second 'to' line (the first said " + (script.to_home ? std::string("home") : location_text(script.to)) +
              ")";
        return false;
    }
    if (tokens[1] == "home") {
        script.to_given = script.to_home = true;
        return true;
    }
    Location place;
    if (!parse_location_numbers(tokens[1], place, why)) {
        why = "'to': " + why;
        return false;
    }
    script.to_given = true;
    script.to = place;
    return true;
}

// The header lines: a word; what its one value is, where the line has
// exactly one (ticks and at count their own); its reader, called with the
// line's words; and where the script keeps the number of the line it
// stands on (ticks and view keep none).
struct HeaderWord {
    const char* word;
    const char* value;
    bool (*parse)(const std::vector<std::string>& tokens, Script& script, std::string& why);
    uint64_t Script::*line;
};
constexpr HeaderWord header_words[] = {
    {"ticks", nullptr, parse_length, nullptr},
    {"view", "X_MIN,X_MAX,Y_MIN,Y_MAX without spaces", parse_view_line, nullptr},
    {"to", "the place RE,IM,WIDTH[,PASSES]", parse_to_line, &Script::to_line},
    {"at", nullptr, parse_at_line, &Script::at_line},
    {"deep", "the deep limit", parse_deep_line, &Script::deep_line},
};

// A header line; returns false with `why`.
bool parse_header(const HeaderWord& header, const std::vector<std::string>& tokens, Script& script,
                  std::string& why) {
    if (header.value && tokens.size() != 2) {
        why = std::string("'") + header.word + "' takes one value, " + header.value + ", not " +
              std::to_string(tokens.size() - 1);
        return false;
    }
    return header.parse(tokens, script, why);
}

// --- [SECTION] edges and text --------------------------------------------------

// "inf", "-Infinity", "nan" and the like: numbers, but never a view's edge.
bool names_a_non_finite(const std::string& text) {
    std::string word = lower(text);
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.erase(0, 1);
    return word == "inf" || word == "infinity" || word == "nan";
}

// One edge: the decimal rounded to the nearest float (strtof rounds
// correctly; a decimal read into a double first could round twice).
bool parse_edge(const std::string& text, float& edge, std::string& why) {
    if (names_a_non_finite(text)) {
        why = "'" + text + "' is not finite";
        return false;
    }
    if (!is_decimal(text)) {
        why = "'" + text + "' is not a decimal number";
        return false;
    }
    edge = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(edge)) {
        why = "'" + text + "' is not finite as a 32-bit float (its largest is about 3.4e38)";
        return false;
    }
    return true;
}

// A script is text: a control byte (other than a tab) is a fault, and so is
// a carriage return inside a line; one that ends it (a CR LF file) is not.
bool plain_text(std::string& line, std::string& why) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char text[96];
            std::snprintf(text, sizeof text, "control byte 0x%02x at column %zu (a script is plain text)", c, i + 1);
            why = text;
            return false;
        }
    }
    return true;
}

}  // namespace

// --- [SECTION] the reader ------------------------------------------------------

std::string script_key_text(uintptr_t code) {
    for (const KeyName& k : key_names)
        if (code == k.code) return k.name;
    if (code >= 'A' && code <= 'Z') return std::string(1, char(code));
    return std::to_string(code);
}

bool parse_view(const std::string& text, ViewRect& rect, std::string& why) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 4) {
        why = "X_MIN,X_MAX,Y_MIN,Y_MAX is four numbers with commas between, not '" + text + "'";
        return false;
    }
    float edge[4] = {};
    for (size_t i = 0; i < 4; ++i)
        if (!parse_edge(parts[i], edge[i], why)) return false;
    const ViewRect v{edge[1], edge[0], edge[3], edge[2]};
    if (!(v.x_min < v.x_max)) {
        why = "X_MIN (" + parts[0] + ") must lie below X_MAX (" + parts[1] + ") as 32-bit floats";
        return false;
    }
    if (!(v.y_min < v.y_max)) {
        why = "Y_MIN (" + parts[2] + ") must lie below Y_MAX (" + parts[3] + ") as 32-bit floats";
        return false;
    }
    rect = v;
    return true;
}

std::string view_text(const ViewRect& rect) {
    char text[128];
    std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g,%.9g", double(rect.x_min), double(rect.x_max),
                  double(rect.y_min), double(rect.y_max));
    return text;
}

bool parse_whole_number(const char* text, uint64_t limit, uint64_t& value) {
    if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        const uint64_t digit = uint64_t(*p - '0');
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool parse_script(const std::string& text, const std::string& name, Script& script, std::string& error) {
    script = Script();
    if (text.size() > max_script_bytes) {
        error = name + ": larger than " + max_script_text + ", the most a script may hold";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    uint64_t number = 0;
    uint64_t last_tick = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::string why;
        const std::string at = name + ":" + std::to_string(number) + ": ";
        if (!plain_text(line, why)) {
            error = at + why;
            return false;
        }
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (tokens.empty()) continue;
        const HeaderWord* header = nullptr;
        for (const HeaderWord& h : header_words)
            if (tokens[0] == h.word) header = &h;
        if (header) {
            if (!parse_header(*header, tokens, script, why)) {
                error = at + why;
                return false;
            }
            if (header->line) script.*header->line = number;
            continue;
        }
        ScriptInput input{};
        if (!parse_input(tokens, input, why)) {
            error = at + why;
            return false;
        }
        input.line = number;
        if (input.tick < last_tick) {
            error = name + ":" + std::to_string(number) + ": tick " + std::to_string(input.tick) +
                    " comes after tick " + std::to_string(last_tick) + " (ticks must not decrease)";
            return false;
        }
        last_tick = input.tick;
        script.inputs.push_back(input);
    }
    return true;
}

// --- [SECTION] the file --------------------------------------------------------

namespace {

// Reads the whole file into `text`, never more than max_script_bytes + 1
// bytes: a regular file longer than that is refused by its size unread, a
// pipe or a device (/dev/zero) once it has given one byte more.  `why` is
// the system's error of a failed read.
enum class ReadResult { read, too_long, failed };

ReadResult read_bounded(const std::string& path, std::string& text, int& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = errno;
        return ReadResult::failed;
    }
    struct stat st{};
    ReadResult result = ReadResult::read;
    if (fstat(fd, &st) != 0) {
        why = errno;
        result = ReadResult::failed;
    } else if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > max_script_bytes) {
        result = ReadResult::too_long;
    } else {
        if (S_ISREG(st.st_mode)) text.reserve(size_t(st.st_size));
        char chunk[65536];
        while (result == ReadResult::read) {
            const size_t room = max_script_bytes + 1 - text.size();
            const ssize_t got = read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                why = errno;
                result = ReadResult::failed;
            } else if (got == 0) {
                break;
            } else {
                text.append(chunk, size_t(got));
                if (text.size() > max_script_bytes) result = ReadResult::too_long;
            }
        }
    }
    close(fd);
    return result;
}

}  // namespace

bool read_script(const std::string& path, Script& script, std::string& error) {
    std::string text;
    int why = 0;
    switch (read_bounded(path, text, why)) {
        case ReadResult::failed:
            error = "cannot read the script " + path + ": " + std::strerror(why);
            return false;
        case ReadResult::too_long:
            error = "cannot read the script " + path + ": it is larger than " + max_script_text +
                    ", the most a script may hold";
            return false;
        case ReadResult::read:
            break;
    }
    return parse_script(text, path, script, error);
}

std::string printable_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}
