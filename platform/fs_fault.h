// The fault hook of plat::fs (fs.h), shared by its implementations: each
// file operation asks faulted() first. Internal to the platform layer.
#pragma once

#include "platform/fs.h"

namespace plat::fs {

// True when an injected fault says this operation fails (errno set).
bool faulted(Op op);

}  // namespace plat::fs
