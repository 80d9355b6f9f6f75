// Large files: a file longer than one block is stored as a FILE object, the
// table of its blocks' FIDs, each block a BLOB. The block length makes every
// full block's object file exactly 2 MiB.
//
// Threads: any thread; storing runs on the backup thread, restoring on the
// request worker.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/store/object.h"

namespace pm {

inline constexpr size_t kBlockLength = 2097120;    // version 2: 2 MiB - 32
inline constexpr size_t kBlockLengthV1 = 2097132;  // earlier versions: 2 MiB - 20

size_t block_length(int32_t version);

// Stores an open local file as a BLOB or a FILE object. 0, or -1 (reported;
// silently when the engine is stopping).
int write_file_object(repository& repo, int fd, FID* out);

// The FILE parser for parse_object.
int parse_file(repository& repo, Cursor& cur, object& obj);

// Writes the file a FILE object describes; a target that could not be
// completed is deleted. 0 or -1 (reported).
int checkout_file_object(repository& repo, const FID& fid, std::u16string_view target);

}  // namespace pm
