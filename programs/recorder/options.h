// The recorder's command line.
#pragma once

#include <cstdint>
#include <string>

#include "flight/location.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"

struct RecordOptions {
    bool seed_given = false;
    uint32_t seed = 0;      // every reset seeds with it; else the clock's seconds
    uint64_t ticks = 600;   // timer ticks before the shut-down
    bool ticks_given = false;  // else a script's "ticks N" line sets them
    bool view_given = false;   // else a script's "view" line sets the start view
    ViewRect view{};        // the start view, the autopilot off; else home
    bool to_given = false;     // --to, else a script's "to" line: fly from home to this place
    bool to_home = false;      // "--to home": fly out from the start location to home
    Location to;            // deep where location_needs_deep; ends route_end_frames frames after landing
    bool at_given = false;     // --at, else a script's "at" line: the start location
    Location at;            // the autopilot off; deep mode when location_needs_deep
    std::string save_location;  // --save-location FILE; empty: none
    std::string script;     // empty: no inputs
    std::string trace;      // empty: none; "-": standard output
    std::string png_dir;    // empty: no pictures
    std::string video;      // empty: no video
    std::string counts_dir; // empty: no count files
    unsigned fps = 25;      // the video's frames per second
    bool fps_given = false;
    int crf = 18;           // H.264's quality on ffmpeg's CRF scale (default_video_crf)
    bool crf_given = false;
    uint64_t every = 1;     // with pictures: every K-th presented frame
    bool every_given = false;
    uint64_t frames_from = 0;            // pictures only for seq in frames_from..frames_to
    uint64_t frames_to = UINT64_MAX;
    bool frames_given = false;
    bool force = false;     // frame files already in png_dir are removed first
    int scale = 1;          // pictures at 320 K x 240 K: the detail picture when above 1
    bool scale_given = false;
    // --size: pictures of size_width x size_height, the centred window of
    // the 320 K x 240 K picture (picture_scale); 0 x 0 without it.
    int size_width = 0;
    int size_height = 0;
    FrameKernel kernel = FrameKernel::fast;
    int threads = 0;        // 0: every core
    bool quiet = false;     // no progress line, even on a terminal
    bool deep = false;      // --deep, or a script's "deep" line
    bool deep_limit_given = false;
    std::string deep_limit = "1e-10000";  // default_deep_limit; --deep-limit: the width below which the autopilot goes home
};

// The sides --size takes, each.
constexpr int least_picture_side = 16;
constexpr int largest_picture_side = 7680;

// The K of a --size picture: the smallest with 320 K >= width and 240 K >=
// height.
int size_scale(int width, int height);

enum class OptionsOutcome { run, help, version, fault };

// Reads argv; a fault sets `error` to one line naming the bad argument.
OptionsOutcome parse_record_options(int argc, const char* const* argv, RecordOptions& options, std::string& error);

const char* record_usage_text();

struct Script;

// After the script is read: its "ticks", "view", "at", "to" and "deep" lines
// where the command line says nothing of them (--view or --at overrides the
// script's start, either line).  A start location that needs deep mode
// (location_needs_deep) asks for it; the deep limit is then
// default_deep_limit_for it unless --deep-limit or a "deep" line gives one.
// A flight to a place (--to or the "to" line) is flown from home, in deep
// mode where the place needs it, and without --ticks or a "ticks" line it
// has no length but its own; with a start view or location it is refused,
// but for "to home", which flies out from the start location and needs one.
// A "deep LIMIT" line asks for deep mode
// (with or without --deep); with --deep-limit too, the option's limit is
// used and `warning` says so.  False with `error` ("SCRIPT:LINE: ...") when
// the line's limit is out of range, or when --deep-limit has no deep mode to
// go with.  Called by main.
bool take_script_settings(RecordOptions& options, const Script& script, std::string& error, std::string& warning);
