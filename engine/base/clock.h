// The engine's clock: the millisecond tick count, which wraps at 32 bits, and
// distances between ticks that stay right across the wrap. Thread-safe.
#pragma once

#include <cstdint>

namespace pm {

uint32_t tick_count();
uint32_t tick_seconds();
void sleep_seconds(uint32_t n);
// |a - b| of the two values as they stand.
uint32_t tick_distance(uint32_t a, uint32_t b);
// True when now is at least n ticks away from start, read across a wrap.
bool tick_elapsed(uint32_t now, uint32_t start, uint32_t n);

}  // namespace pm
