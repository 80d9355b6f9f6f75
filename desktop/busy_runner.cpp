#include "desktop/busy_runner.h"

#include <deque>
#include <functional>
#include <thread>

#include "platform/mutex.h"
#include "platform/ui.h"

namespace {

// One thread for every exchange of the process: the status poll alone asks
// once a second, and a thread started for each request costs more than the
// request itself. Started at the first request; ended with the process.
class t_requestWorker {
  public:
    ~t_requestWorker() {
        if (!thread_.joinable()) return;
        {
            plat::MutexLock g(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> job) {
        {
            plat::MutexLock g(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
        if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    }

  private:
    void serve() {
        plat::MutexLock g(lock_);
        for (;;) {
            while (jobs_.empty() && !stopping_) wake_.wait(g);
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            g.unlock();
            job();
            g.lock();
        }
    }

    plat::Mutex lock_;
    plat::CondVar wake_;
    std::deque<std::function<void()>> jobs_ GUARDED_BY(lock_);
    bool stopping_ GUARDED_BY(lock_) = false;
    std::thread thread_;  // the UI thread's alone
};

t_requestWorker& worker() {
    static t_requestWorker w;
    return w;
}

}  // namespace

t_requestRunner busyRunner() {
    return [](const std::function<void()>& exchange) {
        plat::ui::run_while_busy(exchange,
                                 [](std::function<void()> job) { worker().post(std::move(job)); });
    };
}

void installBusyRunner() {
    setRequestRunner(busyRunner());
}
