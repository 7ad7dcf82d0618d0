// The worker threads of the fast pixel loops (see pool.h).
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
// up neither the others nor the next frame.  Watching costs a core per
// watcher, so a worker watches only where it pays:
//
// - for the next job of a burst: jobs that come right after one another
//   (within watch_time) make a burst, and after a job a worker watches for
//   a moment only when the bursts so far say that another job follows;
// - for the next burst: when the pause between bursts is known (the frame
//   timer's 120 ms) and the last burst was heavy, so that every thread spent
//   more than about the time a sleeping thread takes to get going again on
//   its rows, a worker sleeps only until shortly before the next burst is
//   due and watches from there.  After a light burst the frame is short
//   whoever takes part, and the workers sleep until the next job wakes them.
//
// Nor does a light frame wake every worker: each sleeps on a bit of its own
// in the futex's wake mask, and the first job of a burst after a light one
// wakes only as many as the last burst's rows are worth.
//
// The futex and the core count are the system's (pool_wait.h): Linux's on
// the desktop, the WebAssembly memory's wait and notify in the web page's
// threaded build, whose threads are the browser's workers.
//
// [SECTION] the pool: the job word, the pool record, take_rows
// [SECTION] waiting: the watch and sleep times, futex_wait, watch, wait_for_job, the workers
// [SECTION] bursts: start_burst_job: how many workers a job wakes
// [SECTION] hand-out: run_rows and the settings the tests and the frame cycle make
#include "imaging/fast/pool.h"

#include "imaging/fast/pool_wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

namespace {

// --- [SECTION] the pool --------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Job {
    RowTask task;
    const void* context;
};

// Made once and never destroyed: the workers wait on it until the process
// ends, so no destructor may run under them.
struct Pool {
    std::atomic<uint32_t> job_number{0};  // the workers wait for it to change
    Job job{};                            // written between jobs only
    std::atomic<int> helpers{0};          // workers 0 .. helpers - 1 join the current job
    std::atomic<int> threads{1};          // the threads the current job could have had
    std::atomic<uint64_t> next{0};
    std::atomic<int> rows_done{0};
    std::atomic<int64_t> work_ns{0};           // time spent in the rows of the current burst
    std::atomic<bool> more_may_follow{false};  // another job of the burst may come at once
    std::atomic<int64_t> pause_ns{0};          // the expected pause between bursts, 0 unknown

    // The calling thread's own.
    int workers = 0;  // threads made so far
    int jobs_in_burst = 0;
    int jobs_in_last_burst = 0;
    Clock::time_point last_job_end{};
    int creations_to_refuse = 0;  // for the tests
};

Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

constexpr uint64_t pack(uint32_t job, uint32_t row, uint32_t rows) {
    return uint64_t(job) << 32 | uint64_t(row) << 16 | rows;
}

// Takes rows of job `number` until none is left.  The time of each row is
// added to work_ns before the row counts as done, so the calling thread sees
// the whole job's time once it sees every row done.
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
        const Clock::time_point start = Clock::now();
        p.job.task(p.job.context, int(row));
        p.work_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(),
                            std::memory_order_relaxed);
        p.rows_done.fetch_add(1, std::memory_order_release);
    }
}

// --- [SECTION] waiting ---------------------------------------------------------

// Jobs closer together than this make a burst, and a worker watches this
// long for the next job of one.
constexpr auto watch_time = std::chrono::microseconds(100);
// A burst is heavy when its rows kept every thread busy for this long on
// average: about what a sleeping thread may take to get going again.
constexpr auto heavy_work_per_thread = std::chrono::milliseconds(1);
// What waking a sleeping worker costs, in its own time and in the time it
// takes to get going.
constexpr auto wake_worth = std::chrono::microseconds(500);
// Around the moment the next burst is due: wake this much before it, and
// watch until this much after it before sleeping for good.
constexpr auto wake_lead = std::chrono::milliseconds(2);
constexpr auto watch_tail = std::chrono::milliseconds(4);

