// What a backup pass left out of a device, and why. A backup that says
// "done" must never have dropped a file without a word: symbolic links
// (never followed: one can lead outside the subscription or round in a
// loop), pipes, sockets and devices, files that could not be read, and paths
// longer than the index can record are each listed. The last pass's list is
// kept per device in the host state ("skipped" in the repository's state
// folder) and served to the clients. A file deleted between the scan and its
// read is no skip: it is simply gone from the version.
//
// Threads: a SkipList is filled by the backup thread and read when the pass
// ends (add takes its lock). The file is written by the backup thread and
// read by the request worker; the safe write keeps a reader off a half file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "platform/mutex.h"

namespace pm {

struct repository;

enum class SkipReason { symlink, pipe, socket, device, unreadable, too_long };

// The name used in the host state and the protocol ("symlink", ...).
const char* skip_reason_name(SkipReason reason);

struct Skipped {
    std::u16string path;  // the local path, engine form
    SkipReason reason = SkipReason::unreadable;
    std::string error;  // the system's text, for unreadable
    bool operator==(const Skipped&) const = default;
};

// The list keeps the first kSkippedKept paths in path order (and no more
// than kSkippedUnits units of path text), and counts every one.
inline constexpr size_t kSkippedKept = 10000;
inline constexpr size_t kSkippedUnits = size_t{1} << 20;

class SkipList {
  public:
    void add(std::u16string_view path, SkipReason reason, int err = 0);
    // Sorted by path, one item per path, bounded as above; the whole count.
    std::vector<Skipped> items(int64_t& count) const;

  private:
    // Sorts, drops repeated paths and cuts to the bounds; reading the list
    // does it too, so the list is mutable.
    void trim() const REQUIRES(lock_);
    mutable plat::Mutex lock_;
    mutable std::vector<Skipped> items_ GUARDED_BY(lock_);
    mutable int64_t beyond_ GUARDED_BY(lock_) = 0;  // dropped by trim, each a distinct path
};

// One entry as the host state and the protocol write it: "path", "reason",
// and "error" when there is one.
json::Ref skipped_json(const Skipped& s);

// Writes the pass's list as the device's "skipped" and keeps its count on the
// handle. A list equal to the one stored is not written again (time stays
// that of the pass that first found it). 0 or -1 (reported).
int save_skipped(repository& repo, const SkipList& list, int64_t time);
// The device's last list: its count and pass time; an empty list with time 0
// when no pass has run. 0 or -1 (reported: an unreadable file).
int load_skipped(repository& repo, std::vector<Skipped>& out, int64_t& count, int64_t& time);
// The count alone, read once per handle. 0 when unknown.
int64_t skipped_count(repository& repo);

}  // namespace pm
