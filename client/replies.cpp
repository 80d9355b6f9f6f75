/*
 * Turns parsed JSON replies of the engine into plain structs, or into nothing when a required key
 * is missing or unreadable. The readers of code-led lists share a path: code is read first, a
 * nonzero code ends the reading with an otherwise empty record, and code 0 makes the payload
 * mandatory. Lists are walked element by element, and one bad element drops the whole reply
 * instead of giving a shortened list. The readers share no state, so they can be called in any
 * order.
 */
#include "client/replies.h"

#include <climits>
#include <string_view>

#include "engine/json/json_field.h"

namespace pm::client::reply {
namespace {

using json_field::fid;
using json_field::has;
using json_field::member;
using json_field::number;
using json_field::text;

bool is_object(const json::Value* v) {
    return json::kind_of(v) == json::Kind::object;
}
bool is_array(const json::Value* v) {
    return json::kind_of(v) == json::Kind::array;
}

// An optional member: false only when it is there but unreadable; out keeps
// its default when it is absent.
template <typename T, typename Read>
bool optional_member(const json::Value* obj, std::string_view key, T& out, Read read) {
    // Presence is tested before reading, because a failed read alone could not tell an absent key,
    // which is fine, from a key of the wrong kind, which is not.
    if (!has(obj, key)) return true;
    auto v = read(obj, key);
    if (!v) return false;
    out = *v;
    return true;
}

// A narrow string, as the engine writes the skipped files' reasons.
std::optional<std::string> narrow(const json::Value* obj, std::string_view key) {
    const std::string* s = json::as_string(member(obj, key));
    if (!s) return std::nullopt;
    return *s;
}

// The array of an object reply of code 0.
const json::Value* list_of(const json::Value* v, std::string_view key) {
    // A missing key and a value that is no array both come out as null, so callers need one test;
    // an empty array is not null.
    const json::Value* list = member(v, key);
    return is_array(list) ? list : nullptr;
}

}  // namespace

std::optional<int> code(const json::Value* v) {
    auto c = number(v, "code");
    // The range test must come before the cast: 4294967296 would otherwise shrink to 0 and pass
    // for a good code.
    if (!is_object(v) || !c || *c < INT32_MIN || *c > INT32_MAX) return std::nullopt;
    return static_cast<int>(*c);
}

// A nonzero code is an ordinary state here, so unlike in the list readers it ends nothing early
// and the four required keys are needed with any code.
std::optional<Status> status(const json::Value* v) {
    auto c = code(v);
    auto summary = text(v, "summary");
    auto passes = number(v, "pass");
    auto devices = number(v, "devices");
    if (!c || !summary || !passes || !devices) return std::nullopt;
    Status s;
    s.code = *c;
    s.summary = *summary;
    s.passes = *passes;
    s.devices = *devices;
    // The chain stops at the first unreadable member. The sign test stands after the read of
    // skipped, so it sees the value sent, or the default 0.
    if (!optional_member(v, "progress", s.progress, number) ||
        !optional_member(v, "progress_message", s.progress_message, text) ||
        !optional_member(v, "file_processing", s.file, text) ||
        !optional_member(v, "bubble_message", s.notice, text) ||
        !optional_member(v, "skipped", s.skipped, number) || s.skipped < 0)
        return std::nullopt;
    return s;
}

std::optional<std::vector<Device>> devices(const json::Value* v) {
    if (!is_array(v)) return std::nullopt;
    std::vector<Device> out;
    // An empty array skips the loop and gives an empty vector, which is a valid answer and differs
    // from nothing.
    for (size_t i = 0; i < json::array_length(v); ++i) {
        const json::Value* e = json::array_at(v, i);
        auto path = text(e, "path");
        auto password = number(e, "has_passwd");
        auto size = number(e, "volume_size");
        auto free = number(e, "free_size");
        if (!path || !password || !size || !free) return std::nullopt;
        Device d;
        d.path = *path;
        // A native root names its drive by an upper-case letter first.
        if (d.path.size() < 2 || d.path[0] < u'A' || d.path[0] > u'Z' || d.path[1] != u':')
            return std::nullopt;
        // The test above leaves only A to Z, so narrowing to char loses nothing.
        d.letter = static_cast<char>(d.path[0]);
        d.has_password = *password != 0;
        d.size = *size;
        d.free = *free;
        if (!optional_member(e, "skipped", d.skipped, number) || d.skipped < 0 ||
            !optional_member(e, "name", d.name, text))
            return std::nullopt;
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<Versions> versions(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Versions out{*c, {}};
    // With a code such as -1 the commit key is not looked at.
    if (*c != 0) return out;
    const json::Value* list = list_of(v, "commit");
    if (!list) return std::nullopt;
    for (size_t i = 0; i < json::array_length(list); ++i) {
        const json::Value* e = json::array_at(list, i);
        auto date = number(e, "date");
        auto tree = fid(e, "tree_fid");
        auto commit = fid(e, "commit_fid");
        // Dates travel as 32-bit words: one written as a negative number is
        // a time after 2038.
        if (!date || *date < INT32_MIN || *date > UINT32_MAX || !tree || !commit)
            return std::nullopt;
        // The cast to unsigned adds 2^32 to a negative date: -1 becomes 4294967295, while
        // 1700000000 stays as it is.
        out.list.push_back({static_cast<int64_t>(static_cast<uint32_t>(*date)), *tree, *commit});
    }
    return out;
}

// Scans the whole list, so its order does not matter. With dates 300, 200 and 100 and at 250, 300
// is too late, 200 is taken and 100 is not newer, so 200 wins. Of equal dates the first stays; an
// empty list, or one with later dates only, gives nothing.
std::optional<Version> in_effect(const Versions& versions, int64_t at) {
    std::optional<Version> found;
    for (const Version& v : versions.list)
        if (v.date <= at && (!found || v.date > found->date)) found = v;
    return found;
}

std::optional<Listing> listing(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Listing out{*c, {}};
    if (*c != 0) return out;
    const json::Value* tree = list_of(v, "tree");
    if (!tree) return std::nullopt;
    for (size_t i = 0; i < json::array_length(tree); ++i) {
        const json::Value* e = json::array_at(tree, i);
        auto name = text(e, "name");
        auto f = fid(e, "fid");
        auto size = number(e, "size");
        auto mtime = number(e, "mtime");
        if (!name || !f || !size || !mtime) return std::nullopt;
        out.entries.push_back({*name, *f, *size, *mtime});
    }
    return out;
}

std::optional<Lookup> lookup(const json::Value* v) {
    if (!is_object(v)) return std::nullopt;
    Lookup out;
    // The fid alone decides whether something was found. Without it size and mtime are not looked
    // at; with it both become required.
    if (!has(v, "fid")) return out;
    auto f = fid(v, "fid");
    auto size = number(v, "size");
    auto mtime = number(v, "mtime");
    if (!f || !size || !mtime) return std::nullopt;
    out.fid = *f;
    out.size = *size;
    out.mtime = *mtime;
    return out;
}

std::optional<Subscriptions> subscriptions(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Subscriptions out{*c, {}};
    if (*c != 0) return out;
    const json::Value* list = list_of(v, "subscriptions");
    if (!list) return std::nullopt;
    for (size_t i = 0; i < json::array_length(list); ++i) {
        const json::Value* e = json::array_at(list, i);
        auto local = text(e, "local_path");
        auto device = text(e, "device_path");
        auto date = number(e, "date");
        auto dir = number(e, "is_dir");
        if (!local || !device || !date || !dir) return std::nullopt;
        Subscription s{{}, *local, *device, *date, *dir != 0};
        if (!optional_member(e, "local_alias", s.alias, text)) return std::nullopt;
        out.list.push_back(std::move(s));
    }
    return out;
}

std::optional<Restore> restore(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Restore out{*c, 0};
    // Read with any code, since a reply of code -1 can also carry a count, for example 3.
    if (!optional_member(v, "failed", out.failed, number) || out.failed < 0) return std::nullopt;
    return out;
}

std::optional<BackupNow> backup_now(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    BackupNow out{*c, 0};
    if (*c != 0) return out;
    auto pass = number(v, "pass");
    if (!pass) return std::nullopt;
    out.pass = *pass;
    return out;
}

std::optional<Skipped> skipped(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Skipped out{*c, 0, 0, {}};
    if (*c != 0) return out;
    auto count = number(v, "count");
    auto time = number(v, "time");
    const json::Value* list = list_of(v, "skipped");
    // The count is checked for its sign but not against the list, so a count of 5 with two
    // elements is accepted.
    if (!count || *count < 0 || !time || !list) return std::nullopt;
    out.count = *count;
    out.time = *time;
    for (size_t i = 0; i < json::array_length(list); ++i) {
        const json::Value* e = json::array_at(list, i);
        auto path = text(e, "path");
        auto reason = narrow(e, "reason");
        if (!path || !reason) return std::nullopt;
        SkippedFile f{*path, *reason, {}};
        if (!optional_member(e, "error", f.error, narrow)) return std::nullopt;
        out.list.push_back(std::move(f));
    }
    return out;
}

}  // namespace pm::client::reply
