// Large files: a file longer than one block is stored as a FILE object, the
// table of its blocks' FIDs, each block a BLOB. The block length makes every
// full block's object file exactly 2 MiB.
//
// Storing and restoring them: the store and restore pipelines
// (engine/backup/store_queue.h, restore_queue.h).
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/store/object.h"

namespace pm {

inline constexpr size_t kBlockLength = 2097120;    // version 2: 2 MiB - 32
inline constexpr size_t kBlockLengthV1 = 2097132;  // earlier versions: 2 MiB - 20

size_t block_length(int32_t version);

// The FILE parser for parse_object.
int parse_file(repository& repo, Cursor& cur, object& obj);

}  // namespace pm
