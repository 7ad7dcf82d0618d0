// The recorder's command line.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/frame_kernels.h"

struct RecordOptions {
    bool seed_given = false;
    uint32_t seed = 0;      // every reset seeds with it; else the clock's seconds
    uint64_t ticks = 600;   // timer ticks before the shut-down
    bool ticks_given = false;  // else a script's "ticks N" line sets them
    std::string script;     // empty: no inputs
    std::string trace;      // empty: none; "-": standard output
    std::string png_dir;    // empty: no pictures
    uint64_t every = 1;     // with png_dir: every K-th presented frame
    bool every_given = false;
    bool force = false;     // frame files already in png_dir are removed first
    FrameKernel kernel = FrameKernel::fast;
    int threads = 0;        // 0: every core
};

enum class OptionsOutcome { run, help, fault };

// Reads argv; a fault sets `error` to one line naming the bad argument.
OptionsOutcome parse_record_options(int argc, const char* const* argv, RecordOptions& options, std::string& error);

const char* record_usage_text();
