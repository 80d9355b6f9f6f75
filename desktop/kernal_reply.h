// The engine's replies, as the client library read them (client/replies.h),
// turned into the records of the windows: texts cut to the windows' fields,
// the drive table's names and folders for devices, and only the rows a
// folder may show. Pure but for the drive table. UI thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/replies.h"
#include "desktop/kernal_records.h"

// A status reply; null when none came or it was malformed: the state is then
// noDevice with the summary "沛洛备份：备份设备未连接". spinner is the
// position of the busy sign of the processing line; it moves on for each
// line made.
void statusRecord(const pm::client::reply::Status* status, t_statusRecord& out, int& spinner);

t_deviceRecord deviceRecord(const pm::client::reply::Device& device);

// The list of left-out files: elements without a local path in the engine's
// form are left out, at most kSkippedMax are kept; the count is never below
// what was kept.
inline constexpr size_t kSkippedMax = 10000;
void skippedRecords(const pm::client::reply::Skipped& skipped, t_skippedList& out);

// The entries of a listed folder (the engine's form of its path, "/" for a
// version's root) as rows, appended. Names come from a device and are not
// trusted: one that is no plain name ("", ".", "..", or holding "/" or a
// zero) would make a row whose path names another place, and is left out;
// so are the hidden names (starting with ".") at a version's root. "\" and
// ":" are parts of names like any other.
void treeRows(const std::vector<pm::client::reply::Entry>& entries, std::u16string_view folder,
              std::vector<t_fileEntry>& out);
