// pellomar-cli: the engine's command protocol for terminals and scripts.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/engine_link.h"
#include "engine/base/codec.h"
#include "engine/base/leakcheck.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/store/fid.h"
#include "platform/unicode.h"

using namespace pm;
using namespace pm::cli;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kNoEngine = 3;

struct Args {
    std::vector<std::string> words;           // positional
    std::map<std::string, std::string> opts;  // --name value, or "" for a flag
    bool flag(const char* name) const { return opts.count(name) > 0; }
};

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(EngineClient&, const Args&);
};

std::string narrow(const std::u16string& w) { return plat::narrow(w); }

json::Ref ask(EngineClient& c, int cmdid, std::initializer_list<std::pair<const char*, json::Ref>> keys = {}) {
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(cmdid));
    for (auto& [k, v] : keys)
        if (v) json::object_add(req.get(), k, v);
    return c.request(req.get());
}

int code_of(const json::Ref& r) {
    json::Ref c = json::object_get(r.get(), "code");
    return c ? json::as_int(c.get()) : -99;
}

int fail(const char* what) {
    std::fprintf(stderr, "pellomar-cli: %s\n", what);
    return kFailed;
}

std::optional<std::u16string> root_arg(const Args& a, size_t i) {
    if (a.words.size() <= i) return std::nullopt;
    auto r = device_root(a.words[i]);
    if (!r) std::fprintf(stderr, "pellomar-cli: not a drive: %s\n", a.words[i].c_str());
    return r;
}

// The versions of a device, newest first.
struct Version {
    int64_t date;
    FID tree, commit;
};
std::optional<std::vector<Version>> versions_of(EngineClient& c, const std::u16string& root, int64_t begin, int64_t end) {
    json::Ref r = ask(c, CMD_LIST_COMMITS, {{"root", json::wstring(root)}, {"timeBegin", json::integer(static_cast<int32_t>(begin))},
                                            {"timeEnd", json::integer(static_cast<int32_t>(end))}});
    if (code_of(r) != 0) return std::nullopt;
    std::vector<Version> out;
    json::Ref list = json::object_get(r.get(), "commit");
    for (size_t i = 0; i < json::array_length(list.get()); ++i) {
        const json::Value* v = json::array_at(list.get(), i);
        Version ver;
        ver.date = static_cast<uint32_t>(json::as_int(json::object_get(v, "date").get()));
        json::as_bytes(json::object_get(v, "tree_fid").get(), ver.tree.b.data(), 24);
        json::as_bytes(json::object_get(v, "commit_fid").get(), ver.commit.b.data(), 24);
        out.push_back(ver);
    }
    return out;
}

// The version at or before --at (the newest without it).
std::optional<Version> version_at(EngineClient& c, const std::u16string& root, const Args& a) {
    int64_t end = 0;
    if (a.flag("at")) {
        auto t = parse_time(a.opts.at("at"));
        if (!t) return fail("--at takes YYYY-MM-DD [HH:MM[:SS]] or seconds since 1970"), std::nullopt;
        end = *t;
    }
    auto list = versions_of(c, root, 0, end);
    if (!list || list->empty()) return fail("no version there"), std::nullopt;
    return list->front();
}

// The entry at a path of a version: {fid, size, mtime}, or nothing.
std::optional<FID> entry_at(EngineClient& c, const std::u16string& root, const Version& v, const std::u16string& path) {
    if (path == u"/") return v.tree;
    json::Ref e = ask(c, CMD_LOOKUP_PATH, {{"root", json::wstring(root)}, {"fid", json::bytes(v.tree.b.data(), 24)},
                                           {"path", json::wstring(path)}});
    FID f;
    if (!json::as_bytes(json::object_get(e.get(), "fid").get(), f.b.data(), 24)) return std::nullopt;
    return f;
}

int cmd_status(EngineClient& c, const Args&) {
    json::Ref s = ask(c, CMD_STATUS);
    if (!s) return kNoEngine;
    std::printf("%s\n", narrow(json_get_wstr(s.get(), "summary").value_or(u"")).c_str());
    if (json::Ref p = json::object_get(s.get(), "progress_message")) std::printf("%s\n", narrow(*json::as_wstring(p.get())).c_str());
    if (json::Ref f = json::object_get(s.get(), "file_processing")) std::printf("file: %s\n", narrow(*json::as_wstring(f.get())).c_str());
    if (json::Ref b = json::object_get(s.get(), "bubble_message")) std::printf("notice: %s\n", narrow(*json::as_wstring(b.get())).c_str());
    return kOk;
}

