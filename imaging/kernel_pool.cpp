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
// the Julia image follows the Mandelbrot image at once.
#include "imaging/kernel_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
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

void worker_main(Pool& p, int index) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = p.job_number.load(std::memory_order_acquire);
        const auto watch_end = std::chrono::steady_clock::now() + watch_time;
        while (now == seen && std::chrono::steady_clock::now() < watch_end) {
            std::this_thread::yield();
            now = p.job_number.load(std::memory_order_acquire);
        }
        while (now == seen) {
            syscall(SYS_futex, futex_word(p.job_number), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
            now = p.job_number.load(std::memory_order_acquire);
        }
        seen = now;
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
    const uint32_t number = p.job_number.load(std::memory_order_relaxed) + 1;
    p.next.store(pack(number, 0, uint32_t(rows)), std::memory_order_release);
    p.job_number.store(number, std::memory_order_release);
    syscall(SYS_futex, futex_word(p.job_number), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    take_rows(p, number);
    while (p.rows_done.load(std::memory_order_acquire) != rows) std::this_thread::yield();
}
