// One entry of a device's index: a backed-up file (or empty folder) with the
// time and size seen when its content was last stored, and that content's
// FID. Kept in the repository handle; see index.h for the file and the scan.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/fid.h"

namespace pm {

inline constexpr uint32_t kIndexLengthMask = 0x0FFF;
inline constexpr uint32_t kIndexUnmerged = 0x3000;
inline constexpr uint32_t kIndexChanged = 0x4000;
inline constexpr size_t kIndexMaxPath = 4095;

struct index_entry {
    int64_t mtime = 0;
    FID fid;
    int64_t size = 0;
    uint32_t flags = 0;  // path length in the low 12 bits, then the marks
    std::u16string path;
    // Found by this run's scan (not stored): the stale check need not look
    // at the file again.
    bool seen = false;

    bool pending() const;
    bool needs_store() const { return (flags & kIndexChanged) || pending(); }
};

}  // namespace pm
