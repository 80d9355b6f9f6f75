// Saves a device's index on a thread of its own while the store step goes
// on: the step asks for a save every few entries as before, but no longer
// waits for the device flush and the index file's own flush. Requests made
// while a save runs, or within a second of the last one, are served by one
// save of the index as it then is, so a run of small files does not spend
// its time writing the whole index again and again.
//
// The step saves the index itself when it ends: a request still waiting
// when the saver goes is dropped.
#pragma once

#include <chrono>
#include <thread>

#include "platform/mutex.h"

namespace pm {

struct repository;

class IndexSaver {
  public:
    explicit IndexSaver(repository& repo);
    ~IndexSaver();  // waits for a save under way
    IndexSaver(const IndexSaver&) = delete;
    IndexSaver& operator=(const IndexSaver&) = delete;

    void request();

  private:
    void run();

    static constexpr std::chrono::milliseconds kGap{1000};
    repository& repo_;
    plat::Mutex lock_;
    plat::CondVar cv_;
    bool wanted_ GUARDED_BY(lock_) = false;
    bool stopping_ GUARDED_BY(lock_) = false;
    std::thread thread_;
};

}  // namespace pm
