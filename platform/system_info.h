// Facts about this host and user that tie a host id to them. Each gives
// nothing when it cannot be found out; callers then use their fallback text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// The account of the current user, as the stable text that identifies it:
// the user name and the numeric user id ("ann:1000"; on Windows the
// account's SID, "ann:S-1-5-21-...").
std::optional<std::string> account_id();
// The processor's 12-character vendor text and its signature word.
struct CpuId {
    std::string vendor;
    uint32_t signature = 0;
};
std::optional<CpuId> cpu_id();
// Major and minor version of the operating system's kernel.
struct OsVersion {
    int major = 0;
    int minor = 0;
    int platform = 0;
};
std::optional<OsVersion> os_version();

}  // namespace plat
