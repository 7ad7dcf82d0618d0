// The worker threads of the fast pixel loops.  Internal to imaging/: used by
// kernel_rows.cpp only.
//
// The threads are made when a frame first asks for more of them than exist,
// and then live until the process ends, asleep between frames.  A frame is a
// numbered job of `rows` tasks.  The calling thread publishes it, wakes the
// workers and takes tasks itself; each worker takes tasks, one at a time,
// for as long as the job has any left.  The call returns when every task is
// done, not when every worker has looked in: a worker that the system runs
// late, after the frame, finds nothing left and goes back to sleep, so a
// busy machine slows a frame down to the calling thread's own pace and no
// further.
#pragma once

// Runs task(context, row) for row = 0 .. rows - 1, on the calling thread and
// on up to helpers worker threads; returns once all have finished.  Each
// task may write only what belongs to its row.  Called from one thread only.
using RowTask = void (*)(const void* context, int row);
void run_rows(RowTask task, const void* context, int rows, int helpers);

// The pause the caller leaves between bursts of jobs (a frame sequence's
// builds), or 0 when it cannot tell.  With a pause known, a worker that has
// gone to sleep after a burst wakes a little before the next one is due and
// watches for it, so that the first frame after the pause does not wait for
// sleeping threads to be woken.
void set_row_job_pause(int milliseconds);

// The cores this process may run on: at least 1.
int usable_core_count();
