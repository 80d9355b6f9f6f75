// The index of a device: one entry per backed-up file and empty folder, kept
// on the host in the repository's state folder. It decides what a backup run
// must read: a file whose time and size match its entry is not opened.
//
// File: "INDX", version 1, the entry count, then the entries in index order,
// each (2·L + 54) rounded down to 8 bytes (docs/format.md).
//
// Threads: all index access takes the repository lock; the scan runs on the
// backup thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/skipped.h"
#include "engine/host/file_access.h"
#include "engine/store/index_entry.h"
#include "engine/store/repository.h"

namespace pm {

// Index order: the paths' UTF-16 little-endian bytes, then the shorter path,
// then the flags as signed numbers. Negative, zero or positive.
int index_compare(const index_entry& a, const index_entry& b);

// The file's bytes for entries, and back. parse_index reports "bad header",
// "bad entry" or "incorrect order".
std::string serialize_index(const std::vector<index_entry>& entries);
int parse_index(std::string_view bytes, std::vector<index_entry>& out);

// Loads the index once per handle; the entry count or -1.
int load_index(repository& repo);
// Writes the index (after flushing the device, so that it never names an
// object the device could still lose). 0 or -1.
int save_index(repository& repo);

// Brings the index in line with one subscribed local path. The number of
// entries added or checked below it (0 for a path that is gone: its entries
// leave with drop_stale, silently), or -1.
// What it leaves out (links, special files, unreadable folders, paths too
// long) goes to skips when given.
int scan_path(repository& repo, std::u16string_view local_path, SkipList* skips = nullptr);
// The per-file step of the scan; the second form takes the status the scan
// already has (of the folder itself for a folder path ending in "/").
int add_file_entry(repository& repo, std::u16string_view local_path);
int add_file_entry(repository& repo, std::u16string_view local_path, const FileStatus& st);
// Removes entries below a device path whose local file is gone (silently:
// a deleted file is no failure) or changed kind; the number removed.
int drop_stale(repository& repo, std::u16string_view device_path);

// How many times this process saved an index (diagnostics and tests).
long index_saves();

// Position of the entry with this path, or -1.
long find_entry(const repository& repo, std::u16string_view path) REQUIRES(repo.lock);

}  // namespace pm
