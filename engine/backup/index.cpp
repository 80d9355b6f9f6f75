#include "engine/backup/index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/backup/subscription.h"
#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/host/file_access.h"
#include "engine/host/host_state.h"
#include "engine/host/safe_write.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/mutex.h"

namespace pm {
namespace {

constexpr char kMagic[4] = {'I', 'N', 'D', 'X'};
constexpr size_t kFixed = 44;
constexpr size_t kMaxIndexFile = size_t{1} << 31;

size_t entry_length(size_t units) {
    return (2 * units + 54) & ~size_t{7};
}

int compare_paths(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Little-endian bytes: the low byte decides first.
        uint8_t al = static_cast<uint8_t>(a[i]), bl = static_cast<uint8_t>(b[i]);
        if (al != bl) return al < bl ? -1 : 1;
        uint8_t ah = static_cast<uint8_t>(a[i] >> 8), bh = static_cast<uint8_t>(b[i] >> 8);
        if (ah != bh) return ah < bh ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t lower_bound_path(const repository& repo, std::u16string_view path) REQUIRES(repo.lock) {
    auto it = std::lower_bound(
        repo.index.begin(), repo.index.end(), path,
        [](const index_entry& e, std::u16string_view p) { return compare_paths(e.path, p) < 0; });
    return static_cast<size_t>(it - repo.index.begin());
}

std::u16string index_file(const repository& repo) {
    return index_path(repo.id);
}

// A file or folder deleted since it was listed, or since the last run: it is
// simply gone from the next version, no failure.
bool vanished(int err) {
    return err == ENOENT || err == ENOTDIR;
}

// Entry check of the stale scan: the local file still exists with its kind.
bool entry_still_valid(const index_entry& e) {
    auto local = device_to_local(e.path);
    if (!local) {
        error("resolve local path");
        return false;
    }
    std::u16string path = *local;
    bool folder_entry = !path.empty() && path.back() == u'/';
    if (folder_entry) path.pop_back();
    FileStatus st;
    if (sh_stat(path, st) != 0) {
        if (!vanished(errno)) error("%S: %s", path, errno_text(errno));
        return false;
    }
    if (e.pending() || e.fid.type() == kTypeBlob || e.fid.type() == kTypeFile) {
        if (!(st.mode & kModeFile)) return error("mode error: not a file"), false;
        return true;
    }
    if (e.fid.type() == kTypeTree) {
        if (!(st.mode & kModeFolder)) return error("mode error: not a tree"), false;
        return true;
    }
    return error("unknown flag"), false;
}

}  // namespace

bool index_entry::pending() const {
    return fid == pending_fid();
}

int index_compare(const index_entry& a, const index_entry& b) {
    int c = compare_paths(a.path, b.path);
    if (c != 0) return c;
    auto fa = static_cast<int32_t>(a.flags), fb = static_cast<int32_t>(b.flags);
    return fa < fb ? -1 : fa > fb ? 1 : 0;
}

std::string serialize_index(const std::vector<index_entry>& entries) {
    std::string out(kMagic, 4);
    put32(out, 1);
    put32(out, static_cast<uint32_t>(entries.size()));
    for (const index_entry& e : entries) {
        size_t start = out.size();
        put64(out, static_cast<uint64_t>(e.mtime));
        out.append(reinterpret_cast<const char*>(e.fid.b.data()), 24);
        put64(out, static_cast<uint64_t>(e.size));
        put32(out, (e.flags & ~kIndexLengthMask) | static_cast<uint32_t>(e.path.size()));
        for (char16_t u : e.path) {
            out += static_cast<char>(u);
            out += static_cast<char>(u >> 8);
        }
        out.resize(start + entry_length(e.path.size()), '\0');
    }
    return out;
}

int parse_index(std::string_view bytes, std::vector<index_entry>& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(p, kMagic, 4) != 0 || get32(p + 4) != 1)
        return error("bad header");
    uint32_t n = get32(p + 8);
    // Every entry takes at least 48 bytes: the count cannot promise more
    // than the file holds.
    if (n > (bytes.size() - 12) / 48) return error("bad entry");
    std::vector<index_entry> entries;
    entries.reserve(n);
    size_t pos = 12;
    for (uint32_t i = 0; i < n; ++i) {
        if (bytes.size() - pos < kFixed) return error("bad entry");
        const uint8_t* e = p + pos;
        index_entry entry;
        entry.mtime = static_cast<int64_t>(get64(e));
        std::memcpy(entry.fid.b.data(), e + 8, 24);
        entry.size = static_cast<int64_t>(get64(e + 32));
        entry.flags = get32(e + 40);
        size_t units = entry.flags & kIndexLengthMask;
        size_t len = entry_length(units);
        if (bytes.size() - pos < len) return error("bad entry");
        entry.path.resize(units);
        for (size_t k = 0; k < units; ++k)
            entry.path[k] = static_cast<char16_t>(e[kFixed + 2 * k] | e[kFixed + 2 * k + 1] << 8);
        pos += len;
        if (!entries.empty() && index_compare(entries.back(), entry) > 0)
            return error("incorrect order");
        entries.push_back(std::move(entry));
    }
    out = std::move(entries);
    return 0;
}

int load_index(repository& repo) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.index_loaded) return static_cast<int>(repo.index.size());
    }
    std::string bytes;
    std::vector<index_entry> entries;
    if (read_file_safe(index_file(repo), bytes, kMaxIndexFile) != 0) {
        if (errno != ENOENT) return error("open failed");
    } else if (parse_index(bytes, entries) != 0) {
        return -1;
    }
    std::array<uint8_t, 16> digest;
    md5(bytes.data(), bytes.size(), digest.data());
    plat::MutexLock g(repo.lock);
    if (!repo.index_loaded) {  // another thread may have been first
        repo.index = std::move(entries);
        repo.index_loaded = true;
        repo.saved_index_md5 = digest;
        repo.saved_index_known = !bytes.empty();
    }
    return static_cast<int>(repo.index.size());
}

