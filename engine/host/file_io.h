// File helpers shared by the engine's modules. Paths are in engine or native
// form (see engine/base/path.h). Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace pm {

// flags 0 means write-only, create, truncate. Permission is owner read and
// write, plus owner execute when mode has it (0100). When the open fails for a
// missing folder, makes the folders before the last "/" (0700) and tries once
// more. The descriptor, or -1 with errno set (nothing reported).
int open_create_dirs(std::u16string_view path, int flags, int mode);

// Until n bytes moved or end of file; interrupted calls are retried. The
// count, or -1 when an error came before any byte.
ssize_t read_all(int fd, void* buf, size_t n);
ssize_t write_all(int fd, const void* buf, size_t n);
// As write_all, at an absolute offset (several threads may fill one file).
ssize_t pwrite_all(int fd, const void* buf, size_t n, int64_t offset);

// As write_all and read_all, with the transfers around the system's file
// cache where the file system allows it (plat::fs::set_uncached): for files
// written once and read rarely. write_all_uncached sends the whole multiples
// of kUncachedAlign so when buf is aligned, the rest through the cache.
// read_all_uncached needs buf aligned and room for n rounded up to
// kUncachedAlign; it returns at most n. Both fall back to the cache where the
// file system has no other way. The descriptor leaves as it came.
ssize_t write_all_uncached(int fd, const void* buf, size_t n);
ssize_t read_all_uncached(int fd, void* buf, size_t n);
constexpr size_t uncached_room(size_t n) {
    return (n + plat::fs::kUncachedAlign - 1) / plat::fs::kUncachedAlign * plat::fs::kUncachedAlign;
}

// MD5 of a whole file. 0, or -1 after reporting "%S: %s" when the file cannot
// be read or is empty.
int file_md5(std::u16string_view path, unsigned char digest[16]);

// A name in the system's temporary folder that is free right now, in native
// form: folder\prefix + two, three and three digits + suffix. 0 or -1
// (reported).
int temp_file_name(std::u16string& out, std::u16string_view prefix, std::u16string_view suffix);

}  // namespace pm
