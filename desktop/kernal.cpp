/*
 * Carries out the windows' operations by sending requests to the engine and turning the replies
 * into records. Paths are brought into the engine's form first; most replies then pass through
 * ask, which reports a missing or malformed one, and a negative code in the reply is reported
 * separately as a refusal. Whatever depends on a moment in time first goes through versionAt,
 * whose commit or tree the following request uses. Failures add lines to the caller's error chain,
 * the inner cause before the outer one. The only state kept here is the spinner counter, shared by
 * all status polls.
 */
#include "desktop/kernal.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "client/replies.h"
#include "client/requests.h"
#include "desktop/engine_link.h"
#include "desktop/kernal_paths.h"
#include "desktop/kernal_reply.h"
#include "engine/base/digest.h"
#include "engine/base/path.h"

namespace request = pm::client::request;
namespace reply = pm::client::reply;

namespace {

// The busy sign of the processing line turns once per status poll, whoever polls.
int g_spinner = 3;

// Adds to the chain without clearing it, so a caller that fails after an inner call leaves both
// lines, the inner one first.
t_result fail(t_errorChain& chain, std::u16string_view line) {
    chain.addLine(line);
    return failure();
}

// The reply read by `read`; nothing, with `comm` on the chain, when no reply
// came or it was malformed.
template <typename T>
std::optional<T> ask(t_errorChain& chain, std::optional<T> (*read)(const pm::json::Value*),
                     const pm::client::Request& req, std::u16string_view comm = u"通讯错误") {
    pm::json::Ref r = engineRequest(req);
    std::optional<T> v = r ? read(r.get()) : std::nullopt;
    if (!v) chain.addLine(comm);
    return v;
}

// The engine answers a "code"; below 0 is a refusal.
t_result codeResult(t_errorChain& chain, const pm::client::Request& req,
                    std::u16string_view refused, std::u16string_view comm = u"通讯错误") {
    // A reply of 0 or 5 is success, -1 adds `refused`, and no usable reply adds `comm`. In the
    // last case ask has already written the line, so plain failure is returned to avoid reporting
    // it twice.
    auto code = ask(chain, reply::code, req, comm);
    if (!code) return failure();
    if (*code < 0) return fail(chain, refused);
    return success();
}

// Lists are handed over as the engine's elements were put one by one in
// front of the windows' lists.
template <typename T>
void handOver(std::vector<T>& list) {
    // Entries read as a, b, c leave as c, b, a. Call it once, after the list is complete.
    std::reverse(list.begin(), list.end());
}

// An exact match on the engine's form: a path below the folder does not count, and a path in the
// shown form must go through engineForm first.
bool isAutoBackupFolder(std::u16string_view enginePath) {
    return enginePath == kAutoBackupFolder;
}

}  // namespace

t_result t_kernal::init(t_errorChain& chain) {
    if (startEngineLink() != 0) return fail(chain, u"通讯模块初始化失败");
    return success();
}

// Succeeds even when the engine is silent: statusRecord then gets a null status and fills the
// record from that, so a caller must look at `out` rather than the result to notice it.
t_result t_kernal::getStatus(t_statusRecord& out) {
    pm::json::Ref r = engineRequest(request::status());
    auto status = r ? reply::status(r.get()) : std::nullopt;
    statusRecord(status ? &*status : nullptr, out, g_spinner);
    return success();
}

t_result t_kernal::listDevices(t_errorChain& chain, std::vector<t_deviceRecord>& out) {
    out.clear();
    auto devices = ask(chain, reply::devices, request::list_devices());
    if (!devices) return failure();
    for (const reply::Device& d : *devices) out.push_back(deviceRecord(d));
    handOver(out);
    return success();
}

// Compares only the first character, ignoring ASCII case, so "e:\" finds "E:\". The root must
// therefore begin with its drive letter, not with the slash of the engine's form. A device list
// that cannot be read counts as absent, and its error lines are dropped.
bool t_kernal::isDevicePresent(std::u16string_view root) {
    if (root.empty()) return false;
    t_errorChain ignored;
    std::vector<t_deviceRecord> devices;
    if (failed(listDevices(ignored, devices))) return false;
    auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    return std::any_of(devices.begin(), devices.end(),
                       [&](const t_deviceRecord& d) { return upper(d.path[0]) == upper(root[0]); });
}

t_result t_kernal::createDevice(t_errorChain& chain, std::u16string_view root,
                                std::u16string_view password) {
    // An empty password leaves `typed` without a value, and the request then carries no password
    // key. Text with no UTF-8 form stops here, before anything is sent.
    std::optional<std::string> typed;
    if (!pm::client::password_bytes(password, typed)) return fail(chain, u"密码格式错误");
    return codeResult(chain, request::create_device(engineForm(root), typed), u"创建设备失败");
}

