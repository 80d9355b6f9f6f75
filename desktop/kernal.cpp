#include "desktop/kernal.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <utility>

#include "desktop/engine_link.h"
#include "desktop/kernal_paths.h"
#include "desktop/kernal_reply.h"
#include "engine/base/digest.h"
#include "engine/base/path.h"
#include "engine/ipc/commands.h"
#include "engine/ipc/password.h"
#include "engine/json/json_field.h"
#include "platform/unicode.h"

namespace json = pm::json;
namespace field = pm::json_field;

namespace {

// The "mtime" of a looked-up entry as a restore sends it; nothing (no key)
// when the reply has none.
json::Ref versionTime(const json::Value* found) {
    auto t = field::number(found, "mtime");
    return t && *t >= 0 ? json::int64(*t) : json::Ref();
}

}  // namespace

namespace {

// The busy sign of the processing line turns once per status poll, whoever polls.
int g_spinner = 3;

using Keys = std::initializer_list<std::pair<const char*, json::Ref>>;

// {"cmdid": cmdid, ...keys}; a key without a value is left out.
json::Ref command(int cmdid, Keys keys = {}) {
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(cmdid));
    for (const auto& [key, value] : keys)
        if (value) json::object_add(req.get(), key, value);
    return req;
}

json::Ref ask(int cmdid, Keys keys = {}) {
    json::Ref req = command(cmdid, keys);
    return engineRequest(req.get());
}

json::Ref wide(std::u16string_view text) {
    return json::wstring(text);
}

json::Ref fidValue(const pm::FID& fid) {
    return json::bytes(fid.b.data(), fid.b.size());
}

// Times travel as 32-bit numbers of seconds.
json::Ref timeValue(int64_t t) {
    return json::integer(static_cast<int32_t>(std::clamp<int64_t>(t, 0, INT32_MAX)));
}

// The digest of a password, no key for an empty one; nothing when the text
// has no UTF-8 form (a lone surrogate), so that no digest of other bytes
// than the person typed is ever sent.
std::optional<json::Ref> passwordValue(std::u16string_view password) {
    if (password.empty()) return json::Ref();
    for (size_t i = 0; i < password.size(); ++i) {
        char16_t c = password[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < password.size() && password[i + 1] >= 0xDC00 &&
            password[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
    }
    return pm::password_digest(plat::narrow(password));
}

t_result fail(t_errorChain& chain, std::u16string_view line) {
    chain.addLine(line);
    return failure();
}

// The engine answers a "code"; below 0, or none, is a refusal.
t_result codeResult(t_errorChain& chain, const json::Ref& reply, std::u16string_view comm,
                    std::u16string_view refused) {
    if (!reply) return fail(chain, comm);
    auto code = replyCode(reply.get());
    if (!code || *code < 0) return fail(chain, refused);
    return success();
}

// Lists are handed over as the engine's elements were put one by one in
// front of the windows' lists.
template <typename T>
void handOver(std::vector<T>& list) {
    std::reverse(list.begin(), list.end());
}

bool isAutoBackupFolder(std::u16string_view enginePath) {
    return enginePath == kAutoBackupFolder;
}

}  // namespace

t_result t_kernal::init(t_errorChain& chain) {
    if (startEngineLink() != 0) return fail(chain, u"通讯模块初始化失败");
    return success();
}

t_result t_kernal::getStatus(t_statusRecord& out) {
    json::Ref reply = ask(pm::CMD_STATUS);
    readStatus(reply.get(), out, g_spinner);
    return success();
}

t_result t_kernal::listDevices(t_errorChain& chain, std::vector<t_deviceRecord>& out) {
    out.clear();
    json::Ref reply = ask(pm::CMD_LIST_DEVICES);
    if (!reply || json::kind_of(reply.get()) != json::Kind::array ||
        !readDevices(reply.get(), out)) {
        out.clear();
        return fail(chain, u"通讯错误");
    }
    handOver(out);
    return success();
}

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
    auto digest = passwordValue(password);
    if (!digest) return fail(chain, u"密码格式错误");
    json::Ref reply =
        ask(pm::CMD_CREATE_DEVICE, {{"root", wide(engineForm(root))}, {"passwd", *digest}});
    return codeResult(chain, reply, u"通讯错误", u"创建设备失败");
}

