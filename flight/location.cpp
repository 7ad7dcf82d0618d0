// Locations: their numbers and limits, the three file formats, the file we
// write.
//
// [SECTION] numbers: a decimal's place on its digits, the limits of RE, IM, WIDTH, PASSES
// [SECTION] our file: key value lines
// [SECTION] XaoS: a position file's commands
// [SECTION] kfr: a Kalles Fraktaler location's Key: value lines
// [SECTION] reading and writing: parse_location, the bounded read, the atomic write
// [SECTION] opening: float or deep, the float view, the pass limit
#include "flight/location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/script.h"

namespace {

// --- [SECTION] numbers ---------------------------------------------------------

// |x| <= 10, on the digits.
bool at_most_ten(const DecimalShape& s) { return s.zero || s.lead < 1 || (s.lead == 1 && s.digits == "1"); }

// Groups the digits from the right: the loop starts three from the end and steps left, so an
// insertion never shifts the places still to come. 1048576 has 7 digits; commas go in at 4, then
// at 1, giving 1,048,576. The test i > 0 keeps a comma from landing in front of the first digit.
std::string with_commas(uint64_t n) {
    std::string text = std::to_string(n);
    for (int i = int(text.size()) - 3; i > 0; i -= 3) text.insert(size_t(i), ",");
    return text;
}

// A shortened copy of a long number for an error line.
std::string shown(const std::string& text) {
    // Up to 40 characters stay whole; a longer text keeps its first 20 and last 10 with dots
    // between, 33 characters in all, so the exponent's end usually remains visible.
    return text.size() <= 40 ? text : text.substr(0, 20) + "..." + text.substr(text.size() - 10);
}

// One number of a location: `what` names it in the error ("RE").
bool check_number(const std::string& text, const char* what, std::string& why) {
    // The length is tested before the characters are looked at, and this message gives the count
    // alone, not the text.
    if (text.size() > location_number_max_length) {
        why = std::string(what) + " has " + with_commas(text.size()) + " characters; a location's numbers have at most " +
              with_commas(location_number_max_length);
        return false;
    }
    if (!is_decimal(text)) {
        why = std::string(what) + " '" + shown(text) + "' is not a decimal number (such as -0.75 or 1.5e-20)";
        return false;
    }
    return true;
}

// RE, IM and the orbit's centre, from -10 to 10 with both ends allowed. The form has to be checked
// first, because decimal_shape is then read from a text known to be a decimal number.
bool check_centre(const std::string& text, const char* what, std::string& why) {
    if (!check_number(text, what, why)) return false;
    if (!at_most_ten(decimal_shape(text))) {
        why = std::string(what) + " '" + shown(text) + "' lies outside -10 to 10";
        return false;
    }
    return true;
}

// WIDTH, or a HEIGHT.
bool check_width(const std::string& text, const char* what, std::string& why) {
    if (!check_number(text, what, why)) return false;
    const DecimalShape s = decimal_shape(text);
    const std::string named = std::string(what) + " '" + shown(text) + "'";
    // at_most_ten looks at the magnitude alone, so 0 and -3 would both pass it; they have to be
    // refused here.
    if (s.zero || s.negative) {
        why = named + " is not above 0";
        return false;
    }
    // Exactly 10 still passes, as its lead is 1 and its digits are just "1"; 10.5 does not.
    if (!at_most_ten(s)) {
        why = named + " is wider than the home view's " + location_width_most_text;
        return false;
    }
    // The lead is the power of ten of the first digit, so 1e-1000000 passes and 9.9e-1000001 does
    // not. The test stays on the digits because a double would already have become zero far above
    // this.
    if (s.lead < -1000000) {
        why = named + " is narrower than " + location_width_least_text + ", the deepest a view goes";
        return false;
    }
    return true;
}

// Writes `passes` only on success. Zero is refused because a pass_limit of 0 in a Location means
// that none was given: location_text leaves it out and location_pass_limit then works one out.
bool check_passes(const std::string& text, uint32_t& passes, std::string& why) {
    uint64_t n = 0;
    if (!parse_whole_number(text.c_str(), location_pass_limit_most, n) || n == 0) {
        why = "PASSES '" + shown(text) + "' is not a whole number from 1 to " + with_commas(location_pass_limit_most);
        return false;
    }
    passes = uint32_t(n);
    return true;
}

// The && stops at the first fault, so `why` speaks of the first bad number in the order RE, IM,
// WIDTH. The height, the bits and the orbit are not looked at here.
bool check_location(const Location& l, std::string& why) {
    return check_centre(l.re, "RE", why) && check_centre(l.im, "IM", why) && check_width(l.width, "WIDTH", why);
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The callers rely on
// this, one to count the numbers and the other to keep line numbers right.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Only spaces and tabs go, and a text of nothing else becomes empty. A carriage return at a line's
// end is taken off earlier, by lines_of.
std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    const size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

// A file is text: a control byte other than a tab, CR or LF is a fault.
bool plain_text(const std::string& text, const std::string& name, std::string& error) {
    size_t line = 1;
    for (const char ch : text) {
        // The comparison needs the unsigned value: where char is signed, a byte of UTF-8 text
        // would be negative and count as below 0x20. Bytes from 0x80 up are let through.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n') ++line;
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
            char what[64];
            std::snprintf(what, sizeof what, "control byte 0x%02x (a location file is plain text)", c);
            error = name + ":" + std::to_string(line) + ": " + what;
            return false;
        }
    }
    return true;
}

// The line at index n is line n + 1 in error messages, so blank lines must stay in the list. One
// CR is taken off each line's end, which makes CRLF files read like LF ones.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

// --- [SECTION] our file --------------------------------------------------------

bool check_bits(const std::string& text, const char* what, uint32_t& bits, std::string& why) {
    // As with the passes, a stored 0 means that no bits were given; a number below 64 is therefore
    // never stored, and `bits` keeps its value on failure.
    uint64_t n = 0;
    if (!parse_whole_number(text.c_str(), location_bits_most, n) || n < 64) {
        why = std::string(what) + " '" + shown(text) + "' is not a whole number from 64 to " +
              with_commas(location_bits_most);
        return false;
    }
    bits = uint32_t(n);
    return true;
}

// Fills `out` line by line without clearing it first, so the caller passes a fresh Location or one
// whose fields it wants kept. After a failure `out` can hold the lines read so far, the refused
// value among them, and must not be used.
bool parse_our_file(const std::string& text, const std::string& name, Location& out, std::string& error) {
    // The enum and the names below must stay in the same order, since an index found among the
    // names is cast to a Key. re, im and width must come first: the check for missing keys goes
    // through the first three.
    enum Key { re, im, width, passes, height, bits, orbit_re, orbit_im, orbit_bits, keys_count };
    const char* const keys[keys_count] = {"re", "im", "width", "passes", "height", "bits", "orbit_re", "orbit_im", "orbit_bits"};
    // The line each key was first given at, counted from 1, so that 0 can mean "not given". It
    // serves the duplicate check, its message and the checks after the loop.
    size_t line_of[keys_count] = {};
    const std::vector<std::string> lines = lines_of(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        // A comment may follow a value on the same line, so the cut comes before the trimming; a
        // line that is only a comment then ends up empty and is skipped.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::string at = name + ":" + std::to_string(n + 1) + ": ";
        const size_t gap = line.find_first_of(" \t");
        const std::string key = line.substr(0, gap);
        // A key that stands alone gets an empty value, and the key's own check below decides on
        // it.
        const std::string value = gap == std::string::npos ? std::string() : trimmed(line.substr(gap));
        // Each element is compared with a std::string, so this compares texts, not pointers. A key
        // that is not found gives the index keys_count.
        const int k = int(std::find(keys, keys + keys_count, key) - keys);
        if (k == keys_count) {
            error = at + "unknown key '" + shown(key) +
                    "' (a location file has re, im, width, passes, height, bits, orbit_re, orbit_im and orbit_bits)";
            return false;
        }
        if (line_of[k]) {
            error = at + "'" + key + "' is given twice (first at line " + std::to_string(line_of[k]) + ")";
            return false;
        }
        line_of[k] = n + 1;
        std::string why;
        bool ok = true;
        switch (Key(k)) {
            // Each text is stored first and then checked through the reference the assignment
            // returns. The digits are kept as written, so nothing is lost to rounding.
            case re: ok = check_centre(out.re = value, "RE", why); break;
            case im: ok = check_centre(out.im = value, "IM", why); break;
            case width: ok = check_width(out.width = value, "WIDTH", why); break;
            case height: ok = check_width(out.height = value, "HEIGHT", why); break;
            case orbit_re: ok = check_centre(out.orbit_re = value, "orbit_re", why); break;
            case orbit_im: ok = check_centre(out.orbit_im = value, "orbit_im", why); break;
            case passes: ok = check_passes(value, out.pass_limit, why); break;
            case bits: ok = check_bits(value, "bits", out.bits, why); break;
            case orbit_bits: ok = check_bits(value, "orbit_bits", out.orbit_bits, why); break;
            case keys_count: break;
        }
        if (!ok) {
            error = at + why;
            return false;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!line_of[k]) {
            error = name + ": no '" + keys[k] + "' line (a location file has re, im and width, and may have passes)";
            return false;
        }
    }
    // The three orbit values only work together, so one or two of them are an error, not something
    // to ignore.
    const int orbit_keys = int(line_of[orbit_re] != 0) + int(line_of[orbit_im] != 0) + int(line_of[orbit_bits] != 0);
    if (orbit_keys != 0 && orbit_keys != 3) {
        error = name + ": the reference orbit needs all of orbit_re, orbit_im and orbit_bits, or none";
        return false;
    }
    return true;
}

// --- [SECTION] XaoS ------------------------------------------------------------

struct XaosCommand {
    // Empty until the first token after '(' is read; the parser uses that to tell the name from
    // the parameters.
    std::string name;
    // The tokens as written: a string keeps its double quotes, and a quoted symbol such as 'mandel
    // keeps its apostrophe.
    std::vector<std::string> params;
    // The line of the '(', for error messages.
    size_t line = 0;
};

// (name param ...) commands, ';' comments to the end of the line, strings in
// double quotes.
bool xaos_commands(const std::string& text, const std::string& name, std::vector<XaosCommand>& out,
                   std::string& error) {
    size_t line = 1;
    size_t i = 0;
    // Points at the command being filled, inside `out`, and is null between commands. Growing
    // `out` may move its elements, but that happens only at a '(' while this is null, as a nested
    // '(' is refused.
    XaosCommand* open = nullptr;
    while (i < text.size()) {
        const char c = text[i];
        // Newlines are counted before isspace can take them as blanks. A ';' comment stops in
        // front of its newline for the same reason.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == ';') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '(') {
            if (open) {
                error = name + ":" + std::to_string(line) + ": '(' inside the command '" + open->name + "'";
                return false;
            }
            out.emplace_back();
            open = &out.back();
            open->line = line;
            ++i;
        } else if (c == ')') {
            // This refuses a ')' with no '(' before it, and also "()", where no name was read.
            if (!open || open->name.empty()) {
                error = name + ":" + std::to_string(line) + ": ')' without its command";
                return false;
            }
            open = nullptr;
            ++i;
        } else {
            if (!open) {
                error = name + ":" + std::to_string(line) + ": text outside a command (a XaoS file holds (command ...))";
                return false;
            }
            std::string token;
            if (c == '"') {
                // A string ends at the next double quote, with no escapes, and may run over
                // several lines.
                const size_t end = text.find('"', i + 1);
                if (end == std::string::npos) {
                    error = name + ":" + std::to_string(line) + ": a string without its closing '\"'";
                    return false;
                }
                token = text.substr(i, end + 1 - i);
                // The newlines inside the string have to be added here, since the scan jumps past
                // them and later messages would name too low a line.
                line += size_t(std::count(token.begin(), token.end(), '\n'));
                i = end + 1;
            } else {
                // The character at i is none of these delimiters, as the branches above took them,
                // so the token has at least one character and the loop moves on.
                const size_t end = text.find_first_of(" \t\r\n;()", i);
                token = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? text.size() : end;
            }
            if (open->name.empty())
                open->name = token;
            else
                open->params.push_back(token);
        }
    }
    if (open) {
        error = name + ":" + std::to_string(open->line) + ": the command '" + open->name + "' has no ')'";
        return false;
    }
    return true;
}

