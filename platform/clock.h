// Monotonic millisecond tick count that wraps at 32 bits, as the engine's
// schedules and time-outs expect. Thread-safe.
#pragma once

#include <cstdint>

namespace plat {

uint32_t tick_count();
void sleep_ms(uint32_t ms);
uint64_t current_thread_id();

}  // namespace plat
