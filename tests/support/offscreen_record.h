// What the offscreen backend recorded, as short readable lines for the host
// and interaction tests: "kill timer 1", "show frame", "set timer 1 120", ...
#pragma once

#include <string>
#include <vector>

#include "platform/offscreen.h"

// A message box line names its caption and style, and its text when asked.
inline std::string describe_event(const OffscreenEvent& e, bool with_box_text) {
    switch (e.kind) {
        case OffscreenEventKind::set_timer:
            return "set timer " + std::to_string(e.value) + " " + std::to_string(e.style);
        case OffscreenEventKind::kill_timer:
            return "kill timer " + std::to_string(e.value);
        case OffscreenEventKind::message_box:
            return "box [" + e.caption + "] " + (with_box_text ? e.text + " " : std::string()) + "style " +
                   std::to_string(e.style);
        case OffscreenEventKind::sleep:
            return "sleep " + std::to_string(e.value);
        case OffscreenEventKind::display_step:
            return "display step " + std::to_string(e.value);
        case OffscreenEventKind::show:
            return e.value == 0 ? "show frame" : "show cleared";
        case OffscreenEventKind::quit:
            return "quit " + std::to_string(e.value);
    }
    return "?";
}

// The lines of everything recorded from position `mark` on.
inline std::vector<std::string> recorded_since(size_t mark, bool with_box_text) {
    std::vector<std::string> out;
    const std::vector<OffscreenEvent>& all = offscreen_events();
    for (size_t i = mark; i < all.size(); ++i) out.push_back(describe_event(all[i], with_box_text));
    return out;
}
