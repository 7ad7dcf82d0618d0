// The video through ffmpeg.  ffmpeg runs in a process group of its own, so
// that Ctrl-C at the terminal reaches the recorder alone: the recorder then
// ends the input and ffmpeg closes the file properly.  Its standard error
// goes to an anonymous file that is read only when it fails.
#include "programs/recorder/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::string ending_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";  // ".mp4" is a hidden name, no ending
    std::string ending = path.substr(dot + 1);
    for (char& c : ending) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ending;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The first line ffmpeg wrote, without its "[component @ 0x...] " prefix.
std::string first_line(std::FILE* file) {
    std::string text;
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, n);
    size_t start = text.find_first_not_of("\r\n ");
    if (start == std::string::npos) return "";
    text = text.substr(start);
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text[0] == '[') {
        const size_t close = text.find("] ");
        if (close != std::string::npos && text.find(" @ ") < close) text = text.substr(close + 2);
    }
    return text;
}

}  // namespace

std::string video_part_path(const std::string& path) {
    const std::string ending = ending_of(path);
    return path.substr(0, path.size() - ending.size()) + "part." + path.substr(path.size() - ending.size());
}

std::string find_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end == start ? "." : dirs.substr(start, end - start);
        const std::string candidate = dir + "/" + program;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

bool video_is_h264(const std::string& path) {
    const std::string ending = ending_of(path);
    return ending == "mp4" || ending == "mov" || ending == "m4v" || ending == "mkv";
}

std::vector<std::string> ffmpeg_arguments(const std::string& part, int width, int height, unsigned fps, int crf) {
    const std::string ending = ending_of(part);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                     "-f", "rawvideo", "-pix_fmt", "bgr0",
                                     "-video_size", std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", std::to_string(fps), "-i", "pipe:0"};
    if (video_is_h264(part))
        args.insert(args.end(), {"-c:v", "libx264", "-crf", std::to_string(crf), "-pix_fmt", "yuv420p"});
    else if (ending == "webm")
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    if (ending == "mp4" || ending == "mov" || ending == "m4v")
        args.insert(args.end(), {"-movflags", "+faststart"});  // playable while it downloads
    args.insert(args.end(), {"-y", part});
    return args;
}

bool VideoPipe::start(const std::string& path, int width, int height, unsigned fps, int crf, std::string& error) {
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot make the video " + path + ": it is a folder";
        return false;
    }
    if (ending_of(path).empty()) {
        error = "cannot make the video " + path + ": its name needs an ending that names the format, like .mp4";
        return false;
    }
    const std::string folder = folder_of(path);
    if (access(folder.c_str(), W_OK) != 0) {
        error = "cannot make the video " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string program = find_on_path("ffmpeg");
    if (program.empty()) {
        error = "cannot make the video " + path + ": ffmpeg is not on the PATH (install ffmpeg)";
        return false;
    }
    path_ = path;
    part_ = video_part_path(path);
    frame_bytes_ = size_t(width) * size_t(height) * 4;
    messages_ = std::tmpfile();
    int pipe_ends[2];
    if (!messages_ || pipe2(pipe_ends, O_CLOEXEC) != 0) {
        error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        if (messages_) std::fclose(messages_);
        messages_ = nullptr;
        return false;
    }
    fcntl(fileno(messages_), F_SETFD, FD_CLOEXEC);
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default is kept when refused

    const std::vector<std::string> args = ffmpeg_arguments(part_, width, height, fps, crf);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(messages_), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_ends[0]);
    if (failed != 0) {
        pid_ = -1;
        close(pipe_ends[1]);
        std::fclose(messages_);
        messages_ = nullptr;
        error = "cannot start " + program + ": " + std::strerror(failed);
        return false;
    }
    input_ = pipe_ends[1];
    return true;
}

std::string VideoPipe::why_ffmpeg_stopped(int status) {
    std::string why = first_line(messages_);
    // The user knows the file by its final name.
    for (size_t at = why.find(part_); !part_.empty() && at != std::string::npos;
         at = why.find(part_, at + path_.size()))
        why.replace(at, part_.size(), path_);
    if (WIFSIGNALED(status))
        return "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status)) + (why.empty() ? "" : ": " + why);
    return "ffmpeg failed" + (why.empty() ? " with exit code " + std::to_string(WEXITSTATUS(status)) : ": " + why);
}

bool VideoPipe::write(const uint8_t* frame) {
    size_t done = 0;
    while (done < frame_bytes_) {
        const ssize_t n = ::write(input_, frame + done, frame_bytes_ - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno != EINTR) return false;  // EPIPE: ffmpeg has closed its input
    }
    return true;
}

void VideoPipe::stop_now() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

bool VideoPipe::finish(std::string& error) {
    if (pid_ < 0) {
        error = "ffmpeg is not running";
        return false;
    }
    close(input_);
    input_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) error = why_ffmpeg_stopped(status);
    if (ok && std::rename(part_.c_str(), path_.c_str()) != 0) {
        ok = false;
        error = "cannot rename " + part_ + " to " + path_ + ": " + std::strerror(errno);
    }
    abandon();
    return ok;
}

void VideoPipe::abandon() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (!part_.empty()) unlink(part_.c_str());
    part_.clear();
    if (messages_) std::fclose(messages_);
    messages_ = nullptr;
}
