// The flight player: flies a script through a backend's message loop, as the
// recorder, the web page and the whole-flight tests do.  Before each timer
// tick it hands the backend the script's inputs for that tick, in the
// script's order; before the first tick past the flight's length it ends the
// flight; after each presented frame it counts the frame and makes its trace
// line.  So a script flies the same frames wherever it is flown.
//
// The backend's tick hook is player_before_tick with the player as its
// context; its show hook calls player_frame for every DisplayUpdate::frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flight/script.h"

struct FlightPlayer {
    // Set by the program before the flight:
    std::vector<ScriptInput> inputs;   // in the script's order
    uint64_t length = UINT64_MAX;      // the last tick flown; UINT64_MAX: no end
    // The backend's queue: offscreen_post, platform_web_post.
    void (*post)(uint32_t message, uintptr_t wparam, intptr_t lparam) = nullptr;
    // How the flight ends, before the tick after the last: the recorder's
    // destroy message (the Q key's shut-down), the page's stop.
    void (*end)(void* context) = nullptr;
    // Called just before each input is posted, or null.
    void (*delivering)(const ScriptInput& input, void* context) = nullptr;
    void* context = nullptr;
    // Set by the program during the flight: it ends before the next tick.
    bool stop = false;

    // Kept by the player:
    size_t next_input = 0;
    uint64_t frames = 0;     // frames presented so far: the next one's seq
    char line[1024] = {};    // the last frame's trace line, without a line feed
    size_t line_length = 0;
};

// The tick hook: before tick `tick`, the inputs for it, or the end.
void player_before_tick(uint64_t tick, void* player);

// After a frame has been presented while `message` (with `wparam`) was
// being dispatched:
// its trace line into `line` when `traced` (from the view state and the
// pixel memory `screen`, null when the display holds none), and the frame
// counted.  Returns the frame's seq.
uint64_t player_frame(FlightPlayer& player, uint32_t message, uintptr_t wparam, const uint8_t* screen,
                      int32_t pitch, bool traced = true);
