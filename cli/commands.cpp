#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/engine_link.h"
#include "cli/output.h"
#include "cli/reply.h"
#include "engine/ipc/commands.h"
#include "engine/ipc/password.h"
#include "platform/unicode.h"

namespace pm::cli {

json::Ref Engine::ask(int cmdid, Keys keys) {
    if (!started_) {
        started_ = true;
        client_ = start_engine();
    }
    if (!client_) return json::Ref();  // start_engine said why
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(cmdid));
    for (auto& [k, v] : keys)
        if (v) json::object_add(req.get(), k, v);
    json::Ref r = client_->request(req.get());
    if (!r) std::fprintf(stderr, "no answer from the engine (it may have ended)\n");
    return r;
}

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return kFailed;
}

int unexpected() {
    return fail("unexpected reply from the engine");
}

// The reply read by `read`; nothing after reporting why, with the exit code
// in rc.
template <typename T>
std::optional<T> ask_for(Engine& e, int& rc, std::optional<T> (*read)(const json::Value*),
                         int cmdid, Engine::Keys keys = {}) {
    json::Ref r = e.ask(cmdid, keys);
    if (!r) {
        rc = kNoEngine;
        return std::nullopt;
    }
    std::optional<T> v = read(r.get());
    if (!v) rc = unexpected();
    return v;
}

std::u16string root_of(const Options& o) {
    return plat::widen(o.root);
}
std::u16string root_of(char letter) {
    return std::u16string{u'/', static_cast<char16_t>(letter), u'/'};
}
char letter_of(const Options& o) {
    return o.root.size() > 1 ? o.root[1] : '?';
}

json::Ref fid_json(const FID& f) {
    return json::bytes(f.b.data(), f.b.size());
}

// The versions of a device made from begin to end, newest first (0: no limit).
std::optional<std::vector<reply::Version>> versions_of(Engine& e, int& rc,
                                                       const std::u16string& root, int64_t begin,
                                                       int64_t end) {
    auto v = ask_for(e, rc, reply::versions, CMD_LIST_COMMITS,
                     {{"root", json::wstring(root)},
                      {"timeBegin", json::integer(static_cast<int32_t>(begin))},
                      {"timeEnd", json::integer(static_cast<int32_t>(end))}});
    if (!v) return std::nullopt;
    if (v->code != 0) {
        rc = fail("no backup device there");
        return std::nullopt;
    }
    return std::move(v->list);
}

// The version at or before `at` (the newest without it).
std::optional<reply::Version> version_at(Engine& e, int& rc, const std::u16string& root,
                                         std::optional<int64_t> at) {
    // The engine takes an end of 0 for no limit; nothing is that old.
    if (at == 0) {
        rc = fail("no version there");
        return std::nullopt;
    }
    auto list = versions_of(e, rc, root, 0, at.value_or(0));
    if (!list) return std::nullopt;
    if (list->empty()) {
        rc = fail("no version there");
        return std::nullopt;
    }
    return list->front();
}

// The entry at a path (engine form) of a version.
std::optional<reply::Entry> entry_at(Engine& e, int& rc, const std::u16string& root,
                                     const reply::Version& v, const std::u16string& path) {
    if (path == u"/") return reply::Entry{u"/", v.tree, 0, v.date};
    auto found = ask_for(
        e, rc, reply::lookup, CMD_LOOKUP_PATH,
        {{"root", json::wstring(root)}, {"fid", fid_json(v.tree)}, {"path", json::wstring(path)}});
    if (!found) return std::nullopt;
    if (!found->fid) {
        rc = fail("no such path in that version");
        return std::nullopt;
    }
    std::u16string name = path.substr(path.find_last_of(u'/', path.size() - 2) + 1);
    if (name.size() > 1 && name.back() == u'/') name.pop_back();
    return reply::Entry{name, *found->fid,
                        found->size.value_or(static_cast<int64_t>(found->fid->size())),
                        found->mtime.value_or(0)};
}

