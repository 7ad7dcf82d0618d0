// Detail mode of the explorer: which K, and what the display shows.
#include "host/detail_display.h"

#include <algorithm>

#include "imaging/detail_picture.h"
#include "platform/platform.h"

namespace {

int requested = 0;
int last_wanted = 0;  // the K the last fit asked for; 0 before any

}  // namespace

void configure_detail(int requested_scale) {
    requested = requested_scale;
    last_wanted = 0;
    set_detail_scale(0);
    display_show_detail(nullptr, 0, 0);
}

int configured_detail() { return requested; }

int detail_scale_for(int width, int height) {
    const int fits = std::min(width / 320, height / 240);
    return std::clamp(fits, 1, detail_scale_max);
}

void fit_detail_to_display() {
    if (requested == 0) return;
    int want = requested;
    if (want == detail_fit_display) {
        int width = 0, height = 0;
        display_output_size(&width, &height);
        want = detail_scale_for(width, height);
    }
    if (want == last_wanted) return;
    last_wanted = want;
    // K = 1 is the 320 x 240 picture: the screen memory shows it as it is.
    if (want > 1 && set_detail_scale(want) > 1) {
        display_show_detail(detail.pixels, detail.width, detail.height);
        return;
    }
    set_detail_scale(0);
    display_show_detail(nullptr, 0, 0);
}
