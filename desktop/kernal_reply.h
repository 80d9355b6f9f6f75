// The engine's replies read into the records of the windows. Members the
// engine may leave out get the defaults the windows rely on; members without
// which a record means nothing (a device's path, a version's date and
// objects) make the reply malformed, which the operations treat as a failed
// exchange. Pure but for the drive table (names and host paths). UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/kernal_records.h"
#include "engine/json/json.h"

// The reply's "code" when it is an integer within 32 bits.
std::optional<int> replyCode(const pm::json::Value* reply);

// A status reply (null: none came). spinner is the position of the busy
// sign of the processing line; it moves on for each line made.
void readStatus(const pm::json::Value* reply, t_statusRecord& out, int& spinner);

// The elements of each array, appended in the array's order; false when an
// element is malformed.
bool readDevices(const pm::json::Value* array, std::vector<t_deviceRecord>& out);
bool readVersions(const pm::json::Value* array, std::vector<t_versionRecord>& out);
void readSubscriptions(const pm::json::Value* array, std::vector<t_subscriptionRecord>& out);

// A reply to the list of skipped files: its count, time and elements in
// their order. Elements without a path in the engine's form are left out,
// at most kSkippedMax are kept; the count is never below what was kept.
// False when the reply has no such list.
inline constexpr size_t kSkippedMax = 10000;
bool readSkipped(const pm::json::Value* reply, t_skippedList& out);

// The entries of a listed folder (the engine's form of its path, "/" for a
// version's root) as rows. Names come from a device and are not trusted: one
// that is no plain name ("", ".", "..", or holding "/" or a zero) would make
// a row whose path names another place, and is left out; so are the hidden
// names (starting with ".") at a version's root. "\" and ":" are parts of
// names like any other.
void readTreeEntries(const pm::json::Value* array, std::u16string_view folder,
                     std::vector<t_fileEntry>& out);
