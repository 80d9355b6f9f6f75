/*
 * Passes on the platform's millisecond tick and measures distances between ticks.
 */
#include "engine/base/clock.h"

#include "platform/clock.h"

namespace pm {

uint32_t tick_count() {
    return plat::tick_count();
}
uint32_t tick_seconds() {
    return plat::tick_count() / 1000;
}
void sleep_seconds(uint32_t n) {
    plat::sleep_ms(n * 1000);
}

uint32_t tick_distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The signed difference picks the shorter way round, so ticks more than 2^31 apart read as nearer.
bool tick_elapsed(uint32_t now, uint32_t start, uint32_t n) {
    auto d = static_cast<int32_t>(now - start);
    uint32_t distance = d >= 0 ? now - start : start - now;
    return distance >= n;
}

}  // namespace pm