namespace {
std::atomic<long> g_saves{0};
}

long index_saves() {
    return g_saves.load();
}

int save_index(repository& repo) {
    // Saves of one index must not overtake each other: an older copy written
    // last would undo a newer one.
    static plat::Mutex one_at_a_time;
    plat::MutexLock order(one_at_a_time);
    ++g_saves;
    std::string bytes;
    std::array<uint8_t, 16> saved;
    bool known;
    {
        plat::MutexLock g(repo.lock);
        bytes = serialize_index(repo.index);
        saved = repo.saved_index_md5;
        known = repo.saved_index_known;
    }
    std::array<uint8_t, 16> digest;
    md5(bytes.data(), bytes.size(), digest.data());
    std::u16string file = index_file(repo);
    FileStatus st;
    // The same bytes are already there: nothing to write, nothing to flush.
    if (known && digest == saved && sh_stat(file, st) == 0 &&
        static_cast<size_t>(st.size) == bytes.size())
        return 0;
    // The index must never name an object the device could still lose.
    if (repo.sync() != 0) return -1;
    if (write_file_atomic(file, 0, bytes.data(), bytes.size()) < 0) return -1;
    plat::MutexLock g(repo.lock);
    repo.saved_index_md5 = digest;
    repo.saved_index_known = true;
    return 0;
}

long find_entry(const repository& repo, std::u16string_view path) {
    size_t i = lower_bound_path(repo, path);
    return i < repo.index.size() && repo.index[i].path == path ? static_cast<long>(i) : -1;
}

int add_file_entry(repository& repo, std::u16string_view local_path) {
    bool folder = !local_path.empty() && local_path.back() == u'/';
    FileStatus st;
    if (sh_stat(folder ? local_path.substr(0, local_path.size() - 1) : local_path, st) != 0)
        return error("failed to stat");
    return add_file_entry(repo, local_path, st);
}