// Goes through the commands in file order. A later view replaces an earlier one, and commands not
// named here are passed over, so a position file may carry settings that have no meaning for a
// location.
bool parse_xaos(const std::string& text, const std::string& name, Location& out, std::string& error) {
    std::vector<XaosCommand> commands;
    if (!xaos_commands(text, name, commands, error)) return false;
    // Commands that move the view over time: the file is then an animation,
    // whose place is not one location.
    const char* const moving[] = {"morphview", "moveview", "morphangle", "morphjulia", "zoom", "unzoom",
                                  "zoomcenter", "usleep", "wait", "animateview", "textsleep"};
    bool view_given = false;
    for (const XaosCommand& c : commands) {
        const std::string at = name + ":" + std::to_string(c.line) + ": ";
        // Tests the index too, so a command with too few parameters fails here instead of reading
        // past the end.
        const auto number = [&](size_t k) { return k < c.params.size() && is_decimal(c.params[k]); };
        if (std::find(std::begin(moving), std::end(moving), c.name) != std::end(moving)) {
            error = at + "(" + c.name + " ...) moves the view: this is an animation, not one position";
            return false;
        }
        if (c.name == "view") {
            if (c.params.size() != 4 || !number(0) || !number(1) || !number(2) || !number(3)) {
                error = at + "(view CX CY W H) needs four decimal numbers";
                return false;
            }
            std::string why;
            // The view is checked in a Location of its own, and `out` gets its numbers only when
            // all three pass. H must be a decimal number but is not kept, so the height later
            // follows from the width as 3/4 of it.
            Location l;
            l.re = c.params[0];
            l.im = c.params[1];
            l.width = c.params[2];
            if (!check_location(l, why)) {
                error = at + "(view CX CY W H): " + why;
                return false;
            }
            out.re = l.re;
            out.im = l.im;
            out.width = l.width;
            view_given = true;
        } else if (c.name == "formula") {
            if (c.params.size() != 1 || c.params[0] != "'mandel") {
                error = at + "(formula " + (c.params.empty() ? std::string() : shown(c.params[0])) +
                        ") is not the Mandelbrot set, the only formula here ('mandel)";
                return false;
            }
        } else if (c.name == "angle") {
            // The angle is judged by its value, so 0 and 0.0 are both accepted; a missing or
            // unreadable angle is refused like a turned one.
            if (!number(0) || !decimal_shape(c.params[0]).zero) {
                error = at + "(angle ...) turns the view, and views here are not turned";
                return false;
            }
        } else if (c.name == "julia") {
            if (c.params.size() != 1 || c.params[0] != "#f") {
                error = at + "(julia ...) asks for a Julia set; a location is a place of the Mandelbrot set";
                return false;
            }
        } else if (c.name == "maxiter") {
            // A pass count out of range does not spoil the place itself, so it leaves a remark and
            // the file is still read. pass_limit then stays as it was.
            uint64_t n = 0;
            if (c.params.size() == 1 && parse_whole_number(c.params[0].c_str(), location_pass_limit_most, n) && n > 0)
                out.pass_limit = uint32_t(n);
            else
                out.remark = at + "(maxiter " + (c.params.empty() ? std::string() : shown(c.params[0])) +
                             ") is not taken (the passes are 1 to " + with_commas(location_pass_limit_most) + ")";
        }
    }
    if (!view_given) {
        error = name + ": no (view CX CY W H) command in this XaoS position file";
        return false;
    }
    return true;
}

