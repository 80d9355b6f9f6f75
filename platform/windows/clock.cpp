#include "platform/clock.h"

#include <windows.h>

namespace plat {

uint32_t tick_count() {
    return GetTickCount();  // wraps after 49.7 days, as the engine expects
}

void sleep_ms(uint32_t ms) {
    Sleep(ms);
}

uint64_t current_thread_id() {
    return GetCurrentThreadId();
}

}  // namespace plat
