// The processor's identity, from the instruction itself on every system.
#include <cpuid.h>

#include "platform/system_info.h"

namespace plat {

std::optional<CpuId> cpu_id() {
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return std::nullopt;
    CpuId id;
    char vendor[12];
    for (int i = 0; i < 4; ++i) {
        vendor[i] = static_cast<char>(b >> (8 * i));
        vendor[4 + i] = static_cast<char>(d >> (8 * i));
        vendor[8 + i] = static_cast<char>(c >> (8 * i));
    }
    id.vendor.assign(vendor, 12);
    if (!__get_cpuid(1, &a, &b, &c, &d)) return std::nullopt;
    id.signature = a;
    return id;
}

}  // namespace plat
