/*
 * Carries out the commands by sending requests to the engine and turning the replies into output
 * and an exit code. A request goes through Engine::ask, and ask_for has the reply read into a
 * typed value. When a helper returns nothing, the reason is already printed and the code is in rc,
 * so the caller just returns rc. Commands that work on a version first find the version, then the
 * entry in it, and use that entry's identifier for the listing or restore.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/output.h"
#include "cli/terminal.h"
#include "client/paths.h"
#include "client/replies.h"
#include "platform/unicode.h"

namespace pm::cli {

namespace request = client::request;

// The connection is started by the first request, so a command that fails on its arguments never
// starts it. started_ marks the attempt, not its success: a failed start is not tried again, and
// later calls return an empty reply without a second message.
json::Ref Engine::ask(const client::Request& request) {
    if (!started_) {
        started_ = true;
        // The engine outlives this command only while some client runs; it
        // logs to engine.log, never to our streams.
        connection_.start();
    }
    if (!connection_.started()) return json::Ref();  // start said why
    json::Ref r = connection_.ask(request);
    // Both ways to an empty reply have been reported by the time it is returned, so ask_for only
    // sets the exit code.
    if (!r) std::fprintf(stderr, "no answer from the engine (it may have ended)\n");
    return r;
}

namespace {

// Returns the exit code so that a command can report and leave in one statement.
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
                         const client::Request& req) {
    json::Ref r = e.ask(req);
    if (!r) {
        rc = kNoEngine;
        return std::nullopt;
    }
    std::optional<T> v = read(r.get());
    // An answer that the reader cannot make sense of is a failed command, kFailed, and not
    // kNoEngine: the engine did reply.
    if (!v) rc = unexpected();
    return v;
}

std::optional<int> ask_code(Engine& e, int& rc, const client::Request& req) {
    return ask_for(e, rc, client::reply::code, req);
}

std::u16string root_of(const Options& o) {
    return plat::widen(o.root);
}
// Gives the same form the parser makes of a typed root: 'E' becomes "/E/".
std::u16string root_of(char letter) {
    return std::u16string{u'/', static_cast<char16_t>(letter), u'/'};
}
// The letter is the second character of "/E/". The length test keeps a shorter root from being
// read past its end.
char letter_of(const Options& o) {
    return o.root.size() > 1 ? o.root[1] : '?';
}

// The versions of a device from its list request; nothing after reporting
// why, also when there is no device.
std::optional<std::vector<reply::Version>> versions_of(Engine& e, int& rc,
                                                       const client::Request& req) {
    auto v = ask_for(e, rc, reply::versions, req);
    if (!v) return std::nullopt;
    if (v->code != 0) {
        rc = fail("no backup device there");
        return std::nullopt;
    }
    // The list is a member of a local optional, which a plain return would copy.
    return std::move(v->list);
}

// The version in effect at `at` (the newest without it); nothing after
// reporting why.
std::optional<reply::Version> version_at(Engine& e, int& rc, const std::u16string& root,
                                         std::optional<int64_t> at) {
    auto req = at ? request::version_at(root, *at) : request::newest_version(root);
    if (!req) {  // nothing is that old
        rc = fail("no version there");
        return std::nullopt;
    }
    auto list = versions_of(e, rc, *req);
    if (!list) return std::nullopt;
    // Wraps the list as a successful reply, the form in_effect takes. Without a time the limit is
    // kTimeMax, so no version is too new.
    auto found = reply::in_effect({0, std::move(*list)}, at.value_or(kTimeMax));
    if (!found) rc = fail("no version there");
    return found;
}

// The entry at a path (engine form) of a version.
std::optional<reply::Entry> entry_at(Engine& e, int& rc, const std::u16string& root,
                                     const reply::Version& v, const std::u16string& path) {
    // The top of a version needs no lookup, as its identifier is the version's tree. Returning
    // here also keeps a one-character path from the size() - 2 below, which would wrap around.
    if (path == u"/") return reply::Entry{u"/", v.tree, 0, v.date};
    auto found = ask_for(e, rc, reply::lookup, request::lookup_path(root, v.tree, path));
    if (!found) return std::nullopt;
    // A readable reply without an identifier means that the path is not in this version.
    if (!found->fid) {
        rc = fail("no such path in that version");
        return std::nullopt;
    }
    // The search starts one character before the last, so a trailing slash is passed over:
    // "/C/data/" gives "data/", and the next line makes it "data". "/C/a.txt" gives "a.txt" at
    // once.
    std::u16string name = path.substr(path.find_last_of(u'/', path.size() - 2) + 1);
    if (name.size() > 1 && name.back() == u'/') name.pop_back();
    return reply::Entry{name, *found->fid, found->size, found->mtime};
}

// Versions on every present device, for telling whether a pass made one.
std::optional<size_t> count_versions(Engine& e, int& rc) {
    auto devices = ask_for(e, rc, reply::devices, request::list_devices());
    if (!devices) return std::nullopt;
    size_t n = 0;
    for (const reply::Device& d : *devices) {
        // Zero for both bounds asks for all versions, as cmd_versions does without a day.
        auto v = ask_for(e, rc, reply::versions, request::list_versions(root_of(d.letter), 0, 0));
        if (!v) return std::nullopt;
        if (v->code == 0) n += v->list.size();  // a device that went meanwhile has none
    }
    return n;
}

std::optional<std::u16string> local_arg(const std::string& typed) {
    auto p = client::local_path(typed);
    if (!p) std::fprintf(stderr, "not a local path: %s\n", typed.c_str());
    return p;
}

}  // namespace

int cmd_status(Engine& e, const Options& o) {
    int rc = kOk;
    auto s = ask_for(e, rc, reply::status, request::status());
    if (!s) return rc;
    print_status(*s, o.json);
    // Asked only for the text form, so that --json prints a single document. If this second
    // request fails, the status has been printed already but the exit code still tells of the
    // failure.
    if (!o.json && s->skipped > 0) {
        // Which devices: the one to ask `skipped` about.
        auto devices = ask_for(e, rc, reply::devices, request::list_devices());
        if (!devices) return rc;
        print_skipped_counts(*devices);
    }
    return kOk;
}

int cmd_skipped(Engine& e, const Options& o) {
    int rc = kOk;
    auto s = ask_for(e, rc, reply::skipped, request::list_skipped(root_of(o)));
    if (!s) return rc;
    if (s->code != 0) return fail("no backup device there");
    print_skipped(*s, o.json);
    return kOk;
}

// Asks once a second and has no end of its own: it returns when a request fails, or the user
// interrupts it.
int cmd_watch(Engine& e, const Options&) {
    // Redrawn in place on a terminal; elsewhere (a log, a pipe) a line per
    // change, without terminal escapes.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    std::string last;
    bool first = true;
    for (;;) {
        int rc = kOk;
        auto s = ask_for(e, rc, reply::status, request::status());
        if (!s) return rc;
        std::string line = watch_line(*s, terminal);
        // The escape goes back to the first column and clears the line, and no newline follows, so
        // the next state is drawn over this one.
        if (terminal)
            std::printf("\r\033[K%s", line.c_str());
        else if (first || line != last)
            std::printf("%s\n", line.c_str());
        first = false;
        last = line;
        // On a terminal the cursor still stands at the end of the live line, so a newline goes
        // first to keep the notice off it.
        if (s->notice) std::printf(terminal ? "\n%s\n" : "%s\n", plat::narrow(*s->notice).c_str());
        // The live line has no newline and a pipe is buffered in blocks, so without this the
        // output would show up late.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int cmd_devices(Engine& e, const Options& o) {
    int rc = kOk;
    auto list = ask_for(e, rc, reply::devices, request::list_devices());
    if (!list) return rc;
    print_devices(*list, o.json);
    return kOk;
}

int cmd_create_device(Engine& e, const Options& o) {
    std::optional<std::string> pw;
    if (o.password) {
        // Both passwords are read before the first request, so a typing error does not even start
        // the connection.
        auto p1 = read_password("new password: ");
        auto p2 = read_password("again: ");
        // The comparison is between optionals, so an empty second entry differs from any first
        // one. The test of p1 refuses two empty ones, which would be equal.
        if (!p1 || p1 != p2) return fail("the two passwords differ or are empty");
        pw = p1;
    }
    int rc = kOk;
    auto c = ask_code(e, rc, request::create_device(root_of(o), pw));
    if (!c) return rc;
    if (*c != 0) return fail("could not make a backup device there (it may hold one already)");
    std::printf("backup device made on %c:\n", letter_of(o));
    return kOk;
}

int cmd_delete_device(Engine& e, const Options& o) {
    int rc = kOk;
    auto c = ask_code(e, rc, request::delete_device(root_of(o)));
    if (!c) return rc;
    if (*c != 0) return fail("no backup device there");
    std::printf("the backup on %c: will be erased\n", letter_of(o));
    return kOk;
}

int cmd_subscribe(Engine& e, const Options& o) {
    auto p = local_arg(o.path);
    if (!p) return kFailed;
    int rc = kOk;
    auto c = ask_code(e, rc, request::subscribe(*p));
    if (!c) return rc;
    // Code 1 counts as success, because the path is covered already. The comma prints the message
    // and then yields kOk as the value returned.
    if (*c == 1) return std::printf("already backed up as part of another subscription\n"), kOk;
    if (*c != 0) return fail("could not subscribe that path");
    std::printf("subscribed %s\n", o.path.c_str());
    return kOk;
}

int cmd_unsubscribe(Engine& e, const Options& o) {
    auto p = local_arg(o.path);
    if (!p) return kFailed;
    int rc = kOk;
    auto c = ask_code(e, rc, request::unsubscribe_local(*p));
    if (!c) return rc;
    if (*c != 0) return fail("not subscribed");
    std::printf("unsubscribed %s\n", o.path.c_str());
    return kOk;
}

int cmd_subscriptions(Engine& e, const Options& o) {
    // The list is the host's, but the protocol asks for it through a device:
    // any present one answers the same.
    int rc = kOk;
    auto devices = ask_for(e, rc, reply::devices, request::list_devices());
    if (!devices) return rc;
    // The request needs some device's root, so without a device the command fails even if there
    // are subscriptions.
    if (devices->empty())
        return fail("the subscriptions are listed through a device: none is present");
    auto r = ask_for(e, rc, reply::subscriptions,
                     request::list_subscriptions(root_of(devices->front().letter)));
    if (!r) return rc;
    if (r->code != 0) return fail("the engine did not list the subscriptions");
    print_subscriptions(r->list, o.json);
    return kOk;
}

int cmd_versions(Engine& e, const Options& o) {
    int64_t begin = 0, end = 0;
    if (o.day) {
        begin = *o.day;
        // The last second of the day is included: a day that begins at 86400 ends at 172799. The
        // cap keeps the end within the engine's range of times.
        end = std::min(*o.day + 86399, kTimeMax);
    }
    int rc = kOk;
    auto list = versions_of(e, rc, request::list_versions(root_of(o), begin, end));
    if (!list) return rc;
    print_versions(*list, o.json);
    return kOk;
}

// Asking whether a protected device is unlocked is what applies a password
// remembered on this host ("unlock --remember"), as the desktop client asks
// before it browses. A comm failure is the only outcome that matters here.
bool apply_saved_key(Engine& e, int& rc, const std::u16string& root) {
    // True for a locked device as well, since any readable code counts. The listing or restore
    // that follows then reports the lock.
    return ask_code(e, rc, request::query_unlocked(root)).has_value();
}

int cmd_ls(Engine& e, const Options& o) {
    // Without a path the listing starts at the top of the version, which entry_at answers without
    // a lookup.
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
    // A file has nothing to list, so what the lookup returned about it is printed and the command
    // ends.
    if (!entry->folder()) return print_file(o.path, *entry, o.json), kOk;
    if (!apply_saved_key(e, rc, root)) return rc;
    auto r = ask_for(e, rc, reply::listing, request::list_tree(root, entry->fid));
    if (!r) return rc;
    if (r->code != 0) return fail("cannot list it (a protected device must be unlocked first)");
    print_listing(r->entries, o.json);
    return kOk;
}

int cmd_restore(Engine& e, const Options& o) {
    auto path = local_arg(o.path);
    if (!path) return kFailed;
    // Both paths and the target are checked before the first request, so a mistake in them is
    // reported without the engine.
    auto target = local_arg(o.target);
    if (!target) return kFailed;
    if (!o.overwrite && client::restore_target_taken(*target))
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
    std::optional<int64_t> mtime;
    // For the top of a version, mtime stays empty although entry_at fills in the version's date.
    if (*path != u"/") mtime = entry->mtime;
    auto r = ask_for(e, rc, reply::restore, request::restore(root, entry->fid, *target, mtime));
    if (!r) return rc;
    // Tested before the code, so a partial restore reports how many entries are missing instead of
    // hinting at a password.
    if (r->failed > 0) {
        std::fprintf(stderr,
                     "restore incomplete: %lld %s could not be restored (see the engine's log)\n",
                     static_cast<long long>(r->failed), r->failed == 1 ? "entry" : "entries");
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
    auto req = request::version_at(root, o.time);
    if (!req) return fail("no version made at that time");
    auto list = versions_of(e, rc, *req);
    if (!list) return rc;
    auto v = reply::in_effect({0, std::move(*list)}, o.time);
    // in_effect gives the version at or before the time, which is too loose for a deletion. With
    // versions at 100 and 200, asking for 150 finds the one of 100; the comparison refuses it,
    // where otherwise the wrong version would be deleted.
    if (!v || v->date != o.time) return fail("no version made at that time");
    auto c = ask_code(e, rc, request::remove_version(root, v->commit));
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
    auto c = ask_code(e, rc, request::unlock(root, pw, o.remember));
    if (!c) return rc;
    // This code tells only whether there is a device. Whether the password was right comes out of
    // the second request, which answers 1 for an unlocked device.
    if (*c != 0) return fail("no backup device there");
    auto unlocked = ask_code(e, rc, request::query_unlocked(root));
    if (!unlocked) return rc;
    if (*unlocked != 1) return fail("wrong password");
    std::printf("unlocked\n");
    return kOk;
}

int cmd_passwd(Engine& e, const Options& o) {
    auto old_pw = read_password("current password (empty for none): ");
    auto new1 = read_password("new password (empty to remove it): ");
    auto new2 = read_password("again: ");
    // Two empty entries are equal and pass, which is how a password is removed.
    if (new1 != new2) return fail("the two new passwords differ");
    int rc = kOk;
    auto c = ask_code(e, rc, request::change_password(root_of(o), old_pw, new1));
    if (!c) return rc;
    if (*c != 0) return fail("the password was not changed (wrong current password?)");
    // Tests whether there is a new password at all, not what it contains.
    std::printf(new1 ? "password changed\n" : "password removed\n");
    return kOk;
}

int cmd_backup_now(Engine& e, const Options& o) {
    int rc = kOk;
    std::optional<size_t> before = 0;
    // Counted before the request is sent, because a quick pass could otherwise put its version
    // into both counts. Without --wait the initial 0 stays and is not used.
    if (o.wait && !(before = count_versions(e, rc))) return rc;
    auto r = ask_for(e, rc, reply::backup_now, request::backup_now());
    if (!r) return rc;
    if (r->code != 0) return fail("the engine did not take the request");
    if (!o.wait) return std::printf("backup requested\n"), kOk;
    for (;;) {
        auto s = ask_for(e, rc, reply::status, request::status());
        if (!s) return rc;
        // r->pass is the number to wait for. The count may jump past it between two polls, so a
        // wait for pass 7 must also end on seeing 8; a test for equality could wait forever.
        if (s->passes >= r->pass) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counted again only after the pass has ended, so a version it made is included.
    auto after = count_versions(e, rc);
    if (!after) return rc;
    std::printf(*after > *before ? "backup done: a new version was made\n"
                                 : "backup done: nothing changed\n");
    return kOk;
}

}  // namespace pm::cli