// --- [SECTION] kfr -------------------------------------------------------------

// 16 / (3 Zoom): the width of a picture 4 / Zoom high, from Zoom's digits
// (a double mantissa and a decimal exponent, so any Zoom is read).
std::string kfr_width(const std::string& zoom) {
    // Zoom is mantissa * 10^lead, so the width is 16 / (3 mantissa) with the exponent -lead. For
    // 1.5e20 the digits are "15" and the lead is 20: the mantissa is 1.5, 16 / 4.5 is 3.555...,
    // and the text is 3.555...e-20.
    const DecimalShape s = decimal_shape(zoom);
    // Twenty digits are more than a double can hold, so cutting there costs nothing that matters.
    const double mantissa = std::strtod(("0." + s.digits.substr(0, 20)).c_str(), nullptr) * 10.0;  // [1, 10)
    char text[64];
    // The quotient lies between about 0.53 and 5.34, where %g prints no exponent of its own; the
    // one added here is therefore the only one in the text.
    std::snprintf(text, sizeof text, "%.17ge%lld", 16.0 / (3.0 * mantissa), static_cast<long long>(-s.lead));
    return text;
}

// Lines without a colon and keys not named here are passed over. Re, Im and Zoom are only
// collected in the loop and checked after it, so a missing key is reported before a bad number.
bool parse_kfr(const std::string& text, const std::string& name, Location& out, std::string& error) {
    const std::vector<std::string> lines = lines_of(text);
    std::string values[3];
    size_t line_of[3] = {0, 0, 0};  // Re, Im, Zoom
    const char* const keys[3] = {"Re", "Im", "Zoom"};
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t colon = lines[n].find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(lines[n].substr(0, colon));
        const std::string value = trimmed(lines[n].substr(colon + 1));
        const std::string at = name + ":" + std::to_string(n + 1) + ": ";
        const int k = int(std::find(keys, keys + 3, key) - keys);
        if (k < 3) {
            if (line_of[k]) {
                error = at + "'" + key + ":' is given twice (first at line " + std::to_string(line_of[k]) + ")";
                return false;
            }
            line_of[k] = n + 1;
            values[k] = value;
        } else if (key == "Iterations") {
            // Handled as in parse_xaos: an unusable count gives a remark, not an error. Iterations
            // may also appear more than once, and the last usable one counts.
            uint64_t passes = 0;
            if (parse_whole_number(value.c_str(), location_pass_limit_most, passes) && passes > 0)
                out.pass_limit = uint32_t(passes);
            else
                out.remark = at + "Iterations '" + shown(value) + "' are not taken (the passes are 1 to " +
                             with_commas(location_pass_limit_most) + ")";
        } else if ((key == "FractalType" && value != "0") || (key == "Power" && value != "2")) {
            // These two are compared as text, so "Power: 2.0" is refused as well. When the keys
            // are missing, the Mandelbrot set is assumed.
            error = at + key + ": " + shown(value) + " is not the Mandelbrot set (FractalType: 0, Power: 2)";
            return false;
        } else if (key == "Rotate" && !(is_decimal(value) && decimal_shape(value).zero)) {
            error = at + "Rotate: " + shown(value) + " turns the view, and views here are not turned";
            return false;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!line_of[k]) {
            error = name + ": no '" + keys[k] + ":' line (a .kfr location has Re:, Im: and Zoom:)";
            return false;
        }
    }
    std::string why;
    // Zoom gets only the check of its form here, because it grows with depth and the limit of 10
    // for a centre would refuse nearly every file.
    for (int k = 0; k < 3; ++k) {
        const bool ok = k == 2 ? check_number(values[2], "Zoom", why) : check_centre(values[k], keys[k], why);
        if (!ok) {
            error = name + ":" + std::to_string(line_of[k]) + ": " + why;
            return false;
        }
    }
    // Has to come before kfr_width, which divides by the mantissa and does not look at the sign.
    const DecimalShape zoom = decimal_shape(values[2]);
    if (zoom.zero || zoom.negative) {
        error = name + ":" + std::to_string(line_of[2]) + ": Zoom '" + shown(values[2]) + "' is not above 0";
        return false;
    }
    out.re = values[0];
    out.im = values[1];
    out.width = kfr_width(values[2]);
    // The limits apply to the width that comes out: Zoom 1 gives about 5.33 and passes, while Zoom
    // 0.5 gives about 10.67 and is refused. The message names Zoom, since that is what the file
    // holds.
    if (!check_width(out.width, "WIDTH", why)) {
        error = name + ":" + std::to_string(line_of[2]) + ": Zoom " + shown(values[2]) + " gives " + why;
        return false;
    }
    return true;
}