t_result t_kernal::deleteDevice(t_errorChain& chain, std::u16string_view root) {
    json::Ref reply = ask(pm::CMD_DELETE_DEVICE, {{"root", wide(engineForm(root))}});
    return codeResult(chain, reply, u"通讯错误", u"删除设备失败");
}

t_result t_kernal::queryUnlocked(t_errorChain& chain, std::u16string_view root, bool& unlocked) {
    json::Ref reply = ask(pm::CMD_QUERY_UNLOCKED, {{"root", wide(engineForm(root))}});
    if (failed(codeResult(chain, reply, u"通讯错误", u"读取密码失败"))) return failure();
    unlocked = *replyCode(reply.get()) > 0;
    return success();
}

t_result t_kernal::unlock(t_errorChain& chain, std::u16string_view root,
                          std::u16string_view password, bool remember) {
    auto digest = passwordValue(password);
    if (!digest) return fail(chain, u"密码格式错误");
    json::Ref reply = ask(pm::CMD_UNLOCK, {{"root", wide(engineForm(root))},
                                           {"passwd", *digest},
                                           {"save", json::integer(remember ? 1 : 0)}});
    return codeResult(chain, reply, u"通讯错误", u"检查密码失败");
}

t_result t_kernal::changePassword(t_errorChain& chain, std::u16string_view root,
                                  std::u16string_view oldPassword,
                                  std::u16string_view newPassword) {
    auto oldDigest = passwordValue(oldPassword);
    auto newDigest = passwordValue(newPassword);
    if (!oldDigest || !newDigest) return fail(chain, u"密码格式错误");
    json::Ref reply = ask(
        pm::CMD_CHANGE_PASSWD,
        {{"root", wide(engineForm(root))}, {"passwd_old", *oldDigest}, {"passwd_new", *newDigest}});
    return codeResult(chain, reply, u"通讯错误", u"修改密码失败");
}

t_result t_kernal::addAutoBackup(t_errorChain& chain, std::u16string_view root,
                                 std::u16string_view localPath) {
    auto full = localEnginePath(localPath);
    if (full && full->size() >= pm::kPathMax) return fail(chain, u"路径太长");
    std::u16string path = full ? std::u16string(*full) : std::u16string();
    if (path.empty()) return fail(chain, u"添加失败");  // no place on this host's drives
    json::Ref reply =
        ask(pm::CMD_SUBSCRIBE, {{"root", root.empty() ? json::Ref() : wide(engineForm(root))},
                                {"local_path", wide(path)}});
    return codeResult(chain, reply, u"通讯失败", u"添加失败");
}

t_result t_kernal::stopAutoBackup(t_errorChain& chain, std::u16string_view root,
                                  std::u16string_view devicePath) {
    json::Ref reply = ask(pm::CMD_UNSUBSCRIBE, {{"root", wide(engineForm(root))},
                                                {"device_path", wide(engineForm(devicePath))}});
    return codeResult(chain, reply, u"通讯错误", u"停止备份失败");
}

t_result t_kernal::stopAutoBackupItem(t_errorChain& chain, std::u16string_view root,
                                      std::u16string_view folder, std::u16string_view itemPath) {
    if (!engineForm(folder).starts_with(kAutoBackupFolder)) return fail(chain, u"参数错误");
    return stopAutoBackup(chain, root, itemPath);
}

t_result t_kernal::listSubscriptions(t_errorChain& chain, std::u16string_view root,
                                     std::vector<t_subscriptionRecord>& out) {
    out.clear();
    pm::FID any;  // the engine wants a tree here but does not look at it
    any.b.fill(0xFF);
    json::Ref reply = ask(pm::CMD_LIST_SUBSCRIPTIONS,
                          {{"root", wide(engineForm(root))}, {"tree", fidValue(any)}});
    if (failed(codeResult(chain, reply, u"通讯错误", u"订阅列表失败"))) return failure();
    const json::Value* list = field::member(reply.get(), "subscriptions");
    if (json::kind_of(list) != json::Kind::array) return fail(chain, u"订阅列表失败[2]");
    readSubscriptions(list, out);
    handOver(out);
    return success();
}

