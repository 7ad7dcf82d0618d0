// The recorder's trace: one JSON line per presented frame, and the two
// 64-bit FNV-1a hashes in it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t fnv_offset_basis = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

inline uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * fnv_prime;
    return hash;
}

// frame_counts as 76,800 signed 16-bit values, low byte first.
uint64_t counts_hash(const int16_t* counts, size_t count);

// Bytes 0, 1, 2 of each 32-bit pixel, rows from the top, `pitch` bytes apart.
uint64_t screen_hash(const uint8_t* pixels, int32_t pitch, int width, int height);

// The trace's "cause" of a frame shown while `message` (with `wparam`) was
// being handled: "create" for the start-up's frames, "tick", "click",
// "wheel", "drag", "spread" or "pinch" by the pinch's step, and "key" for the
// rest.
const char* trace_cause(uint32_t message, uintptr_t wparam);

// Writes the line for the frame just presented (without the line feed) into
// `out`, from the view state as it stands; returns its length.  `screen` is
// the pixel memory, or null when the display holds none.  `capacity` of 1024
// is always enough.
size_t format_trace_line(char* out, size_t capacity, uint64_t seq, const char* cause, const uint8_t* screen,
                         int32_t pitch);