// --- [SECTION] reading and writing ---------------------------------------------

// The first character that is not blank and not in a ';' or '#' comment.
char first_meaningful(const std::string& text) {
    // The inner loop stops on the newline and the for's own step goes past it. A text with nothing
    // but blanks and comments gives '\0', and so falls to the reader of our own format.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == ';' || c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        return c;
    }
    return '\0';
}

// One line that starts with "Re:", after blanks, is enough. Our own files use a lower-case "re"
// without a colon, so they do not match.
bool is_kfr(const std::string& text) {
    for (const std::string& line : lines_of(text))
        if (trimmed(line).rfind("Re:", 0) == 0) return true;
    return false;
}

// A comma and no path separator: the numbers form (./NAME names a file
// whose name has a comma).
bool looks_like_numbers(const std::string& arg) {
    return arg.find(',') != std::string::npos && arg.find('/') == std::string::npos;
}

}  // namespace

bool parse_location_numbers(const std::string& text, Location& out, std::string& error) {
    // Clears what an earlier location left, such as a height, an orbit or a remark, as the numbers
    // form sets none of these.
    out = Location();
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 3 && parts.size() != 4) {
        error = "a location is RE,IM,WIDTH or RE,IM,WIDTH,PASSES (decimal numbers, commas between, no spaces), not '" +
                shown(text) + "'";
        return false;
    }
    out.re = parts[0];
    out.im = parts[1];
    out.width = parts[2];
    if (!check_location(out, error)) return false;
    // With three parts the pass limit stays unset, and location_pass_limit chooses one from the
    // width.
    return parts.size() == 3 || check_passes(parts[3], out.pass_limit, error);
}

