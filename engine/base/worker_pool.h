// The worker threads of a pipeline (storing, restoring): as many as it asks
// for (one per core, or two where they wait for the device), each
// taking the oldest waiting task and handing it to the pipeline's handler.
// The handler runs outside the pool's lock and may post further tasks.
//
// Threads: post, wait_idle and the destructor on any thread; the handler on
// the pool's own.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/thread.h"
#include "platform/mutex.h"

namespace pm {

template <class Task>
class WorkerPool {
  public:
    // With a bound, post waits while that many tasks are waiting, so a
    // producer cannot run far ahead of the workers.
    explicit WorkerPool(std::function<void(Task&)> handler, size_t bound = 0,
                        unsigned threads = worker_threads())
        : handler_(std::move(handler)), bound_(bound) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    // Every task posted is handled before the threads end: owners that want
    // to drop work tell their handler to skip it.
    ~WorkerPool() {
        {
            plat::MutexLock g(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(Task task) {
        plat::MutexLock g(lock_);
        while (bound_ != 0 && waiting_.size() >= bound_) changed_.wait(g);
        waiting_.push_back(std::move(task));
        ready_.notify_one();
    }

    // Until no task waits or runs.
    void wait_idle() {
        plat::MutexLock g(lock_);
        while (!waiting_.empty() || running_ != 0) changed_.wait(g);
    }

  private:
    void work() {
        for (;;) {
            Task task;
            {
                plat::MutexLock g(lock_);
                while (waiting_.empty() && !stopping_) ready_.wait(g);
                if (waiting_.empty()) return;
                task = std::move(waiting_.front());
                waiting_.pop_front();
                ++running_;
            }
            changed_.notify_all();  // room for a bounded producer
            handler_(task);
            // What the task holds (a file being filled) is released before
            // an idle pool shows.
            task = Task{};
            {
                plat::MutexLock g(lock_);
                --running_;
            }
            changed_.notify_all();
        }
    }

    const std::function<void(Task&)> handler_;
    const size_t bound_;
    plat::Mutex lock_;
    plat::CondVar ready_;    // a task waits, or stopping_
    plat::CondVar changed_;  // a task began or ended
    std::deque<Task> waiting_ GUARDED_BY(lock_);
    size_t running_ GUARDED_BY(lock_) = 0;
    bool stopping_ GUARDED_BY(lock_) = false;
    std::vector<std::thread> threads_;
};

}  // namespace pm
