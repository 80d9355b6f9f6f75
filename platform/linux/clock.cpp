/*
 * Supplies a wrapping millisecond counter, a sleep and the kernel's thread id from Linux system
 * calls.
 */
#include "platform/clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

uint32_t tick_count() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    return static_cast<uint32_t>(ms);  // wraps like the Windows tick count
}

void sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // A signal ends nanosleep early with the time left written to ts, so the loop sleeps just the
    // remainder.
    while (nanosleep(&ts, &ts) == -1) {
    }
}

uint64_t current_thread_id() {
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

}  // namespace plat