// Reads what location_words_text writes, once it is split at the blanks: the numbers form first,
// then pairs. The pairs go through parse_our_file as made-up lines, so both forms share one set of
// keys, limits and checks.
bool parse_location_words(const std::vector<std::string>& words, Location& out, std::string& error) {
    if (words.empty()) {
        error = "a location is RE,IM,WIDTH or RE,IM,WIDTH,PASSES, and none is given";
        return false;
    }
    if (!parse_location_numbers(words[0], out, error)) return false;
    if (words.size() == 1) return true;
    // The numbers and n pairs make 1 + 2n words, so an even count means that the last key stands
    // without its value.
    if (words.size() % 2 == 0) {
        error = "after RE,IM,WIDTH come KEY VALUE pairs (height, bits, orbit_re, orbit_im, orbit_bits), and '" +
                shown(words.back()) + "' has no value";
        return false;
    }
    // The pairs as the lines of a location file, after the numbers' own.
    std::string text = "re " + out.re + "\nim " + out.im + "\nwidth " + out.width + "\n";
    if (out.pass_limit) text += "passes " + std::to_string(out.pass_limit) + "\n";
    for (size_t i = 1; i < words.size(); i += 2) {
        const std::string& key = words[i];
        // Without this a repeated key would be reported with the line of a text the user never
        // saw, and a "passes" pair would be accepted after RE,IM,WIDTH.
        if (key == "re" || key == "im" || key == "width" || key == "passes") {
            error = "'" + key + "' is given by RE,IM,WIDTH,PASSES and not again as a pair";
            return false;
        }
        text += key + " " + words[i + 1] + "\n";
    }
    // With an empty name each error of parse_our_file starts with ":4: " or ": ". The first colon
    // followed by a space ends that head, so ":4: bits ..." is cut to "bits ...".
    std::string why;
    if (!parse_our_file(text, "", out, why)) {
        // The file reader's "NAME:LINE: " or "NAME: " head means nothing here.
        error = why.substr(why.find(": ") + 2);
        return false;
    }
    return true;
}

