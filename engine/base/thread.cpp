#include "engine/base/thread.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/mutex.h"

namespace pm {

std::atomic<int> g_running{1};

namespace {

std::atomic<int> g_threads{0};

// Each start has its own handshake record, so a thread that ends can never
// wake the creator of another one that has not signalled yet.
// A lock and a condition rather than std::binary_semaphore: the Windows
// cross compiler's library lost its wake-ups, and the creator waited for
// ever.
struct StartRecord {
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    plat::Mutex lock;
    plat::CondVar started;
    bool signalled GUARDED_BY(lock) = false;

    void wait() {
        plat::MutexLock g(lock);
        while (!signalled) started.wait(g);
    }
};

thread_local StartRecord* t_start = nullptr;

void signal_start(StartRecord* r) {
    if (!r) return;
    plat::MutexLock g(r->lock);
    if (r->signalled) return;
    r->signalled = true;
    r->started.notify_all();
}

}  // namespace

int thread_support_init() {
    return 0;
}

void thread_start(void (*fn)(void* arg), void* arg) {
    // Shared, so the new thread may still be inside release() when the
    // creator wakes and returns.
    auto record = std::make_shared<StartRecord>();
    record->fn = fn;
    record->arg = arg;
    std::thread([keep = record] {
        StartRecord* r = keep.get();
        // Every thread gets its own pseudo-random sequence.
        std::srand(static_cast<unsigned>(plat::current_thread_id() + plat::tick_count()));
        g_threads.fetch_add(1);
        t_start = r;
        void (*body)(void*) = r->fn;
        void* a = r->arg;
        body(a);
        // A body that never called thread_started still lets its creator go.
        signal_start(t_start);
        g_threads.fetch_sub(1);
    }).detach();
    record->wait();
}

void thread_started() {
    signal_start(t_start);
    t_start = nullptr;  // signalled once only
}

int running_thread_count() {
    return g_threads.load();
}

unsigned worker_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

unsigned io_worker_threads() {
    return 2 * worker_threads();
}

}  // namespace pm
