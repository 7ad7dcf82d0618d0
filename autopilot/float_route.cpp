// A flight to a place on the float numbers (autopilot/route.h): the route's
// targets as 32-bit edges, each the double centre -+ the half spans rounded
// to float, and the landing on the place.
#include <cstdlib>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/float_autopilot.h"
#include "autopilot/route.h"

namespace {

struct FloatPlace {
    double re = 0, im = 0, width = 0, height = 0;
};
FloatPlace place;            // the centre the targets share
std::vector<double> widths;  // the targets' before the last
bool out = false;            // the last is home

ViewRect rect_around(double re, double im, double width, double height) {
    return {float(re + width * 0.5), float(re - width * 0.5), float(im + height * 0.5), float(im - height * 0.5)};
}

}  // namespace

FloatAutopilot::Rect FloatAutopilot::route_target(int index) {
    if (size_t(index) >= widths.size())
        return out ? home_view : rect_around(place.re, place.im, place.width, place.height);
    const double w = widths[size_t(index)];
    return rect_around(place.re, place.im, w, w * 0.75);
}

void FloatAutopilot::land() { view.current_view = view.target_view; }

bool float_route_to(const std::string& re, const std::string& im, const std::string& width,
                    const std::string& height, bool outward) {
    out = outward;
    char* end = nullptr;
    const auto number = [&end](const std::string& text) {
        const double x = std::strtod(text.c_str(), &end);
        return end && *end == '\0' && !text.empty() ? x : 0.0;
    };
    place.re = number(re);
    place.im = number(im);
    place.width = number(width);
    place.height = height.empty() ? place.width * 0.75 : number(height);
    if (!(place.width > 0) || !(place.height > 0)) return false;
    widths.clear();
    // Each width the double nearest its power of ten (times the place's on
    // the way out): in, 1, 0.1, 0.01, ... while wider than twice the place;
    // out, 10, 100, ... times the place while narrower than half of home.
    for (int decade = out ? 1 : 0;; ++decade) {
        const double ten = std::strtod(((out ? "1e" : "1e-") + std::to_string(decade)).c_str(), nullptr);
        const double w = out ? ten * place.width : ten;
        if (out ? !(w < 5.0) : !(w > 2 * place.width)) break;
        widths.push_back(w);
    }
    FlightRoute& r = flight_route();
    r = FlightRoute();
    r.active = true;
    r.legs = int(widths.size()) + 1;
    return true;
}
