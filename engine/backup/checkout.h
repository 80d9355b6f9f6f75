// Restore: writes a backed-up file or folder of some version to a local path.
//
// What is at the target is never removed before its replacement is complete.
// A file is written under a temporary name in the target's folder, checked,
// flushed to disk and renamed over the target. A folder is restored into a
// temporary folder beside the target and swapped in (in one step where the
// file system can, else by moving the old folder aside first); the old one is
// removed after. Temporary names are ".~plr" and six hex digits; a restore
// that fails removes its own, one cut short (engine killed, device pulled)
// may leave one behind but never touches the target.
//
// Threads: runs on the request worker while the backup thread may use the
// same repository; it only reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/fid.h"

namespace pm {

struct repository;

// Restores a BLOB, FILE or TREE to the target (engine or native form): a file
// replaces a file, a folder a folder. 0, or -1 (reported).
// Inside a folder, each failing entry is reported and the others go on;
// failed, when given, receives how many failed (0 on any other outcome), and
// any failed entry makes the result -1. Then an existing folder stays as it
// was, while a target that did not exist keeps the entries that did restore:
// from a damaged device, what can be rescued is.
// What is restored keeps what the version knows: each file and folder inside
// a folder gets its stored modification time, the target itself mtime when
// given (>= 0; a FID alone carries none). Permissions are those a copy gets:
// new files and folders 0666 and 0777 less the umask, and a file or folder
// restored over an existing one keeps that one's mode (a script made
// executable stays so).
// renamed, when given, receives how many names inside a folder were
// restored under another name because this system's file names cannot hold
// them (on Windows: ":" "\\" "*" "?" "\"" "<" ">" "|" become their full-width
// forms, a reserved device name such as "CON" gets "_" after its stem).
int checkout_fid(repository& repo, const FID& fid, std::u16string_view target,
                 int* failed = nullptr, int64_t mtime = -1, int* renamed = nullptr);

// What a restored file gets besides its content: its permission bits and
// its modification time; -1 leaves either as the file was created.
struct RestoreMeta {
    int mode = -1;
    int64_t mtime = -1;
};
// The modes of new files and folders: 0666 and 0777 less the umask.
int new_file_mode();
int new_folder_mode();
// Gives an open file its meta. 0, or -1 with errno set.
int apply_meta(int fd, const RestoreMeta& meta);

// A BLOB (or the null FID of an empty file) written straight to path, a new
// file or one to replace; messages name shown (path when empty). With sync,
// its length is checked and it is flushed to disk before it is closed.
// 0, or -1 (reported; a partly written file is deleted).
int checkout_blob(repository& repo, const FID& fid, std::u16string_view path,
                  std::u16string_view shown = {}, bool sync = false, RestoreMeta meta = {});

// Whether a name read from a device may become a file name: not empty, not
// "." or "..", and without "/" or a zero unit.
bool safe_entry_name(std::u16string_view name);
// The name a stored entry gets here: the same name, or (see checkout_fid) one
// this system's file names can hold. False for a name refused outright
// (safe_entry_name).
bool local_entry_name(std::u16string_view stored, std::u16string& local, bool& renamed);

}  // namespace pm