// Versions on every present device, for telling whether a pass made one.
std::optional<size_t> count_versions(Engine& e, int& rc) {
    auto devices = ask_for(e, rc, reply::devices, CMD_LIST_DEVICES);
    if (!devices) return std::nullopt;
    size_t n = 0;
    for (const reply::Device& d : *devices) {
        auto v = ask_for(e, rc, reply::versions, CMD_LIST_COMMITS,
                         {{"root", json::wstring(root_of(d.letter))},
                          {"timeBegin", json::integer(0)},
                          {"timeEnd", json::integer(0)}});
        if (!v) return std::nullopt;
        if (v->code == 0) n += v->list.size();  // a device that went meanwhile has none
    }
    return n;
}

std::optional<std::u16string> local_arg(const std::string& typed) {
    auto p = local_path(typed);
    if (!p) std::fprintf(stderr, "not a local path: %s\n", typed.c_str());
    return p;
}

}  // namespace

int cmd_status(Engine& e, const Options& o) {
    int rc = kOk;
    auto s = ask_for(e, rc, reply::status, CMD_STATUS);
    if (!s) return rc;
    print_status(*s, o.json);
    if (!o.json && s->skipped.value_or(0) > 0) {
        // Which devices: the one to ask `skipped` about.
        auto devices = ask_for(e, rc, reply::devices, CMD_LIST_DEVICES);
        if (!devices) return rc;
        print_skipped_counts(*devices);
    }
    return kOk;
}

int cmd_skipped(Engine& e, const Options& o) {
    int rc = kOk;
    auto s =
        ask_for(e, rc, reply::skipped, CMD_LIST_SKIPPED, {{"root", json::wstring(root_of(o))}});
    if (!s) return rc;
    if (s->code != 0) return fail("no backup device there");
    print_skipped(*s, o.json);
    return kOk;
}

int cmd_watch(Engine& e, const Options&) {
    // Redrawn in place on a terminal; elsewhere (a log, a pipe) a line per
    // change, without terminal escapes.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    std::string last;
    bool first = true;
    for (;;) {
        int rc = kOk;
        auto s = ask_for(e, rc, reply::status, CMD_STATUS);
        if (!s) return rc;
        std::string line = watch_line(*s, terminal);
        if (terminal)
            std::printf("\r\033[K%s", line.c_str());
        else if (first || line != last)
            std::printf("%s\n", line.c_str());
        first = false;
        last = line;
        if (s->notice) std::printf(terminal ? "\n%s\n" : "%s\n", plat::narrow(*s->notice).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int cmd_devices(Engine& e, const Options& o) {
    int rc = kOk;
    auto list = ask_for(e, rc, reply::devices, CMD_LIST_DEVICES);
    if (!list) return rc;
    print_devices(*list, o.json);
    return kOk;
}

int cmd_create_device(Engine& e, const Options& o) {
    json::Ref pw;
    if (o.password) {
        auto p1 = read_password("new password: ");
        auto p2 = read_password("again: ");
        if (!p1 || p1 != p2) return fail("the two passwords differ or are empty");
        pw = password_digest(*p1);
    }
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_CREATE_DEVICE,
                     {{"root", json::wstring(root_of(o))}, {"passwd", pw}});
    if (!c) return rc;
    if (*c != 0) return fail("could not make a backup device there (it may hold one already)");
    std::printf("backup device made on %c:\n", letter_of(o));
    return kOk;
}

int cmd_delete_device(Engine& e, const Options& o) {
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_DELETE_DEVICE, {{"root", json::wstring(root_of(o))}});
    if (!c) return rc;
    if (*c != 0) return fail("no backup device there");
    std::printf("the backup on %c: will be erased\n", letter_of(o));
    return kOk;
}

int cmd_subscribe(Engine& e, const Options& o) {
    auto p = local_arg(o.path);
    if (!p) return kFailed;
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_SUBSCRIBE, {{"local_path", json::wstring(*p)}});
    if (!c) return rc;
    if (*c == 1) return std::printf("already backed up as part of another subscription\n"), kOk;
    if (*c != 0) return fail("could not subscribe that path");
    std::printf("subscribed %s\n", o.path.c_str());
    return kOk;
}

