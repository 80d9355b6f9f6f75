// Thread support: threads started with a handshake (the creator returns only
// once the new thread runs), the process-wide running flag, and the count of
// running threads. Thread-safe.
#pragma once

#include <atomic>

namespace pm {

// Set up once; later calls do nothing. 0 (the failure text is
// "failed to init vars").
int thread_support_init();

// Starts fn(arg) on a new detached thread and returns once its body has
// called thread_started (or has returned without calling it).
void thread_start(void (*fn)(void* arg), void* arg);
// The first act of every thread body started through thread_start.
void thread_started();

// Worker loops, the backup run and receive loops end when this is 0.
extern std::atomic<int> g_running;
int running_thread_count();

// Workers of a pipeline (storing, restoring): one per core, at least two so
// that reading overlaps hashing even on one core, at most eight.
unsigned worker_threads();
// Workers of a pipeline that waits for the device as long as it computes
// (large objects go to and come from it around the file cache): twice as
// many, so the cores stay busy while half of them wait.
unsigned io_worker_threads();

}  // namespace pm
