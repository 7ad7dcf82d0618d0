// The picture writers: a ring of frame slots, queues of PNG and video work,
// and the threads that take it.
//
// A slot holds one picture (its rows packed, 4 bytes a pixel) and the number
// of writers still to read it; it goes back to the free list when that falls
// to 0.  The frame cycle's thread fills a free slot and queues it for the PNG
// encoders and the video writer; the encoders take any queued slot, since a
// PNG's name says where it belongs, while the one video thread takes slots in
// the order they came, which is the order of the frames.  Only the frame
// cycle's thread calls the public operations.
#include "programs/recorder/writers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "programs/recorder/png.h"
#include "programs/recorder/video.h"

namespace {

constexpr size_t memory_for_slots = size_t(256) << 20;  // bytes of pictures in flight, at most

struct Slot {
    std::vector<uint8_t> pixels;
    uint64_t seq = 0;
    int readers = 0;  // writers that have not finished with it
};

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int png_encoders_for(int flight_threads) {
    const int cores = flight_threads > 0 ? flight_threads : usable_cores();
    return std::clamp(cores / 2, 1, 8);
}

struct PictureWriters::State {
    PictureSettings settings;
    size_t frame_bytes = 0;
    std::vector<Slot> slots;

    mutable std::mutex lock;
    std::condition_variable work;  // a slot queued, or the end
    std::condition_variable room;  // a slot freed, or a failure
    std::vector<size_t> free_slots;
    std::deque<size_t> png_queue, video_queue;
    bool ending = false;
    uint64_t written = 0;
    std::string failure;
    bool video_failed = false;  // the failure is the video's

    VideoPipe video;
    std::vector<std::thread> threads;
    bool started = false;

    void fail(std::string why, bool of_video) {
        if (failure.empty()) {
            failure = std::move(why);
            video_failed = of_video;
        }
        room.notify_all();
    }

    void release(size_t slot) {
        if (--slots[slot].readers == 0) {
            free_slots.push_back(slot);
            ++written;
            room.notify_one();
        }
    }

    // One writer thread: takes slots from `queue` until the end.
    void serve(std::deque<size_t>& queue, bool is_video) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            work.wait(held, [&] { return !queue.empty() || ending; });
            if (queue.empty()) return;
            const size_t slot = queue.front();
            queue.pop_front();
            const bool skip = !failure.empty();
            held.unlock();
            std::string why;
            bool ok = true;
            if (!skip) {
                const Slot& s = slots[slot];
                ok = is_video ? video.write(s.pixels.data())
                              : write_picture_png(frame_png_path(settings.png_dir, s.seq), s.pixels.data(),
                                                  settings.width * 4, settings.width, settings.height, why,
                                                  settings.old_pngs);
            }
            held.lock();
            if (!ok) fail(is_video ? "ffmpeg stopped taking frames" : why, is_video);
            release(slot);
        }
    }

    void stop_threads() {
        {
            std::lock_guard<std::mutex> held(lock);
            ending = true;
        }
        work.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
};

PictureWriters::PictureWriters() : state_(new State) {}

PictureWriters::~PictureWriters() { abandon(); }