int cmd_unsubscribe(Engine& e, const Options& o) {
    auto p = local_arg(o.path);
    if (!p) return kFailed;
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_UNSUBSCRIBE, {{"local_path", json::wstring(*p)}});
    if (!c) return rc;
    if (*c != 0) return fail("not subscribed");
    std::printf("unsubscribed %s\n", o.path.c_str());
    return kOk;
}

int cmd_subscriptions(Engine& e, const Options& o) {
    // The list is the host's, but the protocol asks for it through a device:
    // any present one answers the same.
    int rc = kOk;
    auto devices = ask_for(e, rc, reply::devices, CMD_LIST_DEVICES);
    if (!devices) return rc;
    if (devices->empty())
        return fail("the subscriptions are listed through a device: none is present");
    auto r = ask_for(
        e, rc, reply::subscriptions, CMD_LIST_SUBSCRIPTIONS,
        {{"root", json::wstring(root_of(devices->front().letter))}, {"tree", fid_json(kZeroFid)}});
    if (!r) return rc;
    if (r->code != 0) return fail("the engine did not list the subscriptions");
    print_subscriptions(r->list, o.json);
    return kOk;
}

int cmd_versions(Engine& e, const Options& o) {
    int64_t begin = 0, end = 0;
    if (o.day) {
        begin = *o.day;
        end = std::min(*o.day + 86399, kTimeMax);
    }
    int rc = kOk;
    auto list = versions_of(e, rc, root_of(o), begin, end);
    if (!list) return rc;
    print_versions(*list, o.json);
    return kOk;
}

// Asking whether a protected device is unlocked is what applies a password
// remembered on this host ("unlock --remember"), as the desktop client asks
// before it browses. A comm failure is the only outcome that matters here.
bool apply_saved_key(Engine& e, int& rc, const std::u16string& root) {
    return ask_for(e, rc, reply::code, CMD_QUERY_UNLOCKED, {{"root", json::wstring(root)}})
        .has_value();
}

int cmd_ls(Engine& e, const Options& o) {
    std::u16string path = u"/";
    if (!o.path.empty()) {
        auto p = local_arg(o.path);
        if (!p) return kFailed;
        path = *p;
    }
    std::u16string root = root_of(o);
    int rc = kOk;
    auto v = version_at(e, rc, root, o.at);
    if (!v) return rc;
    auto entry = entry_at(e, rc, root, *v, path);
    if (!entry) return rc;
    if (!entry->folder()) return print_file(o.path, *entry, o.json), kOk;
    if (!apply_saved_key(e, rc, root)) return rc;
    auto r = ask_for(e, rc, reply::listing, CMD_LIST_TREE,
                     {{"root", json::wstring(root)}, {"fid", fid_json(entry->fid)}});
    if (!r) return rc;
    if (r->code != 0) return fail("cannot list it (a protected device must be unlocked first)");
    print_listing(r->entries, o.json);
    return kOk;
}

int cmd_restore(Engine& e, const Options& o) {
    auto path = local_arg(o.path);
    if (!path) return kFailed;
    auto target = local_arg(o.target);
    if (!target) return kFailed;
    if (!o.overwrite && local_path_taken(o.target, *target))
        return fail("target exists; choose another path or pass --overwrite");
    std::u16string root = root_of(o);
    int rc = kOk;
    auto v = version_at(e, rc, root, o.at);
    if (!v) return rc;
    auto entry = entry_at(e, rc, root, *v, *path);
    if (!entry) return rc;
    if (!apply_saved_key(e, rc, root)) return rc;
    // The version's time for the target itself: a FID carries none (what is
    // inside a folder has its own).
    json::Ref mtime = *path == u"/" ? json::Ref() : json::int64(entry->mtime);
    auto r = ask_for(e, rc, reply::restore, CMD_CHECKOUT,
                     {{"root", json::wstring(root)},
                      {"fid", fid_json(entry->fid)},
                      {"path", json::wstring(*target)},
                      {"mtime", mtime}});
    if (!r) return rc;
    if (r->failed && *r->failed > 0) {
        std::fprintf(stderr,
                     "restore incomplete: %lld %s could not be restored (see the engine's log)\n",
                     static_cast<long long>(*r->failed), *r->failed == 1 ? "entry" : "entries");
        return kFailed;
    }
    if (r->code != 0) return fail("restore failed (a protected device must be unlocked first)");
    std::printf("restored %s of %s to %s\n", o.path.c_str(), format_time(v->date).c_str(),
                o.target.c_str());
    return kOk;
}