int add_file_entry(repository& repo, std::u16string_view local_path, const FileStatus& st) {
    if (local_path.size() >= 4096) return error("path is too long");
    auto device = local_to_device(local_path);
    if (!device) return error("failed to get device path for %S", local_path);
    if (device->size() > kIndexMaxPath) return error("path is too long");
    bool folder = !local_path.empty() && local_path.back() == u'/';
    int64_t size = folder ? 0 : st.size;
    plat::MutexLock g(repo.lock);
    long at = find_entry(repo, *device);
    if (at >= 0 && !(repo.index[static_cast<size_t>(at)].flags & kIndexUnmerged)) {
        index_entry& e = repo.index[static_cast<size_t>(at)];
        if (e.mtime != st.mtime || e.size != size) e.flags |= kIndexChanged;
        e.seen = true;
        return 0;
    }
    index_entry e;
    e.mtime = st.mtime;
    e.size = size;
    e.path = *device;
    e.flags = static_cast<uint32_t>(e.path.size());
    e.fid = folder ? empty_tree_fid() : size == 0 ? FID{} : pending_fid();
    e.seen = true;
    if (at >= 0)
        repo.index[static_cast<size_t>(at)] = std::move(e);
    else
        repo.index_added.push_back(std::move(e));
    return 0;
}

