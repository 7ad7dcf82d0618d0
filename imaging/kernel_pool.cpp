// The worker threads of the fast pixel loops (see kernel_pool.h).
//
// Tasks are handed out through one 64-bit atomic: the job's number in the
// high half, the next row and the job's row count in the low half.  A thread
// takes a row by a compare-and-swap that also checks the job number, so a
// worker that wakes up after its job has ended can never take a row of the
// next one.  Whoever holds a row of the current job knows that the job's
// inputs stay put until that row is done, since the calling thread changes
// them only between jobs.
#include "imaging/kernel_pool.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

struct Job {
    RowTask task;
    const void* context;
};

// Made once and never destroyed: the workers wait on it until the process
// ends, so no destructor may run under them.
struct Pool {
    std::mutex lock;
    std::condition_variable wake;
    uint32_t job_number = 0;  // under lock; the workers wait for it to change
    int workers = 0;          // threads made so far; calling thread only
    Job job{};                // written between jobs only
    std::atomic<int> helpers{0};  // workers 0 .. helpers - 1 join the current job
    std::atomic<uint64_t> next{0};
    std::atomic<int> rows_done{0};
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

void worker_main(Pool& p, int index) {
    uint32_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.wake.wait(hold, [&] { return p.job_number != seen; });
            seen = p.job_number;
        }
        if (index < p.helpers.load(std::memory_order_relaxed)) take_rows(p, seen);
    }
}

}  // namespace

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
    uint32_t number;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        number = ++p.job_number;
        p.next.store(pack(number, 0, uint32_t(rows)), std::memory_order_release);
    }
    p.wake.notify_all();
    take_rows(p, number);
    while (p.rows_done.load(std::memory_order_acquire) != rows) std::this_thread::yield();
}