int cmd_delete_version(Engine& e, const Options& o) {
    std::u16string root = root_of(o);
    int rc = kOk;
    auto list = versions_of(e, rc, root, 0, o.time);
    if (!list) return rc;
    if (list->empty() || list->front().date != o.time) return fail("no version made at that time");
    auto c =
        ask_for(e, rc, reply::code, CMD_REMOVE_COMMIT,
                {{"root", json::wstring(root)}, {"commit_fid", fid_json(list->front().commit)}});
    if (!c) return rc;
    if (*c != 0)
        return fail(
            "that version cannot be deleted (the newest one, or a device made on another host)");
    std::printf("deleted the version of %s\n", format_time(o.time).c_str());
    return kOk;
}

int cmd_unlock(Engine& e, const Options& o) {
    std::u16string root = root_of(o);
    auto pw = read_password("password: ");
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_UNLOCK,
                     {{"root", json::wstring(root)},
                      {"save", json::integer(o.remember ? 1 : 0)},
                      {"passwd", pw ? password_digest(*pw) : json::Ref()}});
    if (!c) return rc;
    if (*c != 0) return fail("no backup device there");
    auto unlocked =
        ask_for(e, rc, reply::code, CMD_QUERY_UNLOCKED, {{"root", json::wstring(root)}});
    if (!unlocked) return rc;
    if (*unlocked != 1) return fail("wrong password");
    std::printf("unlocked\n");
    return kOk;
}

int cmd_passwd(Engine& e, const Options& o) {
    auto old_pw = read_password("current password (empty for none): ");
    auto new1 = read_password("new password (empty to remove it): ");
    auto new2 = read_password("again: ");
    if (new1 != new2) return fail("the two new passwords differ");
    int rc = kOk;
    auto c = ask_for(e, rc, reply::code, CMD_CHANGE_PASSWD,
                     {{"root", json::wstring(root_of(o))},
                      {"passwd_old", old_pw ? password_digest(*old_pw) : json::Ref()},
                      {"passwd_new", new1 ? password_digest(*new1) : json::Ref()}});
    if (!c) return rc;
    if (*c != 0) return fail("the password was not changed (wrong current password?)");
    std::printf(new1 ? "password changed\n" : "password removed\n");
    return kOk;
}

int cmd_backup_now(Engine& e, const Options& o) {
    int rc = kOk;
    std::optional<size_t> before = 0;
    if (o.wait && !(before = count_versions(e, rc))) return rc;
    auto r = ask_for(e, rc, reply::backup_now, CMD_BACKUP_NOW);
    if (!r) return rc;
    if (r->code != 0) return fail("the engine did not take the request");
    if (!o.wait) return std::printf("backup requested\n"), kOk;
    if (!r->pass) return unexpected();
    for (;;) {
        auto s = ask_for(e, rc, reply::status, CMD_STATUS);
        if (!s) return rc;
        if (!s->passes) return unexpected();
        if (*s->passes >= *r->pass) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto after = count_versions(e, rc);
    if (!after) return rc;
    std::printf(*after > *before ? "backup done: a new version was made\n"
                                 : "backup done: nothing changed\n");
    return kOk;
}

}  // namespace pm::cli
