// The flight player.
#include "flight/player.h"

#include "flight/trace.h"

void player_before_tick(uint64_t tick, void* context) {
    FlightPlayer& p = *static_cast<FlightPlayer*>(context);
    if (tick > p.length || p.stop) {
        if (p.end) p.end(p.context);
        return;
    }
    while (p.next_input < p.inputs.size() && p.inputs[p.next_input].tick <= tick) {
        const ScriptInput& in = p.inputs[p.next_input++];
        if (p.delivering) p.delivering(in, p.context);
        p.post(in.message, in.wparam, in.lparam);
    }
}

uint64_t player_frame(FlightPlayer& p, uint32_t message, uintptr_t wparam, const uint8_t* screen, int32_t pitch,
                      bool traced) {
    const uint64_t seq = p.frames++;
    if (traced)
        p.line_length = format_trace_line(p.line, sizeof p.line, seq, trace_cause(message, wparam), screen, pitch);
    return seq;
}
