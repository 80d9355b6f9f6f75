#include "platform/thread_slot.h"

#include <pthread.h>

#include <cstdlib>

namespace plat {

ThreadSlot::ThreadSlot(Destructor destructor) {
    pthread_key_t key;
    // Without a key the process cannot keep per-thread state at all.
    if (pthread_key_create(&key, destructor) != 0) std::abort();
    key_ = key;
}

void* ThreadSlot::get() const {
    return pthread_getspecific(static_cast<pthread_key_t>(key_));
}

void ThreadSlot::set(void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace plat