bool PictureWriters::start(const PictureSettings& settings, std::string& error) {
    State& s = *state_;
    s.settings = settings;
    s.settings.encoders = std::max(1, settings.encoders);
    s.frame_bytes = size_t(settings.width) * size_t(settings.height) * 4;
    const bool png = !settings.png_dir.empty(), video = !settings.video.empty();
    if (!png && !video) return true;
    if (video && !s.video.start(settings.video, settings.width, settings.height, settings.fps, settings.crf, error)) return false;

    // Enough slots to keep every writer busy while the next frame is built,
    // and never more than the memory allowed for them.
    const size_t wanted = size_t(png ? 2 * s.settings.encoders : 0) + (video ? 3 : 0) + 1;
    const size_t affordable = std::max<size_t>(2, memory_for_slots / s.frame_bytes);
    const size_t count = std::min(wanted, affordable);
    try {
        s.slots.resize(count);
        for (size_t i = 0; i < s.slots.size(); ++i) {
            s.slots[i].pixels.resize(s.frame_bytes);
            s.free_slots.push_back(s.slots.size() - 1 - i);
        }
    } catch (const std::bad_alloc&) {
        std::vector<Slot>().swap(s.slots);
        s.free_slots.clear();
        if (video) s.video.abandon();
        error = "not enough memory for " + std::to_string(count) + " pictures of " + std::to_string(settings.width) +
                " x " + std::to_string(settings.height) + " on their way to the writers (" +
                std::to_string((count * s.frame_bytes) >> 20) + " MiB)";
        return false;
    }

    // The writers take no signals: those go to the frame cycle's thread, and
    // a write into a pipe that ffmpeg has closed gives EPIPE, not SIGPIPE.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    if (png)
        for (int i = 0; i < s.settings.encoders; ++i)
            s.threads.emplace_back([&s] { s.serve(s.png_queue, false); });
    if (video) s.threads.emplace_back([&s] { s.serve(s.video_queue, true); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    s.started = true;
    return true;
}

bool PictureWriters::put(uint64_t seq, const uint8_t* pixels, int32_t pitch, int width, int height) {
    State& s = *state_;
    if (!s.started) return true;
    size_t slot = 0;
    {
        std::unique_lock<std::mutex> held(s.lock);
        if (width != s.settings.width || height != s.settings.height)
            s.fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " where " +
                       std::to_string(s.settings.width) + " x " + std::to_string(s.settings.height) +
                       " were expected",
                   false);
        s.room.wait(held, [&] { return !s.free_slots.empty() || !s.failure.empty(); });
        if (!s.failure.empty()) return false;
        slot = s.free_slots.back();
        s.free_slots.pop_back();
    }
    Slot& target = s.slots[slot];
    const size_t row_bytes = size_t(s.settings.width) * 4;
    for (int y = 0; y < s.settings.height; ++y)
        std::memcpy(target.pixels.data() + size_t(y) * row_bytes, pixels + intptr_t(y) * pitch, row_bytes);
    target.seq = seq;
    {
        std::lock_guard<std::mutex> held(s.lock);
        target.readers = 0;
        if (!s.settings.png_dir.empty()) {
            s.png_queue.push_back(slot);
            ++target.readers;
        }
        if (!s.settings.video.empty()) {
            s.video_queue.push_back(slot);
            ++target.readers;
        }
    }
    s.work.notify_all();
    return true;
}

uint64_t PictureWriters::written() const {
    std::lock_guard<std::mutex> held(state_->lock);
    return state_->written;
}

bool PictureWriters::failed() const {
    std::lock_guard<std::mutex> held(state_->lock);
    return !state_->failure.empty();
}

bool PictureWriters::finish(std::string& error) {
    State& s = *state_;
    if (!s.started) return true;
    s.stop_threads();
    s.started = false;
    if (s.settings.video.empty()) {
        error = s.failure;
        return s.failure.empty();
    }
    // The video keeps the frames it took, also after a PNG file failed;
    // when it is what failed, ffmpeg's end says why.
    std::string why;
    const bool video_ok = s.video.finish(why);
    s.video.abandon();
    // ffmpeg's own words say best why it stopped taking frames.
    if (!video_ok && (s.failure.empty() || s.video_failed)) {
        s.failure = why;
        s.video_failed = true;
    }
    error = s.failure;
    return s.failure.empty();
}

void PictureWriters::abandon() {
    State& s = *state_;
    if (s.started) {
        {
            std::lock_guard<std::mutex> held(s.lock);
            s.png_queue.clear();  // frames not yet begun are dropped
            s.video_queue.clear();
        }
        s.video.stop_now();  // frees the video thread, were it blocked in a write
        s.stop_threads();
        s.started = false;
    }
    s.video.abandon();
}