// All on one line, for the flight log's "at" line. The orbit's three values are written together
// or not at all, since the reader refuses a part of them.
std::string location_words_text(const Location& l) {
    std::string text = location_text(l);
    if (!l.height.empty()) text += " height " + l.height;
    if (l.bits) text += " bits " + std::to_string(l.bits);
    if (!l.orbit_re.empty())
        text += " orbit_re " + l.orbit_re + " orbit_im " + l.orbit_im + " orbit_bits " + std::to_string(l.orbit_bits);
    return text;
}

bool parse_location_file_text(const std::string& text, const std::string& name, Location& out,
                              std::string& error) {
    // The readers below only set what they find, so old values have to go first.
    out = Location();
    if (!plain_text(text, name, error)) return false;
    // The order decides the format: a "Re:" line, then a '(' as the first meaningful character,
    // and our own format for all the rest, so an unknown file gets that reader's messages.
    if (is_kfr(text)) return parse_kfr(text, name, out, error);
    if (first_meaningful(text) == '(') return parse_xaos(text, name, out, error);
    return parse_our_file(text, name, out, error);
}

bool read_location_file(const std::string& path, Location& out, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the location " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    int why = 0;
    // Stops once the text is over the limit, so a huge file or an endless device costs at most one
    // chunk more than the limit in memory. A file of exactly the limit is read on to its end and
    // accepted.
    while (text.size() <= location_file_max_bytes) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // Kept at once, because close may change errno before the message is made.
        if (got < 0) why = errno;
        if (got <= 0) break;
        text.append(chunk, size_t(got));
    }
    close(fd);
    if (why) {
        error = "cannot read the location " + path + ": " + std::strerror(why);
        return false;
    }
    if (text.size() > location_file_max_bytes) {
        error = "cannot read the location " + path + ": it is larger than 1 MiB, the most a location file may hold";
        return false;
    }
    return parse_location_file_text(text, path, out, error);
}

