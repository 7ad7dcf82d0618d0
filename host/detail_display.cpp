// Detail mode of the explorer: which K, and what the display shows.
#include "host/detail_display.h"

#include <algorithm>
#include <cstdio>

#include "imaging/detail_picture.h"
#include "imaging/view_state.h"
#include "platform/platform.h"

namespace {

int requested = 0;
int last_wanted = 0;  // the K the last fit asked for; 0 before any

// A K of the command line that the display cannot hold is lowered to the K
// that fits: one line each time that K changes, and one when the K asked for
// fits again.
void tell_fixed_scale_fit(int want, int width, int height) {
    const bool lowered = want < requested;
    if (!lowered && last_wanted == 0) return;  // fits from the start
    std::fprintf(stderr, "quillmere: --detail %d %s the %d x %d display: the picture is shown at K = %d (%d x %d)\n",
                 requested, lowered ? "does not fit" : "fits", width, height, want, image_columns * want, image_rows * want);
    std::fflush(stderr);
}

}  // namespace

void configure_detail(int requested_scale) {
    requested = requested_scale;
    last_wanted = 0;
    set_detail_scale(0);
    display_show_detail(nullptr, 0, 0);
}

int configured_detail() { return requested; }

int detail_scale_for(int width, int height) {
    const int fits = std::min(width / image_columns, height / image_rows);
    return std::clamp(fits, 1, detail_scale_max);
}

void fit_detail_to_display() {
    if (requested == 0) return;
    int width = 0, height = 0;
    display_output_size(&width, &height);
    const int fits = detail_scale_for(width, height);
    const int want = requested == detail_fit_display ? fits : std::min(requested, fits);
    if (want == last_wanted) return;
    if (requested != detail_fit_display) tell_fixed_scale_fit(want, width, height);
    last_wanted = want;
    // K = 1 is the 320 x 240 picture: the screen memory shows it as it is.
    if (want > 1 && set_detail_scale(want) > 1) {
        display_show_detail(detail.pixels, detail.width, detail.height);
        return;
    }
    set_detail_scale(0);
    display_show_detail(nullptr, 0, 0);
}
