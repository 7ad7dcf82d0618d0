// The worker threads of the fast pixel loops (see kernel_pool.h).
//
// Tasks are handed out through one 64-bit atomic: the job's number in the
// high half, the next row and the job's row count in the low half.  A thread
// takes a row by a compare-and-swap that also checks the job number, so a
// worker that wakes up after its job has ended can never take a row of the
// next one.  Whoever holds a row of the current job knows that the job's
// inputs stay put until that row is done, since the calling thread changes
// them only between jobs.
//
// Workers sleep on a futex over the job number, so waking them takes one
// system call and no lock: a worker that the system leaves waiting can hold
// up neither the others nor the next frame.  After a job a worker watches
// for the next one for a little while before it sleeps, since in Julia mode
// the Julia image follows the Mandelbrot image at once.  When the pause
// between frames is known (the frame timer's 120 ms), it sleeps only until
// shortly before the next frame is due and watches from there: a sleeping
// thread takes about a millisecond to get going again.
#include "imaging/kernel_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <thread>

namespace {

struct Job {
    RowTask task;
    const void* context;
};

// Made once and never destroyed: the workers wait on it until the process
// ends, so no destructor may run under them.
struct Pool {
    std::atomic<uint32_t> job_number{0};  // the workers wait for it to change
    int workers = 0;                      // threads made so far; calling thread only
    Job job{};                // written between jobs only
    std::atomic<int> helpers{0};  // workers 0 .. helpers - 1 join the current job
    std::atomic<uint64_t> next{0};
    std::atomic<int> rows_done{0};
    std::atomic<int64_t> pause_ns{0};  // the expected pause between bursts, 0 unknown
};

Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

constexpr uint64_t pack(uint32_t job, uint32_t row, uint32_t rows) {
    return uint64_t(job) << 32 | uint64_t(row) << 16 | rows;
}

// Takes rows of job `number` until none is left.
void take_rows(Pool& p, uint32_t number) {
    uint64_t seen = p.next.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t job = uint32_t(seen >> 32);
        const uint32_t row = uint32_t(seen >> 16) & 0xffff;
        const uint32_t rows = uint32_t(seen) & 0xffff;
        if (job != number || row >= rows) return;
        if (!p.next.compare_exchange_weak(seen, pack(job, row + 1, rows), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            continue;
        }
        p.job.task(p.job.context, int(row));
        p.rows_done.fetch_add(1, std::memory_order_release);
    }
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");

uint32_t* futex_word(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }

constexpr auto watch_time = std::chrono::microseconds(100);
// Around the moment the next burst is due: wake this much before it, and
// watch until this much after it before sleeping for good.
constexpr auto wake_lead = std::chrono::milliseconds(2);
constexpr auto watch_tail = std::chrono::milliseconds(4);

using Clock = std::chrono::steady_clock;

void futex_wait(Pool& p, uint32_t seen, Clock::duration limit) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
    syscall(SYS_futex, futex_word(p.job_number), FUTEX_WAIT_PRIVATE, seen, ns > 0 ? &timeout : nullptr, nullptr, 0);
}

// Watches job_number until it moves from `seen` or `until` passes.
uint32_t watch(Pool& p, uint32_t seen, Clock::time_point until) {
    uint32_t now = p.job_number.load(std::memory_order_acquire);
    while (now == seen && Clock::now() < until) {
        std::this_thread::yield();
        now = p.job_number.load(std::memory_order_acquire);
    }
    return now;
}

// Waits for a job after `seen`: a short watch for the next build of the same
// burst, then, when the pause between bursts is known, a sleep until just
// before the next burst is due and a watch around it, then sleep until woken.
uint32_t wait_for_job(Pool& p, uint32_t seen) {
    const Clock::time_point burst_end = Clock::now();
    uint32_t now = watch(p, seen, burst_end + watch_time);
    const int64_t pause = p.pause_ns.load(std::memory_order_relaxed);
    if (now == seen && pause > 0) {
        const Clock::time_point due = burst_end + std::chrono::nanoseconds(pause);
        for (Clock::time_point t = Clock::now(); now == seen && t < due - wake_lead; t = Clock::now()) {
            futex_wait(p, seen, due - wake_lead - t);
            now = p.job_number.load(std::memory_order_acquire);
        }
        if (now == seen) now = watch(p, seen, due + watch_tail);
    }
    while (now == seen) {
        futex_wait(p, seen, Clock::duration::zero());
        now = p.job_number.load(std::memory_order_acquire);
    }
    return now;
}

void worker_main(Pool& p, int index) {
    uint32_t seen = 0;
    for (;;) {
        seen = wait_for_job(p, seen);
        if (index < p.helpers.load(std::memory_order_relaxed)) take_rows(p, seen);
    }
}

}  // namespace

void set_row_job_pause(int milliseconds) {
    pool().pause_ns.store(milliseconds > 0 ? int64_t(milliseconds) * 1000000 : 0, std::memory_order_relaxed);
}

int usable_core_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

void run_rows(RowTask task, const void* context, int rows, int helpers) {
    if (rows <= 0) return;
    if (helpers <= 0 || rows > 0xffff) {
        for (int row = 0; row < rows; ++row) task(context, row);
        return;
    }
    Pool& p = pool();
    while (p.workers < helpers) {
        std::thread(worker_main, std::ref(p), p.workers).detach();
        ++p.workers;
    }
    p.job = {task, context};
    p.rows_done.store(0, std::memory_order_relaxed);
    p.helpers.store(helpers, std::memory_order_relaxed);
    const uint32_t number = p.job_number.load(std::memory_order_relaxed) + 1;
    p.next.store(pack(number, 0, uint32_t(rows)), std::memory_order_release);
    p.job_number.store(number, std::memory_order_release);
    syscall(SYS_futex, futex_word(p.job_number), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    take_rows(p, number);
    while (p.rows_done.load(std::memory_order_acquire) != rows) std::this_thread::yield();
}