int cmd_watch(EngineClient& c, const Args&) {
    for (;;) {
        json::Ref s = ask(c, CMD_STATUS);
        if (!s) return kNoEngine;
        std::string line = narrow(json_get_wstr(s.get(), "summary").value_or(u""));
        if (json::Ref p = json::object_get(s.get(), "progress_message")) line += "  " + narrow(*json::as_wstring(p.get()));
        if (json::Ref f = json::object_get(s.get(), "file_processing")) line += "  " + narrow(*json::as_wstring(f.get()));
        std::printf("\r\033[K%s", line.c_str());
        if (json::Ref b = json::object_get(s.get(), "bubble_message")) std::printf("\n%s\n", narrow(*json::as_wstring(b.get())).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int cmd_devices(EngineClient& c, const Args&) {
    json::Ref list = ask(c, CMD_LIST_DEVICES);
    if (!list) return kNoEngine;
    for (size_t i = 0; i < json::array_length(list.get()); ++i) {
        const json::Value* d = json::array_at(list.get(), i);
        std::printf("%s  password: %s  size: %s  free: %s\n", narrow(*json::as_wstring(json::object_get(d, "path").get())).c_str(),
                    json::as_int(json::object_get(d, "has_passwd").get()) ? "yes" : "no",
                    narrow(format_size(json::as_int64(json::object_get(d, "volume_size").get()))).c_str(),
                    narrow(format_size(json::as_int64(json::object_get(d, "free_size").get()))).c_str());
    }
    return kOk;
}

int cmd_create(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    json::Ref pw;
    if (a.flag("password")) {
        auto p1 = read_password("new password: ");
        auto p2 = read_password("again: ");
        if (!p1 || p1 != p2) return fail("the two passwords differ or are empty");
        pw = password_digest(*p1);
    }
    if (code_of(ask(c, CMD_CREATE_DEVICE, {{"root", json::wstring(*root)}, {"passwd", pw}})) != 0)
        return fail("could not make a backup device there (it may hold one already)");
    std::printf("backup device made on %c:\n", static_cast<char>((*root)[1]));
    return kOk;
}

int cmd_delete_device(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    if (code_of(ask(c, CMD_DELETE_DEVICE, {{"root", json::wstring(*root)}})) != 0) return fail("no backup device there");
    std::printf("the backup on %c: will be erased\n", static_cast<char>((*root)[1]));
    return kOk;
}

int cmd_subscribe(EngineClient& c, const Args& a) {
    if (a.words.empty()) return kUsage;
    auto p = local_path(a.words[0]);
    if (!p) return fail("not a local path");
    int r = code_of(ask(c, CMD_SUBSCRIBE, {{"local_path", json::wstring(*p)}}));
    if (r == 1) return std::printf("already backed up as part of another subscription\n"), kOk;
    if (r != 0) return fail("could not subscribe that path");
    std::printf("subscribed %s\n", a.words[0].c_str());
    return kOk;
}

int cmd_unsubscribe(EngineClient& c, const Args& a) {
    if (a.words.empty()) return kUsage;
    auto p = local_path(a.words[0]);
    if (!p || code_of(ask(c, CMD_UNSUBSCRIBE, {{"local_path", json::wstring(*p)}})) != 0) return fail("not subscribed");
    std::printf("unsubscribed %s\n", a.words[0].c_str());
    return kOk;
}

int cmd_subscriptions(EngineClient& c, const Args&) {
    // The list is the host's, but the protocol asks for it through a device:
    // any present one answers the same.
    json::Ref devs = ask(c, CMD_LIST_DEVICES);
    if (json::array_length(devs.get()) == 0) return fail("the subscriptions are listed through a device: none is present");
    std::u16string path = *json::as_wstring(json::object_get(json::array_at(devs.get(), 0), "path").get());
    json::Ref r = ask(c, CMD_LIST_SUBSCRIPTIONS, {{"root", json::wstring(std::u16string{u'/', path[0], u'/'})},
                                                  {"tree", json::bytes(kZeroFid.b.data(), 24)}});
    if (code_of(r) != 0) return fail("the engine did not list the subscriptions");
    json::Ref list = json::object_get(r.get(), "subscriptions");
    for (size_t i = 0; i < json::array_length(list.get()); ++i)
        std::printf("%s\n", narrow(*json::as_wstring(json::object_get(json::array_at(list.get(), i), "local_path").get())).c_str());
    return kOk;
}

int cmd_versions(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    int64_t begin = 0, end = 0;
    if (a.flag("day")) {
        auto t = parse_time(a.opts.at("day"));
        if (!t) return fail("--day takes YYYY-MM-DD");
        begin = *t;
        end = *t + 86399;
    }
    auto list = versions_of(c, *root, begin, end);
    if (!list) return fail("no backup device there");
    for (const Version& v : *list) std::printf("%s  %s\n", format_time(v.date).c_str(), fid_text(v.commit).c_str());
    return kOk;
}

int cmd_ls(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    auto v = version_at(c, *root, a);
    if (!v) return kFailed;
    std::u16string path = a.words.size() > 1 ? local_path(a.words[1]).value_or(u"") : u"/";
    auto fid = entry_at(c, *root, *v, path);
    if (!fid) return fail("no such path in that version");
    if (fid->type() != kTypeTree) return std::printf("%s  %llu bytes\n", a.words[1].c_str(), static_cast<unsigned long long>(fid->size())), kOk;
    json::Ref r = ask(c, CMD_LIST_TREE, {{"root", json::wstring(*root)}, {"fid", json::bytes(fid->b.data(), 24)}});
    if (code_of(r) != 0) return fail("cannot list it (a protected device must be unlocked first)");
    json::Ref tree = json::object_get(r.get(), "tree");
    for (size_t i = 0; i < json::array_length(tree.get()); ++i) {
        const json::Value* e = json::array_at(tree.get(), i);
        FID f;
        json::as_bytes(json::object_get(e, "fid").get(), f.b.data(), 24);
        std::printf("%s %12lld  %s  %s\n", f.type() == kTypeTree ? "d" : "-",
                    static_cast<long long>(json::as_int64(json::object_get(e, "size").get())),
                    format_time(json::as_int64(json::object_get(e, "mtime").get())).c_str(),
                    narrow(*json::as_wstring(json::object_get(e, "name").get())).c_str());
    }
    return kOk;
}

int cmd_restore(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root || a.words.size() < 3) return kUsage;
    auto v = version_at(c, *root, a);
    if (!v) return kFailed;
    auto path = local_path(a.words[1]);
    auto target = local_path(a.words[2]);
    if (!path || !target) return fail("not a local path");
    auto fid = entry_at(c, *root, *v, *path);
    if (!fid) return fail("no such path in that version");
    if (code_of(ask(c, CMD_CHECKOUT, {{"root", json::wstring(*root)}, {"fid", json::bytes(fid->b.data(), 24)},
                                      {"path", json::wstring(*target)}})) != 0)
        return fail("restore failed (a protected device must be unlocked first)");
    std::printf("restored %s of %s to %s\n", a.words[1].c_str(), format_time(v->date).c_str(), a.words[2].c_str());
    return kOk;
}

int cmd_delete_version(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root || a.words.size() < 2) return kUsage;
    auto t = parse_time(a.words[1]);
    if (!t) return fail("TIME takes YYYY-MM-DD HH:MM:SS or seconds since 1970");
    auto list = versions_of(c, *root, 0, *t);
    if (!list || list->empty() || list->front().date != *t) return fail("no version made at that time");
    if (code_of(ask(c, CMD_REMOVE_COMMIT, {{"root", json::wstring(*root)}, {"commit_fid", json::bytes(list->front().commit.b.data(), 24)}})) != 0)
        return fail("that version cannot be deleted (the newest one, or a device made on another host)");
    std::printf("deleted the version of %s\n", format_time(*t).c_str());
    return kOk;
}

int cmd_unlock(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    auto pw = read_password("password: ");
    if (code_of(ask(c, CMD_UNLOCK, {{"root", json::wstring(*root)}, {"save", json::integer(a.flag("remember") ? 1 : 0)},
                                    {"passwd", pw ? password_digest(*pw) : json::Ref()}})) != 0)
        return fail("no backup device there");
    if (code_of(ask(c, CMD_QUERY_UNLOCKED, {{"root", json::wstring(*root)}})) != 1) return fail("wrong password");
    std::printf("unlocked\n");
    return kOk;
}

int cmd_passwd(EngineClient& c, const Args& a) {
    auto root = root_arg(a, 0);
    if (!root) return kUsage;
    auto old_pw = read_password("current password (empty for none): ");
    auto new1 = read_password("new password (empty to remove it): ");
    auto new2 = read_password("again: ");
    if (new1 != new2) return fail("the two new passwords differ");
    if (code_of(ask(c, CMD_CHANGE_PASSWD, {{"root", json::wstring(*root)},
                                           {"passwd_old", old_pw ? password_digest(*old_pw) : json::Ref()},
                                           {"passwd_new", new1 ? password_digest(*new1) : json::Ref()}})) != 0)
        return fail("the password was not changed (wrong current password?)");
    std::printf(new1 ? "password changed\n" : "password removed\n");
    return kOk;
}

int count_versions(EngineClient& c) {
    int n = 0;
    json::Ref devs = ask(c, CMD_LIST_DEVICES);
    for (size_t i = 0; i < json::array_length(devs.get()); ++i) {
        std::u16string path = *json::as_wstring(json::object_get(json::array_at(devs.get(), i), "path").get());
        if (auto list = versions_of(c, std::u16string{u'/', path[0], u'/'}, 0, 0)) n += static_cast<int>(list->size());
    }
    return n;
}

int cmd_backup_now(EngineClient& c, const Args& a) {
    int before = a.flag("wait") ? count_versions(c) : 0;
    json::Ref r = ask(c, CMD_BACKUP_NOW);
    if (code_of(r) != 0) return fail("the engine did not take the request");
    if (!a.flag("wait")) return std::printf("backup requested\n"), kOk;
    int target = json::as_int(json::object_get(r.get(), "pass").get());
    for (;;) {
        json::Ref s = ask(c, CMD_STATUS);
        if (!s) return kNoEngine;
        if (json::as_int(json::object_get(s.get(), "pass").get()) >= target) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int after = count_versions(c);
    std::printf(after > before ? "backup done: a new version was made\n" : "backup done: nothing changed\n");
    return kOk;
}

const Command kCommands[] = {
    {"status", "status", "Shows what the engine is doing and its latest notice.", cmd_status},
    {"watch", "watch", "Shows the engine's state as a live line until interrupted.", cmd_watch},
    {"devices", "devices", "Lists the backup devices present.", cmd_devices},
    {"create-device", "create-device ROOT [--password]", "Makes the drive ROOT (E:, /E/ or its folder) a backup device.", cmd_create},
    {"delete-device", "delete-device ROOT", "Erases the backup on ROOT (at the next pass).", cmd_delete_device},
    {"subscribe", "subscribe PATH", "Adds a local file or folder to the automatic backup.", cmd_subscribe},
    {"unsubscribe", "unsubscribe PATH", "Stops backing up PATH.", cmd_unsubscribe},
    {"subscriptions", "subscriptions", "Lists what is backed up.", cmd_subscriptions},
    {"versions", "versions ROOT [--day YYYY-MM-DD]", "Lists the versions on a device, newest first.", cmd_versions},
    {"ls", "ls ROOT [--at TIME] [PATH]", "Lists a folder of the version at TIME (the newest without it).", cmd_ls},
    {"restore", "restore ROOT [--at TIME] PATH TARGET", "Restores PATH of a version to TARGET.", cmd_restore},
    {"delete-version", "delete-version ROOT TIME", "Deletes the version made at TIME.", cmd_delete_version},
    {"unlock", "unlock ROOT [--remember]", "Unlocks a protected device for browsing and restoring.", cmd_unlock},
    {"passwd", "passwd ROOT", "Sets, changes or removes the password of a device.", cmd_passwd},
    {"backup-now", "backup-now [--wait]", "Starts a backup pass now; --wait returns when it has ended.", cmd_backup_now},
};

void help() {
    std::printf("usage: pellomar-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) std::printf("  %-40s %s\n", c.usage, c.help);
    std::printf("\nTIME: YYYY-MM-DD [HH:MM[:SS]] (local time) or seconds since 1970.\n"
                "exit codes: 0 done, 1 refused or failed, 2 wrong usage, 3 no engine.\n");
}

}  // namespace

int main(int argc, char** argv) {
    leakcheck_init();
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        help();
        return argc < 2 ? kUsage : kOk;
    }
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "pellomar-cli: unknown command %s (see --help)\n", argv[1]);
        return kUsage;
    }
    Args args;
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        if (w == "--help") {
            std::printf("usage: pellomar-cli %s\n%s\n", cmd->usage, cmd->help);
            return kOk;
        }
        if (w.rfind("--", 0) == 0) {
            bool takes_value = w == "--at" || w == "--day";
            if (takes_value && i + 1 >= argc) {
                std::fprintf(stderr, "pellomar-cli: %s needs a value\n", w.c_str());
                return kUsage;
            }
            args.opts[w.substr(2)] = takes_value ? argv[++i] : "";
        } else {
            args.words.push_back(w);
        }
    }
    auto client = start_engine();
    if (!client) return kNoEngine;
    int r = cmd->run(*client, args);
    if (r == kUsage) std::fprintf(stderr, "usage: pellomar-cli %s\n", cmd->usage);
    client.reset();  // gives the port back to the session's registry
    std::fflush(nullptr);
    std::_Exit(r);
}
