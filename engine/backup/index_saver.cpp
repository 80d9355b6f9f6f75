/*
 * Runs save_index on its own thread: request only raises a flag, and run clears it before each
 * save, so requests made meanwhile lead to one more save.
 */
#include "engine/backup/index_saver.h"

#include "engine/backup/index.h"

namespace pm {

IndexSaver::IndexSaver(repository& repo) : repo_(repo), thread_([this] { run(); }) {}

IndexSaver::~IndexSaver() {
    {
        plat::MutexLock g(lock_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void IndexSaver::request() {
    {
        plat::MutexLock g(lock_);
        wanted_ = true;
    }
    cv_.notify_all();
}

void IndexSaver::run() {
    plat::MutexLock g(lock_);
    for (;;) {
        while (!wanted_ && !stopping_) cv_.wait(g);
        if (stopping_) return;
        wanted_ = false;
        auto started = std::chrono::steady_clock::now();
        // The lock is dropped so that request never waits for a save.
        g.unlock();
        save_index(repo_);  // reports its own failure; the next save tries again
        g.lock();
        // Requests also wake this wait, so it loops until kGap has passed since the save began.
        while (!stopping_ && cv_.wait_until(g, started + kGap)) {
        }
    }
}

}  // namespace pm
