#include "engine/backup/index_saver.h"

#include "engine/backup/index.h"

namespace pm {

IndexSaver::IndexSaver(repository& repo) : repo_(repo), thread_([this] { run(); }) {}

IndexSaver::~IndexSaver() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void IndexSaver::request() {
    {
        std::lock_guard<std::mutex> g(lock_);
        wanted_ = true;
    }
    cv_.notify_all();
}

void IndexSaver::run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        cv_.wait(g, [&] { return wanted_ || stopping_; });
        if (stopping_) return;
        wanted_ = false;
        auto started = std::chrono::steady_clock::now();
        g.unlock();
        save_index(repo_);  // reports its own failure; the next save tries again
        g.lock();
        cv_.wait_until(g, started + kGap, [&] { return stopping_; });
    }
}

}  // namespace pm
