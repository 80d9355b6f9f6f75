// The one crash-safe way a repository or state file is written, and its
// reader.
//
// write_file_atomic writes NAME.lock (created exclusively), flushes it, keeps
// the previous content as NAME.bak, then renames NAME.lock over NAME and
// flushes the folder. There is no moment without a complete NAME: a crash at
// any step leaves the old or the new content in NAME (and perhaps a stale
// NAME.lock, removed by the next write). read_file_safe falls back to
// NAME.bak only when NAME is missing (a file copied by hand, a damaged
// device). Thread-safe for different names; one writer per name at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

// How write_file_atomic writes.
struct WriteMode {
    // Without flush the data is not forced to the disk before the rename: the
    // caller then puts a barrier (plat::fs::sync_volume) before anything that
    // refers to the file is made durable. Object files are written so.
    bool flush = true;
    // Without keep_previous no NAME.bak is made: for files whose name says
    // their content (objects), where an earlier file of that name is worth
    // nothing.
    bool keep_previous = true;
    // Around the system's file cache (write_all_uncached), for files written
    // once and read rarely; data should then be aligned to
    // plat::fs::kUncachedAlign.
    bool uncached = false;
};

// The bytes written, or -1 (reported). mode 0100 adds owner execute. A
// failed flush of the folder after the rename is a failure too: NAME then
// holds the new content, but it may not survive a power cut.
ssize_t write_file_atomic(std::u16string_view path, int mode, const void* data, size_t n,
                          WriteMode how = {});

// The whole content of NAME, or of NAME.bak when NAME does not exist. 0, or -1
// with errno set (nothing reported; ENOENT when neither exists, EFBIG when
// the file is larger than max_size).
int read_file_safe(std::u16string_view path, std::string& out, size_t max_size = SIZE_MAX);

}  // namespace pm
