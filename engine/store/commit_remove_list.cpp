/*
 * Keeps the removed versions in the repository handle and mirrors them to the device as a JSON
 * blob with a small pointer file. Loading goes from pointer to blob to list, while saving writes
 * the blob first, syncs, and only then replaces the pointer. The repository lock covers the list
 * and its flags but is released around device reads and writes, so other threads can go on using
 * the list meanwhile.
 */
#include "engine/store/commit_remove_list.h"

#include <ctime>

#include "engine/base/error.h"
#include "engine/host/safe_write.h"
#include "engine/json/json.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"

namespace pm {

namespace {
constexpr char16_t kPointer[] = u"config/commit_remove_list";
}

int load_remove_list(repository& repo) {
    {
        plat::MutexLock g(repo.lock);
        // Entries in the handle count as loaded, so a second call does not append the stored ones
        // twice. An empty list is looked up on the device again at each call.
        if (!repo.remove_list.empty()) return 0;
    }
    std::string text;
    if (read_file_safe(repo.path_of(kPointer), text, 4096) != 0) {
        // No pointer file means that no list was ever stored, which is a success with nothing to
        // load.
        if (errno == ENOENT) return 0;
        return error("commit-remove-list: %s", errno_text(errno));
    }
    auto fid = text.size() == 48 ? fid_from_text(text) : std::nullopt;
    if (!fid)
        return error("read error: %s", text.size() == 48 ? "not an object name" : "wrong length");
    ObjectData content = read_object(repo, *fid);
    if (!content) return error("failed to get content of commit remove list");
    int err;
    // The size includes the zero byte that save_remove_list puts at the end, so the parser is
    // given that byte too.
    json::Ref v = json::parse(
        std::string_view(reinterpret_cast<char*>(content.data.get()), content.size), &err);
    if (err != json::kSuccess) return error("failed to parse");
    json::Ref version = json::object_get(v.get(), "version");
    json::Ref list = json::object_get(v.get(), "remove-list");
    // The version only has to be present; its value is not compared.
    if (!version || json::kind_of(list.get()) != json::Kind::array) return error("parse");
    plat::MutexLock g(repo.lock);
    repo.remove_list_fid = *fid;
    for (size_t i = 0; i < json::array_length(list.get()); ++i) {
        const json::Value* e = json::array_at(list.get(), i);
        json::Ref time = json::object_get(e, "time");
        repository::RemoveEntry entry;
        // An entry without a time or a readable fid is passed over, and the rest of the list still
        // loads.
        if (!time || !json::as_bytes(json::object_get(e, "fid").get(), entry.fid.b.data(), 24))
            continue;
        // Times are stored as signed 32-bit numbers and turned back here: 2147483648 is written as
        // -2147483648 and reads as 2147483648 again.
        entry.time = static_cast<uint32_t>(json::as_int64(time.get()));
        repo.remove_list.push_back(entry);
    }
    repo.remove_list_changed = false;
    return 0;
}

int save_remove_list(repository& repo) {
    std::string text;
    {
        plat::MutexLock g(repo.lock);
        if (!repo.remove_list_changed) return 0;
        json::Ref v = json::object();
        json::object_add(v.get(), "version", json::integer(1));
        json::Ref list = json::array();
        for (const repository::RemoveEntry& e : repo.remove_list) {
            json::Ref o = json::object();
            json::object_add(o.get(), "fid", json::bytes(e.fid.b.data(), 24));
            json::object_add(o.get(), "time", json::integer(static_cast<int32_t>(e.time)));
            json::array_append(list.get(), std::move(o));
        }
        json::object_add(v.get(), "remove-list", std::move(list));
        text = json::write(v.get());
        repo.remove_list_changed = false;
    }
    text.push_back('\0');  // the stored list ends with a zero byte
    FID fid;
    if (write_object(repo, kTypeBlob, text.data(), text.size(), &fid) != 0)
        return error("failed to write file");
    {
        plat::MutexLock g(repo.lock);
        repo.remove_list_fid = fid;
    }
    std::string letters = fid_text(fid);
    if (repo.sync() != 0) return -1;  // the pointer must not name a list still in the cache
    return repo.write_file(kPointer, letters.data(), letters.size());
}

// Works in memory only, so the entry reaches the device with the next save_remove_list. Duplicates
// are not checked for; a second entry for a commit is simply appended.
int add_to_remove_list(repository& repo, const FID& commit) {
    plat::MutexLock g(repo.lock);
    repo.remove_list.push_back({commit, static_cast<uint32_t>(std::time(nullptr))});
    repo.remove_list_changed = true;
    repo.remove_pending = true;
    return 0;
}

// Gives the first match. The lock is released on return, so the position holds only until the list
// next changes.
int find_in_remove_list(repository& repo, const FID& commit) {
    plat::MutexLock g(repo.lock);
    for (size_t i = 0; i < repo.remove_list.size(); ++i)
        if (repo.remove_list[i].fid == commit) return static_cast<int>(i);
    return -1;
}

}  // namespace pm
