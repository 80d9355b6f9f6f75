#include "engine/backup/skipped.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/host/file_access.h"
#include "engine/host/host_state.h"
#include "engine/host/safe_write.h"
#include "engine/json/json.h"
#include "engine/json/json_get.h"
#include "engine/store/repository.h"

namespace pm {
namespace {

constexpr const char* kReasonNames[] = {"symlink", "pipe",       "socket",
                                        "device",  "unreadable", "too_long"};

bool path_less(const Skipped& a, const Skipped& b) {
    return a.path < b.path;
}

std::u16string skipped_path(const repository& repo) {
    return repository_state_folder(repo.id) + u"/skipped";
}

// The file is the engine's own, but a person may have edited it: read it
// with limits like everything else.
constexpr size_t kFileMax = 64u << 20;

int write_skipped(repository& repo, json::Ref arr, int64_t count, int64_t time);

}  // namespace

const char* skip_reason_name(SkipReason reason) {
    return kReasonNames[static_cast<int>(reason)];
}

void SkipList::add(std::u16string_view path, SkipReason reason, int err) {
    // A path the system refuses as too long (its host form can be longer
    // than its units: a Chinese name takes three bytes a unit) is too long,
    // not unreadable.
    if (reason == SkipReason::unreadable && err == ENAMETOOLONG) {
        reason = SkipReason::too_long;
        err = 0;
    }
    plat::MutexLock g(lock_);
    items_.push_back(Skipped{std::u16string(path), reason, err ? errno_text(err) : std::string()});
    if (items_.size() >= 2 * kSkippedKept) trim();
}

void SkipList::trim() const {
    std::stable_sort(items_.begin(), items_.end(), path_less);
    items_.erase(std::unique(items_.begin(), items_.end(),
                             [](const Skipped& a, const Skipped& b) { return a.path == b.path; }),
                 items_.end());
    size_t keep = 0, units = 0;
    while (keep < items_.size() && keep < kSkippedKept &&
           units + items_[keep].path.size() <= kSkippedUnits)
        units += items_[keep++].path.size();
    beyond_ += static_cast<int64_t>(items_.size() - keep);
    items_.resize(keep);
}

std::vector<Skipped> SkipList::items(int64_t& count) const {
    plat::MutexLock g(lock_);
    trim();
    count = static_cast<int64_t>(items_.size()) + beyond_;
    return items_;
}

json::Ref skipped_json(const Skipped& s) {
    json::Ref o = json::object();
    json::object_add(o.get(), "path", json::wstring(s.path));
    json::object_add(o.get(), "reason", json::string(skip_reason_name(s.reason)));
    if (!s.error.empty()) json::object_add(o.get(), "error", json::string(s.error));
    return o;
}

int save_skipped(repository& repo, const SkipList& list, int64_t time) {
    int64_t count = 0;
    std::vector<Skipped> items = list.items(count);
    json::Ref arr = json::array();
    for (const Skipped& s : items) json::array_append(arr.get(), skipped_json(s));
    // What the file says but for its time: a pass that finds the same list
    // writes nothing. The file itself is read once per handle, after that
    // the handle remembers what it holds.
    std::array<uint8_t, 16> digest;
    {
        std::string listed = json::write(arr.get()) + "/" + std::to_string(count);
        md5(listed.data(), listed.size(), digest.data());
    }
    bool known;
    {
        plat::MutexLock g(repo.lock);
        known = repo.skipped_md5_known;
        if (known && repo.skipped_md5 == digest) return 0;
    }
    bool same = false;
    if (!known) {
        std::vector<Skipped> stored;
        int64_t stored_count = 0, stored_time = 0;
        same = load_skipped(repo, stored, stored_count, stored_time) == 0 &&
               stored_count == count && stored == items;
    }
    if (!same && write_skipped(repo, std::move(arr), count, time) != 0) return -1;
    plat::MutexLock g(repo.lock);
    repo.skipped_count = count;
    repo.skipped_md5 = digest;
    repo.skipped_md5_known = true;
    return 0;
}

namespace {

int write_skipped(repository& repo, json::Ref arr, int64_t count, int64_t time) {
    json::Ref doc = json::object();
    json::object_add(doc.get(), "version", json::integer(1));
    json::object_add(doc.get(), "time", json::int64(time));
    json::object_add(doc.get(), "count", json::int64(count));
    json::object_add(doc.get(), "skipped", std::move(arr));
    std::string text = json::write(doc.get());
    std::u16string path = skipped_path(repo);
    sh_mkdirs(repository_state_folder(repo.id), 0700);
    if (write_file_atomic(path, 0, text.data(), text.size()) < 0)
        return error("%S: %s", path, errno_text(errno));
    return 0;
}

}  // namespace

int load_skipped(repository& repo, std::vector<Skipped>& out, int64_t& count, int64_t& time) {
    out.clear();
    count = time = 0;
    std::u16string path = skipped_path(repo);
    std::string text;
    if (read_file_safe(path, text, kFileMax) != 0) {
        if (errno == ENOENT) return 0;
        return error("%S: %s", path, errno_text(errno));
    }
    int perr = 0;
    json::Ref doc = json::parse(text, &perr);
    if (!doc || json::kind_of(doc.get()) != json::Kind::object)
        return error("%S: bad format", path);
    json_get_int64(doc.get(), "time", &time);
    json_get_int64(doc.get(), "count", &count);
    json::Ref arr = json::object_get(doc.get(), "skipped");
    size_t n = arr ? json::array_length(arr.get()) : 0;
    for (size_t i = 0; i < n && out.size() < kSkippedKept; ++i) {
        json::Value* e = json::array_at(arr.get(), i);
        auto p = json_get_wstr(e, "path", kPathMax);
        json::Ref reason = json::object_get(e, "reason");
        const std::string* r = reason ? json::as_string(reason.get()) : nullptr;
        if (!p || p->empty() || !r) continue;
        auto at = std::find(std::begin(kReasonNames), std::end(kReasonNames), *r);
        if (at == std::end(kReasonNames)) continue;
        Skipped s{*p, static_cast<SkipReason>(at - std::begin(kReasonNames)), {}};
        json::Ref err = json::object_get(e, "error");
        if (const std::string* t = err ? json::as_string(err.get()) : nullptr)
            s.error = t->substr(0, 256);
        out.push_back(std::move(s));
    }
    count = std::max<int64_t>(count, static_cast<int64_t>(out.size()));
    return 0;
}

int64_t skipped_count(repository& repo) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.skipped_count >= 0) return repo.skipped_count;
    }
    std::vector<Skipped> items;
    int64_t count = 0, time = 0;
    if (load_skipped(repo, items, count, time) != 0) count = 0;
    plat::MutexLock g(repo.lock);
    if (repo.skipped_count < 0) repo.skipped_count = count;
    return repo.skipped_count;
}

}  // namespace pm
