// When the system refuses worker threads, the fast builders go on with the
// threads there are, down to the builder's own thread alone, and leave the
// buffers the scalar builders leave; no exception leaves the builders.  The
// pool's threads live as long as the process, so the steps run in order in
// one test: no worker at all, one, then a few.  And workers that have built
// a light frame take no CPU time through the frame timer's pause.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/fast/pool.h"
#include "imaging/frame_builder.h"
#include "imaging/frame_kernels.h"
#include "imaging/view_state.h"

namespace {

constexpr std::size_t values = 320 * 240;

// Julia mode at a view near the boundary, with the marker on: both images in
// one hand-out of rows and the marker drawn after them.
void set_view() {
    restore_start_values_for_testing();
    reset_view();
    view.current_view = {-0.7430f, -0.7442f, 0.1322f, 0.1313f};
    view.pixel_dx = (double(view.current_view.x_max) - double(view.current_view.x_min)) / view.image_width;
    view.pixel_dy = (double(view.current_view.y_max) - double(view.current_view.y_min)) / view.image_height;
    view.julia_mode = 1;
    view.show_target_marker = 1;
}

// The four buffers after one frame sequence's builds.
std::vector<int16_t> frames_built_by(FrameKernel kernel, int threads) {
    set_view();
    for (int16_t* buffer : {view.frame_counts, view.julia_counts, view.frame_rgb, view.julia_rgb}) {
        std::memset(buffer, 0x5a, (buffer == view.frame_rgb || buffer == view.julia_rgb ? 3 : 1) * values * 2);
    }
    select_frame_kernel(kernel, threads);
    build_frames();
    select_frame_kernel(FrameKernel::fast, 0);
    std::vector<int16_t> all;
    for (const int16_t* buffer : {view.frame_counts, view.julia_counts}) all.insert(all.end(), buffer, buffer + values);
    for (const int16_t* buffer : {view.frame_rgb, view.julia_rgb}) all.insert(all.end(), buffer, buffer + 3 * values);
    return all;
}

struct Step {
    int refuse;   // creations to refuse from this step on; -1 leaves the count as it is
    int threads;  // the selection: the builder's thread and threads - 1 workers
    int workers;  // the workers there are after the step
};

TEST(WorkerThreads, RefusedCreationsLeaveTheScalarBuffers) {
    ASSERT_EQ(worker_threads_made(), 0) << "the pool has threads from an earlier test of this process";
    const std::vector<int16_t> scalar = frames_built_by(FrameKernel::scalar, 1);
    const Step steps[] = {
        {1000, 7, 0},  // none at all: the builder's thread alone
        {0, 2, 1},     // one is made
        {1000, 7, 1},  // no more
        {2, 4, 1},     // refused twice: one try a frame sequence,
        {-1, 4, 1},
        {-1, 4, 3},  // and the third gets them
        {1000, 7, 3},
    };
    int n = 0;
    for (const Step& s : steps) {
        if (s.refuse >= 0) fail_worker_creation_for_testing(s.refuse);
        const std::string label = "step " + std::to_string(n++) + ", " + std::to_string(s.threads) + " threads";
        EXPECT_TRUE(frames_built_by(FrameKernel::fast, s.threads) == scalar) << label;
        EXPECT_EQ(worker_threads_made(), s.workers) << label;
    }
    fail_worker_creation_for_testing(0);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A small picture of the home view is light, even in a sanitized build: its
// rows take every thread far less than a millisecond.  Watching for the next
// frame around the moment it is due would cost each worker a few
// milliseconds of a core per pause.
TEST(WorkerThreads, SleepThroughThePauseAfterALightFrame) {
    restore_start_values_for_testing();
    reset_view();
    view.image_width = 80;
    view.image_height = 60;
    select_frame_kernel(FrameKernel::fast, 8);  // seven workers, however many cores
    expect_frame_pause(120);
    double in_pauses = 0;
    for (int frame = 0; frame < 4; ++frame) {
        build_frames();
        const double before = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(140));
        in_pauses += cpu_seconds() - before;
    }
    expect_frame_pause(0);
    select_frame_kernel(FrameKernel::fast, 0);
    EXPECT_LT(in_pauses, 0.015) << "the workers took " << in_pauses * 1e3 << " ms of CPU time in 4 pauses";
}

}  // namespace
