// The explorer's flight log (--save-flight): every input, with the timer
// tick before which it arrived, in quillmere-record's script format, after
// the start view as a "view" line when the flight has one, and at the end
// the flight's length as a "ticks N" line, so that
// `quillmere-record --seed N --script FILE` flies the same flight frame for
// frame, to its last input.
//
// The file is kept replayable all along: after every input and every tick
// its last line is the "ticks" line with the flight's length so far,
// written over the one before (in one write at the same place, so that the
// file always ends in whole lines).  A crash or a kill leaves a file that
// replays the flight to its last tick and its last input; only the closing
// comment is missing.  A file that cannot be written in place (a pipe) gets
// its lines as they come and the "ticks" line at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flight/location.h"
#include "imaging/view_state.h"
#include "platform/platform.h"

struct FlightLog {
    int fd = -1;                   // the file; -1 without one
    bool in_place = false;         // a file whose last line is written over
    off_t end_of_inputs = 0;       // where the "ticks" line starts
    std::string path;
    uint32_t seed = 0;
    uint64_t ticks = 0;            // WM_TIMER messages dispatched so far
    uint64_t last_input_tick = 0;  // the tick the last input came before
    bool keep_lines = false;       // without a file: the lines are kept here (the web page)
    std::vector<std::string> lines;
};

// Creates the file and writes the heading comment with the seed and the
// command that replays it into pictures with `recorder`, from any folder: it
// names the file and the pictures' folder by absolute paths.  Called by main
// before the window is made.
bool open_flight_log(FlightLog& log, const std::string& path, uint32_t seed, std::string& error,
                     const std::string& recorder = "quillmere-record");

// Writes the view the flight starts at as the script's "view" line, so that
// the replay starts there too.  Called by main right after open_flight_log
// (or, for the page, before any input) when the programs start at a view.
void log_flight_view(FlightLog& log, ViewRect start);

// Writes the location the flight starts at as the script's "at" line, every
// digit and key of it, so that the replay opens there too.  Called by main
// right after open_flight_log when the explorer runs with --at.
void log_flight_at(FlightLog& log, const Location& start);

// Writes the script's "deep LIMIT" line: the replay flies deep too.  Called
// by main right after open_flight_log when the explorer runs with --deep.
void log_flight_deep(FlightLog& log, const std::string& limit);

// Called by main's loop for every message, just before it is dispatched:
// keys, buttons and the window's destroy message are written, timer ticks
// counted.
void log_flight_message(FlightLog& log, const Message& message);

// Writes the number of ticks the flight ran, as a comment and as the
// script's "ticks" line, and closes the file.  Called by main when the loop
// has ended.
void close_flight_log(FlightLog& log);

// The flight's length: the ticks it ran, and one more when inputs came
// after the last of them (the Q key at least, in the explorer), so that a
// replay delivers them too; at least 1.
uint64_t flight_length(const FlightLog& log);

// The end of a flight file (without the last line feed): the ticks it ran as
// a comment, then its "ticks" line with flight_length.
std::string flight_ending(const FlightLog& log);

// The heading comment of a flight file at `path`: the seed, and the command
// that replays it into pictures with `recorder`, each path quoted for a POSIX
// shell where it needs it.  Also used by the web page.
std::string flight_heading(uint32_t seed, const std::string& path, const std::string& recorder);

// One script line (without the line feed) for an input message; empty for a
// message that is not an input.
std::string flight_line(uint64_t tick, const Message& message);
