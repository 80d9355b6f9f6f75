// A value of each thread's own, handed to a destructor when its thread
// ends. For per-thread objects that own something (buffers, digest
// contexts): a C++ thread_local with a destructor is unsafe with the Windows
// cross compiler, whose run-time may free a thread's thread_local storage
// before it runs the destructors of the objects in it.
#pragma once

namespace plat {

class ThreadSlot {
  public:
    using Destructor = void (*)(void*);
    // destructor runs in each ending thread whose value is not null.
    explicit ThreadSlot(Destructor destructor);
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    // The slot itself is never given back: a thread may still end after
    // the static that held it is gone.
    ~ThreadSlot() = default;

    void* get() const;
    void set(void* value);

  private:
    unsigned long key_ = 0;
};

// One T per thread, made on first use and destroyed when its thread ends.
// Meant for statics: `static plat::PerThread<Buffer> buffers;`.
template <class T>
class PerThread {
  public:
    PerThread() : slot_([](void* p) { delete static_cast<T*>(p); }) {}
    T& get() {
        auto* p = static_cast<T*>(slot_.get());
        if (!p) {
            p = new T();
            slot_.set(p);
        }
        return *p;
    }

  private:
    ThreadSlot slot_;
};

}  // namespace plat
