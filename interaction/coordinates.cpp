// The coordinates report.
//
// PINNED: the report's text (its %f conversions; the edges widened exactly,
// the centre's sum and the width rounded to float first) is the program's
// behaviour, shown by the D key.  Guarded by
// tests/interaction/interaction_test.cpp:
//   InteractionTest.HomeCoordinatesTextIsExact
//   InteractionTest.CoordinatesTextNearTheFloatLimitIsWhole
//   InteractionTest.CoordinatesTextShowsInfinitiesAndNaN
#include "interaction/coordinates.h"

#include <cstdio>

#include "imaging/deep_seam.h"
#include "imaging/view_state.h"

namespace {

constexpr const char* report_format =
    "x (%f to %f); y (%f to %f)\ncenter: (%f,%f); width: %f\n\n"
    "target x: (%f to %f) y: (%f to%f)\ncenter: (%f,%f); width: %f";

// The edges widened exactly; the centre's sum and the width rounded to a
// float before they are halved or widened.
struct ReportValues {
    double x_min, x_max, y_min, y_max, centre_x, centre_y, width;
};

ReportValues values_of(const ViewRect& v) {
    const double half = 0.5f;
    return {v.x_min,
            v.x_max,
            v.y_min,
            v.y_max,
            double(float(double(v.x_max) + double(v.x_min))) * half,
            double(float(double(v.y_max) + double(v.y_min))) * half,
            double(float(double(v.x_max) - double(v.x_min)))};
}

template <typename... Values>
std::string format_whole(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return std::string();
    std::string text(size_t(length), '\0');
    std::snprintf(&text[0], text.size() + 1, format, values...);
    return text;
}

}  // namespace

std::string coordinates_text() {
    if (const DeepModeOperations* deep = deep_mode()) return deep->coordinates_text();
    ViewRect current, target;
    const ReportValues c = values_of(copy_current_view(current));
    const ReportValues t = values_of(copy_target_view(target));
    return format_whole(report_format, c.x_min, c.x_max, c.y_min, c.y_max, c.centre_x, c.centre_y, c.width,
                        t.x_min, t.x_max, t.y_min, t.y_max, t.centre_x, t.centre_y, t.width);
}

void show_coordinates(WindowHandle window) {
    const std::string text = coordinates_text();
    platform_kill_timer(window, frame_timer_id);
    platform_message_box(window, text.c_str(), "Coordinates", MB_OK);
    platform_set_timer(window, frame_timer_id, frame_timer_ms);
    platform_sleep(500);
}