// Sleeps while job_number holds `seen`, until woken or `until` passes (none
// when `until` is the clock's zero).
void futex_wait(Pool& p, uint32_t seen, int index, Clock::time_point until) {
    wait_while_unchanged(p.job_number, seen, index, until);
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

// Whether the burst so far kept its threads busy for long.  Read by a worker
// that found no row left: only rows still in flight are missing from it.  If
// the next job has begun meanwhile the answer does not matter, since the
// waits below then return at once.
bool burst_was_heavy(const Pool& p) {
    const int64_t threads = p.threads.load(std::memory_order_relaxed);
    const int64_t per_thread = std::chrono::nanoseconds(heavy_work_per_thread).count();
    return p.work_ns.load(std::memory_order_relaxed) >= threads * per_thread;
}

// Waits for a job after `seen`: a short watch when another job of the burst
// may follow, then, after a heavy burst with the pause between bursts known,
// a sleep until just before the next burst is due and a watch around it,
// then sleep until woken.
uint32_t wait_for_job(Pool& p, uint32_t seen, int index) {
    const Clock::time_point burst_end = Clock::now();
    const bool heavy = burst_was_heavy(p);
    uint32_t now = p.job_number.load(std::memory_order_acquire);
    if (p.more_may_follow.load(std::memory_order_relaxed)) now = watch(p, seen, burst_end + watch_time);
    const int64_t pause = p.pause_ns.load(std::memory_order_relaxed);
    if (now == seen && pause > 0 && heavy) {
        const Clock::time_point due = burst_end + std::chrono::nanoseconds(pause);
        while (now == seen && Clock::now() < due - wake_lead) {
            futex_wait(p, seen, index, due - wake_lead);
            now = p.job_number.load(std::memory_order_acquire);
        }
        if (now == seen) now = watch(p, seen, due + watch_tail);
    }
    while (now == seen) {
        futex_wait(p, seen, index, Clock::time_point{});
        now = p.job_number.load(std::memory_order_acquire);
    }
    return now;
}

void worker_main(Pool& p, int index) {
    uint32_t seen = 0;
    for (;;) {
        seen = wait_for_job(p, seen, index);
        if (index < p.helpers.load(std::memory_order_relaxed)) take_rows(p, seen);
    }
}

// One more worker; false, and nothing changed, when the system refuses the
// thread (std::thread throws std::system_error then).
bool make_worker(Pool& p) {
    try {
        if (p.creations_to_refuse > 0) {
            --p.creations_to_refuse;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread creation refused by the test hook");
        }
        std::thread(worker_main, std::ref(p), p.workers).detach();
    } catch (const std::exception&) {
        return false;
    }
    ++p.workers;
    return true;
}

// --- [SECTION] bursts ----------------------------------------------------------

// Counts the job that is about to start into its burst, tells the workers
// whether another job may follow it at once (when this burst has not yet
// had as many jobs as the last one, or already has more), and returns how
// many of the `helpers` workers the job is to wake.  Within a burst, all:
// they may well be watching.  A burst after a light one wakes only as many
// as the last burst's work is worth, one for every wake_worth of it, since
// waking a sleeping worker costs about that much.  After a heavy burst that
// is every worker.
int start_burst_job(Pool& p, Clock::time_point now, int helpers) {
    int woken = helpers;
    if (p.jobs_in_burst > 0 && now - p.last_job_end < watch_time) {
        ++p.jobs_in_burst;
    } else {
        if (p.jobs_in_burst > 0) {
            const int64_t worth = p.work_ns.load(std::memory_order_relaxed) /
                                  std::chrono::nanoseconds(wake_worth).count();
            woken = int(std::min<int64_t>(helpers, worth));
        }
        p.jobs_in_last_burst = p.jobs_in_burst;
        p.jobs_in_burst = 1;
        p.work_ns.store(0, std::memory_order_relaxed);
    }
    p.more_may_follow.store(p.jobs_in_burst != p.jobs_in_last_burst, std::memory_order_relaxed);
    return woken;
}

}  // namespace

// --- [SECTION] hand-out --------------------------------------------------------

void set_row_job_pause(int milliseconds) {
    pool().pause_ns.store(milliseconds > 0 ? int64_t(milliseconds) * 1000000 : 0, std::memory_order_relaxed);
}

void fail_worker_creation_for_testing(int count) { pool().creations_to_refuse = std::max(count, 0); }

int worker_threads_made() { return pool().workers; }

void run_rows(RowTask task, const void* context, int rows, int helpers) {
    if (rows <= 0) return;
    if (helpers <= 0 || rows > 0xffff) {
        for (int row = 0; row < rows; ++row) task(context, row);
        return;
    }
    Pool& p = pool();
    while (p.workers < helpers && make_worker(p)) {
    }
    helpers = std::min(helpers, p.workers);
    const int woken = start_burst_job(p, Clock::now(), helpers);
    p.job = {task, context};
    p.rows_done.store(0, std::memory_order_relaxed);
    p.threads.store(helpers + 1, std::memory_order_relaxed);
    p.helpers.store(woken, std::memory_order_relaxed);
    const uint32_t number = p.job_number.load(std::memory_order_relaxed) + 1;
    p.next.store(pack(number, 0, uint32_t(rows)), std::memory_order_release);
    p.job_number.store(number, std::memory_order_release);
    if (woken > 0) wake_waiters(p.job_number, woken);
    take_rows(p, number);
    while (p.rows_done.load(std::memory_order_acquire) != rows) std::this_thread::yield();
    p.last_job_end = Clock::now();
}