t_result t_kernal::deleteDevice(t_errorChain& chain, std::u16string_view root) {
    return codeResult(chain, request::delete_device(engineForm(root)), u"删除设备失败");
}

// `unlocked` is written only on success: code 1 gives true, 0 gives false, and -1 is a refusal
// that leaves it as it was.
t_result t_kernal::queryUnlocked(t_errorChain& chain, std::u16string_view root, bool& unlocked) {
    auto code = ask(chain, reply::code, request::query_unlocked(engineForm(root)));
    if (!code) return failure();
    if (*code < 0) return fail(chain, u"读取密码失败");
    unlocked = *code > 0;
    return success();
}

t_result t_kernal::unlock(t_errorChain& chain, std::u16string_view root,
                          std::u16string_view password, bool remember) {
    std::optional<std::string> typed;
    if (!pm::client::password_bytes(password, typed)) return fail(chain, u"密码格式错误");
    return codeResult(chain, request::unlock(engineForm(root), typed, remember), u"检查密码失败");
}

t_result t_kernal::changePassword(t_errorChain& chain, std::u16string_view root,
                                  std::u16string_view oldPassword,
                                  std::u16string_view newPassword) {
    std::optional<std::string> oldTyped, newTyped;
    // Both texts are converted before the request is built, so a bad new password cannot leave a
    // change half made. An empty old or new password is valid and means none.
    if (!pm::client::password_bytes(oldPassword, oldTyped) ||
        !pm::client::password_bytes(newPassword, newTyped))
        return fail(chain, u"密码格式错误");
    return codeResult(chain, request::change_password(engineForm(root), oldTyped, newTyped),
                      u"修改密码失败");
}

t_result t_kernal::addAutoBackup(t_errorChain& chain, std::u16string_view,
                                 std::u16string_view localPath) {
    // The list belongs to the host: no device is named.
    auto full = localEnginePath(localPath);
    // The engine's form puts the drive ("/C") before a host path: one that
    // long names nothing the engine can hold; any other failure is a path on
    // none of this host's drives.
    if (!full) return fail(chain, localPath.size() + 2 >= pm::kPathMax ? u"路径太长" : u"添加失败");
    return codeResult(chain, request::subscribe(*full), u"添加失败", u"通讯失败");
}

t_result t_kernal::stopAutoBackup(t_errorChain& chain, std::u16string_view,
                                  std::u16string_view devicePath) {
    return codeResult(chain, request::unsubscribe_device_path(engineForm(devicePath)),
                      u"停止备份失败");
}

t_result t_kernal::stopAutoBackupItem(t_errorChain& chain, std::u16string_view root,
                                      std::u16string_view folder, std::u16string_view itemPath) {
    // A prefix test, so the folder itself and what lies below it pass. `folder` serves only this
    // check; the subscription to stop is named by `itemPath` alone.
    if (!engineForm(folder).starts_with(kAutoBackupFolder)) return fail(chain, u"参数错误");
    return stopAutoBackup(chain, root, itemPath);
}

t_result t_kernal::listSubscriptions(t_errorChain& chain, std::u16string_view root,
                                     std::vector<t_subscriptionRecord>& out) {
    // Cleared before the request, so a failure leaves an empty list and not the rows of an earlier
    // call.
    out.clear();
    auto r = ask(chain, reply::subscriptions, request::list_subscriptions(engineForm(root)));
    if (!r) return failure();
    if (r->code < 0) return fail(chain, u"订阅列表失败");
    for (const reply::Subscription& s : r->list)
        out.push_back({t_str(s.alias), t_str(s.local_path), t_str(s.device_path), s.is_dir});
    handOver(out);
    return success();
}

t_result t_kernal::listVersions(t_errorChain& chain, std::u16string_view root, int64_t begin,
                                int64_t end, std::vector<t_versionRecord>& out) {
    out.clear();
    std::u16string r = engineForm(root);
    // A root in the engine's form, such as "/E/", has three characters. Anything shorter gives an
    // empty list and success, not an error.
    if (r.size() < 3) return success();  // no device named
    auto v = ask(chain, reply::versions, request::list_versions(r, begin, end));
    if (!v) return failure();
    if (v->code < 0) return fail(chain, u"查询版本失败");
    for (const reply::Version& e : v->list) out.push_back({e.date, e.commit, e.tree});
    handOver(out);
    return success();
}

