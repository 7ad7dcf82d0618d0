// The coordinates report.
//
// PINNED: the report's layout (its words, spaces and line breaks, "to" with
// no space before the target's last y edge) is the program's behaviour,
// shown by the D key; the float type's values (interaction/float_numbers.cpp)
// are pinned beside it.  Guarded by tests/interaction/interaction_test.cpp:
//   InteractionTest.HomeCoordinatesTextIsExact
//   InteractionTest.CoordinatesTextNearTheFloatLimitIsWhole
//   InteractionTest.CoordinatesTextShowsInfinitiesAndNaN
#include "interaction/coordinates.h"

#include "interaction/number_type.h"

namespace {

// The one layout of the report, whatever the number type.
std::string coordinates_report(const ViewTexts& c, const ViewTexts& t) {
    return "x (" + c.x_min + " to " + c.x_max + "); y (" + c.y_min + " to " + c.y_max + ")\n" +
           "center: (" + c.centre_x + "," + c.centre_y + "); width: " + c.width + "\n\n" +
           "target x: (" + t.x_min + " to " + t.x_max + ") y: (" + t.y_min + " to" + t.y_max + ")\n" +
           "center: (" + t.centre_x + "," + t.centre_y + "); width: " + t.width;
}

void (*after_report)() = nullptr;

}  // namespace

void after_each_report(void (*then)()) { after_report = then; }

std::string coordinates_text() {
    ViewTexts current, target;
    number_type().coordinate_texts(current, target);
    // The deep type's view as --at takes it, below the report.
    const std::string location = current.location.empty() ? std::string() : "\n\nlocation: " + current.location;
    return coordinates_report(current, target) + location;
}

void show_coordinates(WindowHandle window) {
    const std::string text = coordinates_text();
    if (after_report) after_report();
    platform_kill_timer(window, frame_timer_id);
    platform_message_box(window, text.c_str(), "Coordinates", MB_OK);
    platform_set_timer(window, frame_timer_id, frame_timer_ms);
    platform_sleep(500);
}
