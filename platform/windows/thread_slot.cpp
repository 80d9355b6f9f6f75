#include "platform/thread_slot.h"

#include <windows.h>

#include <cstdlib>

namespace plat {

// Fiber-local storage: unlike thread-local storage its slots take a
// callback, which the system runs with each ending thread's value.
ThreadSlot::ThreadSlot(Destructor destructor) {
    DWORD key = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destructor));
    // Without a slot the process cannot keep per-thread state at all.
    if (key == FLS_OUT_OF_INDEXES) std::abort();
    key_ = key;
}

void* ThreadSlot::get() const {
    return FlsGetValue(static_cast<DWORD>(key_));
}

void ThreadSlot::set(void* value) {
    FlsSetValue(static_cast<DWORD>(key_), value);
}

}  // namespace plat