// Success alone does not mean a version was found: callers must test the result, then `any`, and
// read `found` only when `any` is true. `any` is cleared before the first return, so it may be
// passed in uninitialised.
t_result t_kernal::versionAt(t_errorChain& chain, std::u16string_view root, int64_t time,
                             t_versionRecord& found, bool& any) {
    any = false;
    std::u16string r = engineForm(root);
    auto req = request::version_at(r, time);
    if (!req || r.size() < 3) return success();  // nothing is that old, or no device named
    auto v = ask(chain, reply::versions, *req);
    if (!v) return failure();
    if (v->code < 0) return fail(chain, u"查询版本失败");
    // Picks by date from the reply: with versions at 100, 200 and 300, time 299 gives 200 and time
    // 99 gives none.
    auto inEffect = reply::in_effect(*v, time);
    if (!inEffect) return success();
    found = {inEffect->date, inEffect->commit, inEffect->tree};
    any = true;
    return success();
}

t_result t_kernal::deleteVersion(t_errorChain& chain, std::u16string_view root, int64_t date) {
    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, date, v, any))) return fail(chain, u"查询版本错误");
    if (!any) return fail(chain, u"没有找到对应的版本");
    // versionAt accepts the newest version at or before the time. With versions at 200 and 300, a
    // request to delete 250 finds 200, and without this comparison that version would be removed.
    if (v.date != date) return fail(chain, u"版本时间不匹配");
    return codeResult(chain, request::remove_version(engineForm(root), v.commit),
                      u"删除版本失败, 不能删除最新版本");
}

t_result t_kernal::listFolder(t_errorChain& chain, std::u16string_view root,
                              std::u16string_view folder, int64_t time,
                              std::vector<t_fileEntry>& out) {
    out.clear();
    const std::u16string path = engineForm(folder);
    // Decided before any version is looked up, since these rows come from the subscriptions:
    // `time` plays no part, and the folder can be listed when no version exists.
    if (isAutoBackupFolder(path)) {
        std::vector<t_subscriptionRecord> subscriptions;
        if (failed(listSubscriptions(chain, root, subscriptions)))
            return fail(chain, u"查询订阅列表失败");
        for (const t_subscriptionRecord& s : subscriptions) {
            t_fileEntry e;
            // A subscription without a device path still gets its row, with `path` left empty.
            if (!s.devicePath.empty()) e.path = shownForm(s.devicePath);
            e.name = t_str(lastName(s.localPath));
            e.isFolder = s.isFolder;
            e.subscription = true;
            e.stored = true;
            out.push_back(std::move(e));
        }
        // listSubscriptions has already reversed its list, so this second reversal brings the rows
        // back to the order of the reply.
        handOver(out);
        return success();
    }

    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, time, v, any))) return fail(chain, u"查询版本错误");
    // A path not starting at the version's root is in no version; the engine
    // would leave such a request unanswered, so it is never sent.
    if (!any || !path.starts_with(u'/')) return success();
    pm::FID tree = v.tree;
    const std::u16string r = engineForm(root);
    // The version's own tree is the root folder, so only a deeper path needs a lookup to find the
    // tree to list.
    if (path != u"/") {
        auto found = ask(chain, reply::lookup, request::lookup_path(r, tree, path));
        if (!found) return failure();
        // A folder missing from this version is an empty list and success, unlike a lookup that
        // got no usable reply.
        if (!found->fid) return success();  // not in this version
        tree = *found->fid;
    }
    auto listed = ask(chain, reply::listing, request::list_tree(r, tree));
    if (!listed) return failure();
    if (listed->code < 0) return fail(chain, u"列表失败");
    // The automatic backup folder is not part of the listing, so its row is made here, at the root
    // only. It appears even when the tree has no entries, but not when no version is in effect, as
    // that case returned earlier.
    if (path == u"/") {
        t_fileEntry e;
        e.path = shownForm(kAutoBackupFolder);
        e.name = t_str(kAutoBackupName);
        e.isFolder = true;
        out.push_back(std::move(e));
    }
    treeRows(listed->entries, path, out);
    handOver(out);
    return success();
}

