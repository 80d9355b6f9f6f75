/*
 * Builds the requests that the client sends to the engine, and turns a typed password into the
 * form they take. Each builder names a command and its keys and hands them to make, which puts
 * them into a JSON object and marks whether a reply is expected. Optional values travel as empty
 * references that make drops, so builders need no branches for them. Nothing is sent here and no
 * state is kept.
 */
#include "client/requests.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "engine/ipc/commands.h"
#include "engine/ipc/password.h"
#include "platform/unicode.h"

namespace pm::client {
namespace {

using Keys = std::initializer_list<std::pair<const char*, json::Ref>>;

// {"cmdid": cmdid, ...keys}; a key without a value is left out.
Request make(int cmdid, Keys keys = {}, bool answered = true) {
    json::Ref body = json::object();
    json::object_add(body.get(), "cmdid", json::integer(cmdid));
    // The keys live in a temporary array that ends with the caller's statement, so they must be
    // used here and not stored.
    for (const auto& [key, value] : keys)
        if (value) json::object_add(body.get(), key, value);
    return {body, answered};
}

json::Ref wide(std::u16string_view text) {
    return json::wstring(text);
}

json::Ref fid_value(const FID& fid) {
    return json::bytes(fid.b.data(), fid.b.size());
}

json::Ref time_value(int64_t t) {
    // Clamping comes before the narrowing: a negative time becomes 0, and 4294967296 becomes
    // kTimeMax instead of wrapping to 0. This needs a kTimeMax that fits 32 signed bits.
    return json::integer(static_cast<int32_t>(std::clamp<int64_t>(t, 0, kTimeMax)));
}

json::Ref digest(const std::optional<std::string>& password) {
    // Without a password the reference is empty, so the request carries no password key at all.
    return password ? password_digest(*password) : json::Ref();
}

}  // namespace

namespace request {

Request status() {
    return make(CMD_STATUS);
}
Request list_devices() {
    return make(CMD_LIST_DEVICES);
}
Request create_device(std::u16string_view root, const std::optional<std::string>& password) {
    return make(CMD_CREATE_DEVICE, {{"root", wide(root)}, {"passwd", digest(password)}});
}
Request delete_device(std::u16string_view root) {
    return make(CMD_DELETE_DEVICE, {{"root", wide(root)}});
}
Request query_unlocked(std::u16string_view root) {
    return make(CMD_QUERY_UNLOCKED, {{"root", wide(root)}});
}
Request unlock(std::u16string_view root, const std::optional<std::string>& password, bool save) {
    return make(CMD_UNLOCK, {{"root", wide(root)},
                             {"save", json::integer(save ? 1 : 0)},
                             {"passwd", digest(password)}});
}
Request change_password(std::u16string_view root, const std::optional<std::string>& old_password,
                        const std::optional<std::string>& new_password) {
    return make(CMD_CHANGE_PASSWD, {{"root", wide(root)},
                                    {"passwd_old", digest(old_password)},
                                    {"passwd_new", digest(new_password)}});
}

Request subscribe(std::u16string_view local_path) {
    return make(CMD_SUBSCRIBE, {{"local_path", wide(local_path)}});
}
Request unsubscribe_local(std::u16string_view local_path) {
    return make(CMD_UNSUBSCRIBE, {{"local_path", wide(local_path)}});
}
Request unsubscribe_device_path(std::u16string_view device_path) {
    return make(CMD_UNSUBSCRIBE, {{"device_path", wide(device_path)}});
}
Request list_subscriptions(std::u16string_view root) {
    // The engine wants a tree here but does not look at it.
    return make(CMD_LIST_SUBSCRIPTIONS, {{"root", wide(root)}, {"tree", fid_value(kZeroFid)}});
}

Request list_versions(std::u16string_view root, int64_t begin, int64_t end) {
    return make(
        CMD_LIST_COMMITS,
        {{"root", wide(root)}, {"timeBegin", time_value(begin)}, {"timeEnd", time_value(end)}});
}
std::optional<Request> version_at(std::u16string_view root, int64_t at) {
    // A negative time would be clamped to 0 and so ask about another moment; zero is refused as
    // well.
    if (at <= 0) return std::nullopt;
    return list_versions(root, at, at);
}
Request newest_version(std::u16string_view root) {
    // Begin and end are both the latest time that can be sent, so this is version_at for the end
    // of the range.
    return list_versions(root, kTimeMax, kTimeMax);
}
Request remove_version(std::u16string_view root, const FID& commit) {
    return make(CMD_REMOVE_COMMIT, {{"root", wide(root)}, {"commit_fid", fid_value(commit)}});
}

Request lookup_path(std::u16string_view root, const FID& tree, std::u16string_view path) {
    return make(CMD_LOOKUP_PATH,
                {{"root", wide(root)}, {"fid", fid_value(tree)}, {"path", wide(path)}});
}
Request list_tree(std::u16string_view root, const FID& tree) {
    return make(CMD_LIST_TREE, {{"root", wide(root)}, {"fid", fid_value(tree)}});
}
Request restore(std::u16string_view root, const FID& object, std::u16string_view target,
                std::optional<int64_t> mtime) {
    // A missing or negative mtime leaves the key out, while 0 is sent. It goes as a 64-bit value
    // and is not clamped as the times of list_versions are.
    return make(CMD_CHECKOUT,
                {{"root", wide(root)},
                 {"fid", fid_value(object)},
                 {"path", wide(target)},
                 {"mtime", mtime && *mtime >= 0 ? json::int64(*mtime) : json::Ref()}});
}

Request backup_now() {
    return make(CMD_BACKUP_NOW);
}
Request list_skipped(std::u16string_view root) {
    return make(CMD_LIST_SKIPPED, {{"root", wide(root)}});
}
Request check_update() {
    // The last argument marks the request as one without a reply, so a caller must not wait for
    // one.
    return make(CMD_CHECK_UPDATE, {}, false);
}

}  // namespace request

// An empty field is valid and means no password: the result is true and out is empty. False means
// an unpaired surrogate, again with out empty, so callers must test the result and not out alone.
bool password_bytes(std::u16string_view typed, std::optional<std::string>& out) {
    out.reset();
    if (typed.empty()) return true;
    for (size_t i = 0; i < typed.size(); ++i) {
        char16_t c = typed[i];
        // A high surrogate followed by a low one counts as one character and both are passed over,
        // as with D83D DE00. Either half alone, or a high one at the very end, reaches the refusal
        // below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < typed.size() && typed[i + 1] >= 0xDC00 &&
            typed[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
    }
    out = plat::narrow(typed);
    return true;
}

}  // namespace pm::client