t_result t_kernal::listVersions(t_errorChain& chain, std::u16string_view root, int64_t begin,
                                int64_t end, std::vector<t_versionRecord>& out) {
    out.clear();
    std::u16string r = engineForm(root);
    if (r.size() < 3) return success();  // no device named
    json::Ref reply =
        ask(pm::CMD_LIST_COMMITS,
            {{"root", wide(r)}, {"timeBegin", timeValue(begin)}, {"timeEnd", timeValue(end)}});
    if (failed(codeResult(chain, reply, u"通讯错误", u"查询版本失败"))) return failure();
    const json::Value* list = field::member(reply.get(), "commit");
    if (json::kind_of(list) != json::Kind::array) return success();
    if (!readVersions(list, out)) {
        out.clear();
        return fail(chain, u"通讯错误");
    }
    handOver(out);
    return success();
}

t_result t_kernal::versionAt(t_errorChain& chain, std::u16string_view root, int64_t time,
                             t_versionRecord& found, bool& any) {
    any = false;
    // Nothing is that old, and the engine would read 0 as "no bound" and
    // give every version.
    if (time <= 0) return success();
    std::vector<t_versionRecord> list;
    if (failed(listVersions(chain, root, time, time, list))) return failure();
    // The engine gives exactly the one in effect; a list that held more
    // would still not make a later version count.
    const int64_t at = std::min<int64_t>(time, INT32_MAX);
    for (const t_versionRecord& v : list) {
        if (v.date > at || (any && v.date <= found.date)) continue;
        found = v;
        any = true;
    }
    return success();
}

t_result t_kernal::deleteVersion(t_errorChain& chain, std::u16string_view root, int64_t date) {
    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, date, v, any))) return fail(chain, u"查询版本错误");
    if (!any) return fail(chain, u"没有找到对应的版本");
    if (v.date != date) return fail(chain, u"版本时间不匹配");
    json::Ref reply = ask(pm::CMD_REMOVE_COMMIT,
                          {{"root", wide(engineForm(root))}, {"commit_fid", fidValue(v.commit)}});
    return codeResult(chain, reply, u"通讯错误", u"删除版本失败, 不能删除最新版本");
}

t_result t_kernal::listFolder(t_errorChain& chain, std::u16string_view root,
                              std::u16string_view folder, int64_t time,
                              std::vector<t_fileEntry>& out) {
    out.clear();
    const std::u16string path = engineForm(folder);
    if (isAutoBackupFolder(path)) {
        std::vector<t_subscriptionRecord> subscriptions;
        if (failed(listSubscriptions(chain, root, subscriptions)))
            return fail(chain, u"查询订阅列表失败");
        for (const t_subscriptionRecord& s : subscriptions) {
            t_fileEntry e;
            if (!s.devicePath.empty()) e.path = shownForm(s.devicePath);
            e.name = t_str(std::u16string_view(s.localPath).substr(s.localPath.rfind(u'/') + 1));
            e.isFolder = s.isFolder;
            e.subscription = true;
            e.stored = true;
            out.push_back(std::move(e));
        }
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
    if (path != u"/") {
        json::Ref found = ask(pm::CMD_LOOKUP_PATH,
                              {{"root", wide(r)}, {"fid", fidValue(tree)}, {"path", wide(path)}});
        if (json::kind_of(found.get()) != json::Kind::object) return fail(chain, u"通讯错误");
        auto fid = field::fid(found.get(), "fid");
        if (!fid) return success();  // not in this version
        tree = *fid;
    }
    json::Ref listed = ask(pm::CMD_LIST_TREE, {{"fid", fidValue(tree)}, {"root", wide(r)}});
    if (!listed) return fail(chain, u"通讯错误");
    auto code = replyCode(listed.get());
    const json::Value* entries = field::member(listed.get(), "tree");
    if (!code || *code < 0 || json::kind_of(entries) != json::Kind::array)
        return fail(chain, u"列表失败");
    if (path == u"/") {
        t_fileEntry e;
        e.path = shownForm(kAutoBackupFolder);
        e.name = t_str(kAutoBackupName);
        e.isFolder = true;
        out.push_back(std::move(e));
    }
    readTreeEntries(entries, path, out);
    handOver(out);
    return success();
}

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
        for (int i = 0; i < 8; ++i)
            key[i] = static_cast<uint8_t>(static_cast<uint64_t>(now) >> (8 * i));
        return success();
    }
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(static_cast<uint64_t>(v.date) >> (8 * i));
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size() * sizeof(char16_t));
    bytes.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(char16_t));
    pm::md5(bytes.data(), bytes.size(), key.data());
    return success();
}