namespace {

// Sorts the entries a scan found and merges them into the index.
void merge_added(repository& repo) {
    plat::MutexLock g(repo.lock);
    auto& added = repo.index_added;
    if (added.empty()) return;
    auto less = [](const index_entry& a, const index_entry& b) {
        return compare_paths(a.path, b.path) < 0;
    };
    std::sort(added.begin(), added.end(), less);
    // A path reached through two nested subscriptions is added once.
    added.erase(
        std::unique(added.begin(), added.end(),
                    [](const index_entry& a, const index_entry& b) { return a.path == b.path; }),
        added.end());
    size_t middle = repo.index.size();
    repo.index.insert(repo.index.end(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    added.clear();
    std::inplace_merge(repo.index.begin(), repo.index.begin() + static_cast<long>(middle),
                       repo.index.end(), less);
}

int scan_tree(repository& repo, std::u16string_view local_path, SkipList* skips);

}  // namespace

int scan_path(repository& repo, std::u16string_view local_path, SkipList* skips) {
    int r = scan_tree(repo, local_path, skips);
    merge_added(repo);
    return r;
}

namespace {

void skip(SkipList* skips, std::u16string_view path, SkipReason reason, int err = 0) {
    if (skips) skips->add(path, reason, err);
}

// The reason a path of this kind is left out; a folder or a regular file
// has none.
std::optional<SkipReason> left_out(plat::fs::Kind kind) {
    switch (kind) {
        case plat::fs::Kind::file:
        case plat::fs::Kind::folder:
            return std::nullopt;
        case plat::fs::Kind::symlink:
            return SkipReason::symlink;
        case plat::fs::Kind::pipe:
            return SkipReason::pipe;
        case plat::fs::Kind::socket:
            return SkipReason::socket;
        default:
            return SkipReason::device;
    }
}

// A path whose status the caller has: a file becomes an entry, a folder is
// walked. Anything else is left out and listed: a symbolic link is never
// followed (it can lead outside the subscription, or round in a loop).
int scan_found(repository& repo, std::u16string_view local_path, const FileStatus& st,
               SkipList* skips) {
    if (auto reason = left_out(st.kind)) {
        warning("%S: not backed up (%s)", local_path, skip_reason_name(*reason));
        skip(skips, local_path, *reason);
        return -1;
    }
    if (!(st.mode & kModeFolder)) {
        if (local_path.size() > kIndexMaxPath) {
            skip(skips, local_path, SkipReason::too_long);
            return error("%S: path is too long", local_path);
        }
        return add_file_entry(repo, local_path, st) == 0 ? 1 : -1;
    }
    auto listing = sh_opendir(local_path);
    if (!listing) {
        if (vanished(errno)) return 0;
        skip(skips, local_path, SkipReason::unreadable, errno);
        return error("opendir %S: %s", local_path, errno_text(errno));
    }
    // Names and their status first, each looked up relative to the open
    // folder (the kernel walks one name, not the whole path), then the
    // walk: the listing stays open for one folder only.
    struct Child {
        std::u16string name;
        FileStatus st;
    };
    std::vector<Child> children;
    std::u16string name;
    std::u16string child;
    while (listing->next(name)) {
        if (name == u"." || name == u"..") continue;
        child.assign(local_path);
        if (child.back() != u'/') child += u'/';
        child += name;
        if (name.size() > kMaxNameUnits || child.size() > kIndexMaxPath) {
            // A name a tree or a path the index cannot hold is listed as
            // left out, never cut into another file's name.
            warning("%S: path too long, not backed up", child);
            skip(skips, child, SkipReason::too_long);
            continue;
        }
        Child c{name, {}};
        if (listing->lstat_entry(name, c.st) != 0) {
            if (vanished(errno)) continue;  // deleted since the folder was listed
            skip(skips, child, SkipReason::unreadable, errno);
            error("stat %S: %s", child, errno_text(errno));
            continue;
        }
        children.push_back(std::move(c));
    }
    listing.reset();
    int count = 0;
    for (const Child& c : children) {
        child.assign(local_path);
        if (child.back() != u'/') child += u'/';
        child += c.name;
        int r = scan_found(repo, child, c.st, skips);
        if (r > 0) count += r;
    }
    if (count > 0) return count;
    std::u16string folder(local_path);
    if (folder.back() != u'/') folder += u'/';
    if (folder.size() > kIndexMaxPath) {
        // An empty folder is recorded as its path and a "/": one unit more.
        skip(skips, local_path, SkipReason::too_long);
        return error("%S: path is too long", local_path);
    }
    return add_file_entry(repo, folder, st) == 0 ? 1 : -1;
}

int scan_tree(repository& repo, std::u16string_view local_path, SkipList* skips) {
    FileStatus st;
    if (sh_lstat(local_path, st) != 0) {
        if (vanished(errno)) return 0;  // deleted since its folder was listed
        skip(skips, local_path, SkipReason::unreadable, errno);
        return error("stat %S: %s", local_path, errno_text(errno));
    }
    return scan_found(repo, local_path, st, skips);
}

}  // namespace

int drop_stale(repository& repo, std::u16string_view device_path) {
    plat::MutexLock g(repo.lock);
    int removed = 0;
    size_t i = lower_bound_path(repo, device_path);
    std::vector<index_entry>& idx = repo.index;
    size_t out = i;
    for (; i < idx.size() && path_under(idx[i].path, device_path); ++i) {
        // What the scan just found is there, of the kind its path says. The
        // mark is used once: a later check without a scan looks again.
        bool seen = std::exchange(idx[i].seen, false);
        if (idx[i].path.size() > device_path.size() && !seen && !entry_still_valid(idx[i])) {
            ++removed;
            continue;
        }
        if (out != i) idx[out] = std::move(idx[i]);
        ++out;
    }
    idx.erase(idx.begin() + static_cast<long>(out), idx.begin() + static_cast<long>(i));
    // An empty-folder entry followed by something inside it: no longer empty.
    size_t begin = lower_bound_path(repo, device_path);
    for (size_t k = begin; k + 1 < idx.size() && path_under(idx[k].path, device_path);) {
        const index_entry& e = idx[k];
        if (e.fid.type() == kTypeTree && !e.pending() && !e.path.empty() && e.path.back() == u'/' &&
            idx[k + 1].path.compare(0, e.path.size(), e.path) == 0) {
            idx.erase(idx.begin() + static_cast<long>(k));
            ++removed;
            continue;
        }
        ++k;
    }
    return removed;
}

}  // namespace pm
