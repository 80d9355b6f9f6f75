// Mutexes whose use the compiler checks (clang's thread-safety analysis, see
// thread_annotations.h): Mutex and RecursiveMutex, the scoped MutexLock, and
// CondVar, which waits with a MutexLock held. Waiting loops test their
// condition in the caller's own code, where the analysis sees the lock held
// (it does not follow a lock into a predicate lambda).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace plat {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

  private:
    friend class MutexLock;
    std::mutex m_;
};

// A mutex its holder may take again. The analysis sees only the outer hold:
// the inner ones happen in callbacks reached through function pointers.
class CAPABILITY("mutex") RecursiveMutex {
  public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

  private:
    std::recursive_mutex m_;
};

// Holds a Mutex for a scope. unlock() and lock() let a scope drop it around
// a slow call and take it again.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : lock_(m.m_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }

  private:
    friend class CondVar;
    std::unique_lock<std::mutex> lock_;
};

// Holds a RecursiveMutex for a scope.
class SCOPED_CAPABILITY RecursiveLock {
  public:
    explicit RecursiveLock(RecursiveMutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~RecursiveLock() RELEASE() { m_.unlock(); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

  private:
    RecursiveMutex& m_;
};

// A condition variable used with a held MutexLock: a wait drops the mutex
// while it sleeps and holds it again when it returns.
class CondVar {
  public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    void wait(MutexLock& held) { cv_.wait(held.lock_); }
    // False when the deadline passed first.
    bool wait_until(MutexLock& held, std::chrono::steady_clock::time_point deadline) {
        return cv_.wait_until(held.lock_, deadline) == std::cv_status::no_timeout;
    }
    void notify_one() noexcept { cv_.notify_one(); }
    void notify_all() noexcept { cv_.notify_all(); }

  private:
    std::condition_variable cv_;
};

}  // namespace plat