t_result t_kernal::restore(t_errorChain& chain, std::u16string_view root, std::u16string_view path,
                           int64_t time, std::u16string_view target) {
    t_versionRecord v;
    bool any;
    if (failed(versionAt(chain, root, time, v, any))) return fail(chain, u"查询版本错误");
    if (!any) return fail(chain, u"没有找到符合条件的版本");
    const std::u16string inVersion = engineForm(path), r = engineForm(root);
    if (!inVersion.starts_with(u'/'))
        return fail(chain, u"文件没有找到");  // never sent: see listFolder
    json::Ref found =
        ask(pm::CMD_LOOKUP_PATH,
            {{"root", wide(r)}, {"fid", fidValue(v.tree)}, {"path", wide(inVersion)}});
    if (json::kind_of(found.get()) != json::Kind::object) return fail(chain, u"通讯错误");
    auto fid = field::fid(found.get(), "fid");
    if (!fid) return fail(chain, u"文件没有找到");
    auto local = localEnginePath(target);
    std::u16string to = local ? engineForm(*local) : std::u16string();
    if (to.empty()) return fail(chain, u"取出内容失败");  // no place on this host's drives
    // The version's time for the restored item itself: a FID carries none
    // (what is inside a folder has its own).
    json::Ref reply = ask(pm::CMD_CHECKOUT, {{"root", wide(r)},
                                             {"fid", fidValue(*fid)},
                                             {"path", wide(to)},
                                             {"mtime", versionTime(found.get())}});
    return codeResult(chain, reply, u"通讯错误", u"取出内容失败");
}

t_result t_kernal::listSkipped(t_errorChain& chain, std::u16string_view root, t_skippedList& out) {
    out = t_skippedList{};
    const std::u16string r = engineForm(root);
    if (r.size() < 3) return fail(chain, u"查询未能备份的文件失败");  // no device named
    json::Ref reply = ask(pm::CMD_LIST_SKIPPED, {{"root", wide(r)}});
    if (failed(codeResult(chain, reply, u"通讯错误", u"查询未能备份的文件失败"))) return failure();
    if (!readSkipped(reply.get(), out)) return fail(chain, u"通讯错误");
    return success();
}

t_result t_kernal::checkUpdate() {
    json::Ref req = command(pm::CMD_CHECK_UPDATE);
    engineRequest(req.get(), false);  // never answered
    return success();
}

void t_kernal::parentPath(t_str& folder) {
    if (folder.starts_with(u'/')) {
        // The engine's form below a drive: "/C/docs" goes up to the drive's
        // row "C:", and that to the version's root.
        const size_t slash = folder.rfind(u'/');
        folder = shownForm(std::u16string_view(folder).substr(0, slash));
        if (folder.empty() || folder == u"\\") folder = u"\\";
        return;
    }
    size_t slash = folder.rfind(u'\\');
    if (slash == t_str::npos || slash == 0)
        folder = u"\\";
    else
        folder.resize(slash);
}

void t_kernal::homePath(t_str& folder) {
    folder = u"\\";
}
