// The recorder's picture writers.  The frame cycle hands each picture over
// and goes on with the next frame, while encoder threads write PNG files and
// one thread feeds the video, frames in order.  A fixed number of frames are
// in flight: the hand-over waits while all of them are taken, so memory stays
// flat however long the flight.  A file appears under its name only once it
// is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "programs/recorder/frame_files.h"

struct PictureSettings {
    std::string png_dir;  // empty: no PNG files
    std::string video;    // empty: no video
    unsigned fps = 25;
    int crf = 18;         // H.264's quality (default_video_crf)
    int width = 320;      // every picture's size
    int height = 240;
    int encoders = 2;     // PNG encoder threads, 1 or more
    const OldFrameFiles* old_pngs = nullptr;  // PNG files an earlier run left, which may be replaced (--force)
};

// How many PNG encoder threads go beside `flight_threads` threads of pixel
// loops (0: every core).
int png_encoders_for(int flight_threads);

class PictureWriters {
public:
    PictureWriters();
    ~PictureWriters();  // abandons what is not finished
    PictureWriters(const PictureWriters&) = delete;
    PictureWriters& operator=(const PictureWriters&) = delete;

    // Called by the recorder at start: starts ffmpeg and the threads.  False
    // with `error` set and nothing left behind.
    bool start(const PictureSettings& settings, std::string& error);

    // Called by the recorder after a presented frame whose picture is wanted:
    // copies the picture (rows of 32-bit pixels, `pitch` bytes apart, blue in
    // byte 0, green in 1, red in 2; of the size given at start) and returns,
    // waiting only while every frame in flight is taken.  False once a writer
    // has failed, or for a picture of another size: finish then says why.
    bool put(uint64_t seq, const uint8_t* pixels, int32_t pitch, int width, int height);

    // Frames whose pictures are all written so far.
    uint64_t written() const;

    // Whether a writer has failed: finish then says why.  Asked after every
    // frame, so that a failure stops the run at once.
    bool failed() const;

    // Called by the recorder at the end: writes out every frame in flight and
    // closes the video under its name.  False with `error` set.  After a
    // failure of the PNG files the video is closed with the frames it took
    // (as after a signal); after its own failure it is removed.
    bool finish(std::string& error);

    // Stops everything and removes the unfinished video.
    void abandon();

private:
    struct State;
    std::unique_ptr<State> state_;
};
