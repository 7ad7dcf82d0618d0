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
FloatPlace place;
std::vector<double> widths;  // the targets' before the place

ViewRect rect_around(double re, double im, double width, double height) {
    return {float(re + width * 0.5), float(re - width * 0.5), float(im + height * 0.5), float(im - height * 0.5)};
}

}  // namespace

FloatAutopilot::Rect FloatAutopilot::route_target(int index) {
    if (size_t(index) >= widths.size()) return rect_around(place.re, place.im, place.width, place.height);
    const double w = widths[size_t(index)];
    return rect_around(place.re, place.im, w, w * 0.75);
}

void FloatAutopilot::land() { view.current_view = view.target_view; }

bool float_route_to(const std::string& re, const std::string& im, const std::string& width,
                    const std::string& height) {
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
    // 1, 0.1, 0.01, ... wide while wider than twice the place, each the
    // double nearest its power of ten.
    for (int decade = 0;; ++decade) {
        const double w = std::strtod(("1e-" + std::to_string(decade)).c_str(), nullptr);
        if (!(w > 2 * place.width)) break;
        widths.push_back(w);
    }
    FlightRoute& r = flight_route();
    r = FlightRoute();
    r.active = true;
    r.legs = int(widths.size()) + 1;
    return true;
}