bool parse_location(const std::string& arg, Location& out, std::string& error) {
    if (arg.empty()) {
        error = "a location is RE,IM,WIDTH or a file, not ''";
        return false;
    }
    // The form of the argument alone decides: when the numbers are faulty, the text is not tried
    // as a file name afterwards.
    if (looks_like_numbers(arg)) return parse_location_numbers(arg, out, error);
    return read_location_file(arg, out, error);
}

// The numbers are the stored texts, not printed doubles, so parse_location_numbers gets back every
// digit.
std::string location_text(const Location& l) {
    return l.re + "," + l.im + "," + l.width + (l.pass_limit ? "," + std::to_string(l.pass_limit) : std::string());
}

// The keys are those of parse_our_file, which drops the '#' lines. Values that were not given are
// left out, because a 0 for passes or bits would be refused on reading.
std::string location_file_text(const Location& l) {
    std::string text = "# a quillmere location: quillmere --at FILE opens it\nre " + l.re + "\nim " + l.im +
                       "\nwidth " + l.width + "\n";
    if (!l.height.empty()) text += "height " + l.height + "\n";
    if (l.pass_limit) text += "passes " + std::to_string(l.pass_limit) + "\n";
    if (l.bits) text += "bits " + std::to_string(l.bits) + "\n";
    if (!l.orbit_re.empty()) {
        text += "# the reference orbit of the frame it was saved from: it reopens byte for byte\n";
        text += "orbit_re " + l.orbit_re + "\norbit_im " + l.orbit_im + "\norbit_bits " +
                std::to_string(l.orbit_bits) + "\n";
    }
    return text;
}

// Writes a temporary file beside the target and renames it over the target at the end. Being in
// the same folder keeps both on one file system, so the rename replaces the old file in one step,
// and a failure before it leaves the old file as it was.
bool write_location_file(const std::string& path, const Location& location, std::string& error) {
    std::string temp = path + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero byte; `temp` takes the real name from it afterwards.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write the location to " + path + ": " + std::strerror(errno);
        return false;
    }
    temp = name.data();
    const std::string text = location_file_text(location);
    size_t done = 0;
    int why = 0;
    while (done < text.size()) {
        // A write may take only a part of the text; the loop goes on from `done` until all of it
        // is out.
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            why = errno;
            break;
        }
        done += size_t(put);
    }
    // A location file is for reading: the umask's mode, as a file made by open.
    const mode_t mask = umask(0);
    // The mask can only be read by setting another one, so the old one is put back at once.
    umask(mask);
    // mkstemp makes the file for its owner alone. With a umask of 022 this gives it mode 0644.
    if (!why && fchmod(fd, 0666 & ~mask) != 0) why = errno;
    // Closing can report a write that failed late, so it comes before the rename; an earlier error
    // is kept, as it is the cause.
    if (close(fd) != 0 && !why) why = errno;
    if (!why && std::rename(temp.c_str(), path.c_str()) != 0) why = errno;
    if (why) {
        // Each failure after mkstemp ends here, so no temporary file is left beside the target.
        unlink(temp.c_str());
        error = "cannot write the location to " + path + ": " + std::strerror(why);
        return false;
    }
    return true;
}

