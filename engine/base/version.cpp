#include "engine/base/version.h"

namespace pm {
namespace {

struct VersionBlock {
    char marker[32];
    uint32_t type;
    uint32_t major;
    uint32_t minor;
};
static_assert(sizeof(VersionBlock) == 44);

// `used` keeps the block in the binary even though only its fields are read.
// One line: scripts/package reads the version from it.
// clang-format off
[[gnu::used]] volatile const VersionBlock kVersionBlock = {"Pellomar Version Block start>>>", 1, 1, 12};
// clang-format on

}  // namespace

uint32_t version_major() {
    return kVersionBlock.major;
}
uint32_t version_minor() {
    return kVersionBlock.minor;
}
uint32_t version_type() {
    return kVersionBlock.type;
}

}  // namespace pm