// Makes a key that a caller can compare with an earlier one to see whether the view has changed.
// An MD5 digest fills the first 16 of the 24 bytes; the rest keep the zeros set at the start, so
// equal views compare equal over the whole array.
t_result t_kernal::viewKey(t_errorChain& chain, std::u16string_view root,
                           std::u16string_view folder, int64_t time, std::array<uint8_t, 24>& key) {
    key.fill(0);
    const std::u16string r = engineForm(root), path = engineForm(folder);
    if (isAutoBackupFolder(path)) {
        // This folder shows the subscriptions, not a version: the key follows
        // them, so a path added or stopped shows at the next refresh.
        std::vector<t_subscriptionRecord> subscriptions;
        if (failed(listSubscriptions(chain, root, subscriptions)))
            return fail(chain, u"查询订阅列表失败");
        // The zero characters keep neighbouring fields apart: without them, alias "ab" with path
        // "c" would digest the same as "a" with "bc".
        std::u16string digested = r + u'\0' + path;
        for (const t_subscriptionRecord& s : subscriptions)
            digested += u'\0' + s.alias + u'\0' + s.localPath + u'\0' + s.devicePath +
                        (s.isFolder ? u'1' : u'0');
        pm::md5(digested.data(), digested.size() * sizeof(char16_t), key.data());
        return success();
    }
    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, time, v, any))) return fail(chain, u"查询版本错误");
    if (!any) {
        // Nothing to compare: the key changes every second.
        const int64_t now = std::time(nullptr);
        // Writes the time lowest byte first: 1700000000 is 0x6553F100, so key[0] to key[3] become
        // 00, F1, 53, 65.
        for (int i = 0; i < 8; ++i)
            key[i] = static_cast<uint8_t>(static_cast<uint64_t>(now) >> (8 * i));
        return success();
    }
    // Digests the date of the version in effect, not the time asked for. With versions at 100 and
    // 200, times 150 and 199 give the same key, and a newer version coming into effect changes it.
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(static_cast<uint64_t>(v.date) >> (8 * i));
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size() * sizeof(char16_t));
    bytes.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(char16_t));
    pm::md5(bytes.data(), bytes.size(), key.data());
    return success();
}

// Works in three steps, each needing the one before: the version in effect gives a tree, the
// lookup in that tree gives the object and its time, and the restore sends that object to the
// target. Here a missing version or path is an error, whereas listFolder returns an empty list.
t_result t_kernal::restore(t_errorChain& chain, std::u16string_view root, std::u16string_view path,
                           int64_t time, std::u16string_view target) {
    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, time, v, any))) return fail(chain, u"查询版本错误");
    if (!any) return fail(chain, u"没有找到符合条件的版本");
    const std::u16string inVersion = engineForm(path), r = engineForm(root);
    if (!inVersion.starts_with(u'/'))
        return fail(chain, u"文件没有找到");  // never sent: see listFolder
    auto found = ask(chain, reply::lookup, request::lookup_path(r, v.tree, inVersion));
    if (!found) return failure();
    if (!found->fid) return fail(chain, u"文件没有找到");
    auto local = localEnginePath(target);
    // An unusable target becomes an empty string, so one test covers both a failed conversion and
    // an empty result.
    std::u16string to = local ? engineForm(*local) : std::u16string();
    if (to.empty()) return fail(chain, u"取出内容失败");  // no place on this host's drives
    // The version's time for the restored item itself: a FID carries none
    // (what is inside a folder has its own).
    return codeResult(chain, request::restore(r, *found->fid, to, found->mtime), u"取出内容失败");
}

t_result t_kernal::listSkipped(t_errorChain& chain, std::u16string_view root, t_skippedList& out) {
    out = t_skippedList{};
    const std::u16string r = engineForm(root);
    // Unlike listVersions, a root that names no device is reported as a failure here; `out` has
    // already been reset.
    if (r.size() < 3) return fail(chain, u"查询未能备份的文件失败");  // no device named
    auto s = ask(chain, reply::skipped, request::list_skipped(r));
    if (!s) return failure();
    if (s->code < 0) return fail(chain, u"查询未能备份的文件失败");
    skippedRecords(*s, out);
    return success();
}

t_result t_kernal::checkUpdate() {
    // The result is dropped and success returned regardless, so a caller cannot learn whether the
    // request was sent.
    engineRequest(request::check_update());  // never answered
    return success();
}

void t_kernal::parentPath(t_str& folder) {
    if (folder.starts_with(u'/')) {
        // The engine's form below a drive: "/C/docs" goes up to the drive's
        // row "C:", and that to the version's root.
        const size_t slash = folder.rfind(u'/');
        // For "/C/docs" the last slash is at 2, leaving "/C". For "/C" it is at 0, leaving
        // nothing, and the next line makes sure the result is the root.
        folder = shownForm(std::u16string_view(folder).substr(0, slash));
        if (folder.empty() || folder == u"\\") folder = u"\\";
        return;
    }
    // "C:\docs\a" becomes "C:\docs", then "C:". With no backslash left, "C:" goes to "\", which is
    // its own parent, so repeated calls stop there.
    size_t slash = folder.rfind(u'\\');
    if (slash == t_str::npos || slash == 0)
        folder = u"\\";
    else
        folder.resize(slash);
}

void t_kernal::homePath(t_str& folder) {
    folder = u"\\";
}
