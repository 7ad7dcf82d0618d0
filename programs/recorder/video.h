// The recorder's video: raw frames on a pipe into ffmpeg, which encodes them
// into a file under a temporary name that is renamed once ffmpeg has ended
// well.  ffmpeg is started with a fixed argument list, never through a shell.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// "flight.mp4" -> "flight.part.mp4": ffmpeg picks the format by the ending.
std::string video_part_path(const std::string& path);

// The program ffmpeg from the PATH, or empty when there is none.
std::string find_on_path(const char* program);

// The quality of H.264 on ffmpeg's CRF scale (0 lossless to 51 worst): at
// 18 the video looks the same as the pictures to the eye (ffmpeg's own
// default is 23).
constexpr int default_video_crf = 18;
constexpr int max_video_crf = 51;

// Whether a video of this name is written as H.264 (.mp4, .mov, .m4v, .mkv).
bool video_is_h264(const std::string& path);

// The whole argument list given to ffmpeg for frames of `width` x `height`
// 32-bit pixels (blue, green, red, unused), `fps` a second, into `part`.
// H.264 in yuv420p at quality `crf` for .mp4, .mov, .m4v and .mkv, so that
// ordinary players take it.
std::vector<std::string> ffmpeg_arguments(const std::string& part, int width, int height, unsigned fps,
                                          int crf = default_video_crf);

class VideoPipe {
public:
    VideoPipe() = default;
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;
    ~VideoPipe() { abandon(); }

    // Called by the recorder at start, before the first frame: checks the
    // name and its folder, finds ffmpeg on the PATH and starts it.  False
    // with `error` set and nothing left behind.
    bool start(const std::string& path, int width, int height, unsigned fps, int crf, std::string& error);

    // One frame of width * height * 4 bytes; called by the video writer's
    // thread only.  False when ffmpeg has stopped taking frames: finish then
    // says why.
    bool write(const uint8_t* frame);

    // Kills ffmpeg, which frees a writer blocked in write; called by the
    // recorder's thread while the writer may be in write.
    void stop_now();

    // The end of the input: waits for ffmpeg and gives the file its name.
    // False with `error` set, and no file, when ffmpeg did not end well.
    // Called once the writer's thread has ended, as is abandon.
    bool finish(std::string& error);

    // Stops ffmpeg and removes what it wrote; nothing when not started.
    void abandon();

private:
    std::string why_ffmpeg_stopped(int status);

    std::string path_, part_;
    size_t frame_bytes_ = 0;
    pid_t pid_ = -1;
    int input_ = -1;               // our end of ffmpeg's standard input
    std::FILE* messages_ = nullptr;  // ffmpeg's standard error, read on failure
};