// --- [SECTION] opening ---------------------------------------------------------

namespace {

// HEIGHT as given, else 3/4 of WIDTH, in double.
double height_of(const Location& l, double w) {
    return l.height.empty() ? 0.75 * w : std::strtod(l.height.c_str(), nullptr);
}

}  // namespace

bool location_needs_deep(const Location& l) {
    // Saved from a deep frame (it names that frame's reference orbit): it
    // reopens as that frame, in deep mode, however wide.
    if (l.orbit_bits != 0) return true;
    // Decided on the digits, because the doubles used below end near 1e-308 and a smaller size
    // would turn into zero.
    if (decimal_shape(l.width).lead < -300 || (!l.height.empty() && decimal_shape(l.height).lead < -300)) return true;
    const double re = std::strtod(l.re.c_str(), nullptr);
    const double im = std::strtod(l.im.c_str(), nullptr);
    const double w = std::strtod(l.width.c_str(), nullptr);
    const double h = height_of(l, w);
    // The largest absolute value among the view's four edges. Floats lie farthest apart there, so
    // it is the worst place in the view.
    const double largest = std::max(std::max(std::fabs(re - w / 2), std::fabs(re + w / 2)),
                                    std::max(std::fabs(im - h / 2), std::fabs(im + h / 2)));
    const float edge = float(largest);
    // The distance from that edge to the next float above it.
    const double spacing = double(std::nextafter(edge, INFINITY)) - double(edge);
    // Deep when one pixel of a 320 by 240 picture is smaller than that distance, so that
    // neighbouring pixels would share a float. Around -0.75 the floats are about 6e-8 apart: a
    // width of 1e-5 gives pixels of about 3.1e-8 and needs deep, while a width of 3 gives about
    // 0.009 and does not.
    return std::min(w / 320.0, h / 240.0) < spacing;
}

// The edges are worked out in double and rounded to float once, at the end. Meant for a location
// for which location_needs_deep is false; in a narrower one the edges may fall together.
ViewRect location_float_view(const Location& l) {
    const double re = std::strtod(l.re.c_str(), nullptr);
    const double im = std::strtod(l.im.c_str(), nullptr);
    const double w = std::strtod(l.width.c_str(), nullptr);
    const double h = height_of(l, w);
    return ViewRect{float(re + w / 2), float(re - w / 2), float(im + h / 2), float(im - h / 2)};
}

// Goes back from edges to a centre and a size. The edges are widened to double before they are
// added or subtracted, so the result is not rounded to float, and 17 digits are enough to read the
// same double back.
Location location_of_float_view(ViewRect v) {
    const auto text = [](double x) {
        char t[40];
        std::snprintf(t, sizeof t, "%.17g", x);
        return std::string(t);
    };
    Location l;
    l.re = text((double(v.x_max) + double(v.x_min)) / 2);
    l.im = text((double(v.y_max) + double(v.y_min)) / 2);
    l.width = text(double(v.x_max) - double(v.x_min));
    // The height is always given here, so a view that is not 4:3 keeps its shape when it is
    // reopened.
    l.height = text(double(v.y_max) - double(v.y_min));
    return l;
}

// A limit that was given wins. Otherwise it is 1024 passes and 64 more for each power of ten the
// width lies below 1: a width of 3 gets 1024, and 1e-20 gets 1024 + 64 * 20 = 2304. The max with 0
// keeps a width of 10 from getting fewer than 1024.
uint32_t location_pass_limit(const Location& l) {
    if (l.pass_limit) return l.pass_limit;
    const int64_t decades = std::max<int64_t>(0, -decimal_shape(l.width).lead);
    return uint32_t(std::min<int64_t>(1024 + 64 * decades, location_pass_limit_most));
}
