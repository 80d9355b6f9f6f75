// Restore: writes a backed-up file or folder of some version to a local path.
//
// Threads: runs on the request worker while the backup thread may use the
// same repository; it only reads it.
#pragma once

#include <string_view>

#include "engine/store/fid.h"

namespace pm {

struct repository;

// Restores a BLOB, FILE or TREE to the target (engine or native form).
// 0, or -1 (reported). Inside a folder, each failing entry is reported and the
// others go on.
int checkout_fid(repository& repo, const FID& fid, std::u16string_view target);
int checkout_blob(repository& repo, const FID& fid, std::u16string_view target);
int checkout_tree(repository& repo, const FID& fid, std::u16string_view folder);

// Whether a name read from a device may become a file name here: not empty,
// not "." or "..", and without "/", "\", ":" or a zero unit.
bool safe_entry_name(std::u16string_view name);

}  // namespace pm
