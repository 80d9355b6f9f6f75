#include "engine/backup/subscription.h"

#include <algorithm>
#include <ctime>

#include "engine/base/codec.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/host/file_access.h"
#include "engine/host/host_state.h"
#include "engine/json/json_get.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "platform/mutex.h"

namespace pm {
namespace {

constexpr size_t kMaxSubscriptionFile = 16 << 20;

plat::Mutex g_lock;
std::vector<subscription> g_list GUARDED_BY(g_lock);  // sorted by device_path
bool g_loaded GUARDED_BY(g_lock) = false;
bool g_changed GUARDED_BY(g_lock) = false;

// Engine form, without a trailing "/" so that the prefix rule holds for a
// drive root ("C:\" is "/C").
int to_subscription_path(std::u16string_view in, std::u16string& out) {
    if (in.size() >= kPathMax || to_engine_path(in, out) != 0 || out.empty() || out[0] != u'/' ||
        clean_path(out) != 0 || out.find(u'\0') != std::u16string::npos)
        return -1;
    while (out.size() > 1 && out.back() == u'/') out.pop_back();
    return out.size() < 2 ? -1 : 0;  // "/" is the list of drives, nothing to back up
}

void insert_sorted(subscription s) REQUIRES(g_lock) {
    auto it = std::lower_bound(
        g_list.begin(), g_list.end(), s.device_path,
        [](const subscription& a, const std::u16string& d) { return a.device_path < d; });
    if (it != g_list.end() && it->device_path == s.device_path)
        *it = std::move(s);
    else
        g_list.insert(it, std::move(s));
}

// Recovers the host's list from the copy a device keeps of it.
int recover_from_device(repository& repo, std::string& text) {
    uint8_t host[16];
    if (get_host_id(host) != 0) return error("failed to get host id");
    char letters[33];
    letters_encode(host, 16, letters, sizeof letters);
    std::u16string rel = wstrformat(u"config/%s/%02d/subscribe", letters, 0);
    // A device made a moment ago (or never used by this host) has no copy
    // yet: nothing to recover, no failure worth a line.
    FileStatus st;
    if (repo.stat_file(rel, st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return 1;
    std::string pointer;
    if (repo.read_file(rel, pointer, 4096) != 0) {
        if (errno == ENOENT) return 1;
        return -1;
    }
    auto fid = pointer.size() == 48 ? fid_from_text(pointer) : std::nullopt;
    if (!fid) return error("read error: %s", "not an object name");
    ObjectData d = read_object(repo, *fid);
    if (!d) return error("failed to get content of subscription");
    text.assign(reinterpret_cast<char*>(d.data.get()), d.size);
    if (write_host_file("subscription.dat", text.data(), text.size()) != 0) return -1;
    return 0;
}

}  // namespace

bool path_under(std::u16string_view path, std::u16string_view base) {
    if (path.size() < base.size() || path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || path[base.size()] == u'/';
}

int load_subscriptions(repository* repo) {
    {
        plat::MutexLock g(g_lock);
        if (g_loaded) return static_cast<int>(g_list.size());
    }
    std::string text;
    bool found = false;
    if (read_host_file("subscription.dat", text, &found) != 0)
        return error("failed to get content of subscription");
    if (text.size() > kMaxSubscriptionFile) return error("bad format");
    if (!found) {
        warning("subscription file not exist");
        if (!repo) return 0;
        int r = recover_from_device(*repo, text);
        if (r < 0) return -1;
        if (r > 0) {
            warning("subscription file not exist");
            return 0;
        }
    }
    int err;
    json::Ref v = json::parse(text, &err);
    if (err != json::kSuccess) return error("bad format");
    json::Ref version = json::object_get(v.get(), "version");
    json::Ref list = json::object_get(v.get(), "subscriptions");
    if (!version || json::kind_of(list.get()) != json::Kind::array) return error("parse");
    plat::MutexLock g(g_lock);
    if (g_loaded) return static_cast<int>(g_list.size());
    g_list.clear();
    for (size_t i = 0; i < json::array_length(list.get()); ++i) {
        const json::Value* e = json::array_at(list.get(), i);
        subscription s;
        auto wide = [&](const char* key, std::u16string& out) {
            json::Ref w = json::object_get(e, key);
            if (const std::u16string* t = json::as_wstring(w.get()))
                out = t->substr(0, kPathMax - 1);
        };
        wide("local_alias", s.local_alias);
        wide("local_path", s.local_path);
        wide("device_path", s.device_path);
        s.is_dir = json::as_int(json::object_get(e, "is_dir").get());
        if (s.local_path.empty() || s.device_path.empty()) continue;  // nothing to back up or map
        insert_sorted(std::move(s));
    }
    g_loaded = true;
    g_changed = false;
    return static_cast<int>(g_list.size());
}

int save_subscriptions() {
    std::string text;
    {
        plat::MutexLock g(g_lock);
        if (!g_changed) return 0;
        json::Ref v = json::object();
        json::object_add(v.get(), "version", json::integer(1));
        json::Ref arr = json::array();
        for (const subscription& s : g_list) {
            json::Ref o = json::object();
            json::object_add(o.get(), "local_alias", json::wstring(s.local_alias));
            json::object_add(o.get(), "local_path", json::wstring(s.local_path));
            json::object_add(o.get(), "device_path", json::wstring(s.device_path));
            json::object_add(o.get(), "is_dir", json::integer(s.is_dir));
            json::array_append(arr.get(), std::move(o));
        }
        json::object_add(v.get(), "subscriptions", std::move(arr));
        text = json::write(v.get());
        g_changed = false;
    }
    text.push_back('\0');
    return write_host_file("subscription.dat", text.data(), text.size());
}

int add_subscription(std::u16string_view device_path, std::u16string_view local_path) {
    std::u16string d, l;
    if (to_subscription_path(device_path, d) != 0 || to_subscription_path(local_path, l) != 0)
        return error("bad path");
    FileStatus st;
    if (sh_stat(l, st) != 0) return error("stat '%S': %s", l, errno_text(errno));
    if (load_subscriptions(nullptr) < 0) return error("subscription corrupted");
    plat::MutexLock g(g_lock);
    g_loaded = true;
    for (const subscription& s : g_list) {
        if (!path_under(d, s.device_path)) continue;
        return s.device_path == d && s.local_path == l ? 0 : 1;
    }
    insert_sorted(
        {u"", l, d, static_cast<int64_t>(std::time(nullptr)), (st.mode & kModeFolder) ? 1 : 0});
    g_changed = true;
    return 0;
}

int remove_subscription(std::u16string_view local_path) {
    std::u16string l;
    if (to_subscription_path(local_path, l) != 0) return error("bad path");
    if (load_subscriptions(nullptr) < 0) return error("subscription corrupted");
    plat::MutexLock g(g_lock);
    g_loaded = true;
    auto it = std::find_if(g_list.begin(), g_list.end(),
                           [&](const subscription& s) { return s.local_path == l; });
    if (it == g_list.end()) return error("not found");
    g_list.erase(it);
    g_changed = true;
    return 0;
}

json::Ref list_subscriptions() {
    json::Ref arr = json::array();
    plat::MutexLock g(g_lock);
    for (const subscription& s : g_list) {
        json::Ref o = json::object();
        if (!s.local_alias.empty())
            json::object_add(o.get(), "local_alias", json::wstring(s.local_alias));
        json::object_add(o.get(), "local_path", json::wstring(s.local_path));
        json::object_add(o.get(), "device_path", json::wstring(s.device_path));
        json::object_add(o.get(), "date", json::int64(s.date));
        json::object_add(o.get(), "is_dir", json::integer(s.is_dir));
        json::array_append(arr.get(), std::move(o));
    }
    return arr;
}

std::vector<subscription> subscriptions_copy() {
    plat::MutexLock g(g_lock);
    return g_list;
}

std::optional<std::u16string> local_to_device(std::u16string_view local_path) {
    plat::MutexLock g(g_lock);
    for (const subscription& s : g_list)
        if (path_under(local_path, s.local_path))
            return s.device_path + std::u16string(local_path.substr(s.local_path.size()));
    return std::nullopt;
}

std::optional<std::u16string> device_to_local(std::u16string_view device_path) {
    plat::MutexLock g(g_lock);
    for (const subscription& s : g_list)
        if (path_under(device_path, s.device_path))
            return s.local_path + std::u16string(device_path.substr(s.device_path.size()));
    return std::nullopt;
}

void subscriptions_reset() {
    plat::MutexLock g(g_lock);
    g_list.clear();
    g_loaded = false;
    g_changed = false;
}

}  // namespace pm
