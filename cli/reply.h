// The engine's replies as pellomar-cli reads them: every member it uses is
// checked for presence and kind, so a reply of another shape is refused as a
// whole (nothing) instead of being read as zeros or dereferenced. Inline so
// the tests read malformed replies through the same functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/fid.h"
#include "engine/json/json.h"
#include "engine/json/json_field.h"

namespace pm::cli::reply {

inline bool is_object(const json::Value* v) {
    return json::kind_of(v) == json::Kind::object;
}
inline bool is_array(const json::Value* v) {
    return json::kind_of(v) == json::Kind::array;
}

using json_field::fid;
using json_field::has;
using json_field::integer;
using json_field::member;
using json_field::number;
using json_field::text;

// An optional member: false only when it is there but unreadable.
template <typename T, typename Read>
bool optional_member(const json::Value* obj, std::string_view key, std::optional<T>& out,
                     Read read) {
    if (!has(obj, key)) return true;
    out = read(obj, key);
    return out.has_value();
}

// The "code" of a reply: an integer within int.
inline std::optional<int> code(const json::Value* v) {
    auto c = number(v, "code");
    if (!is_object(v) || !c || *c < INT32_MIN || *c > INT32_MAX) return std::nullopt;
    return static_cast<int>(*c);
}

struct Status {
    int code = 0;
    std::u16string summary;
    std::optional<int64_t> progress;  // per mille
    std::optional<std::u16string> progress_message, file, notice;
    std::optional<int64_t> passes;   // completed backup passes
    std::optional<int64_t> skipped;  // files the last passes left out
};
inline std::optional<Status> status(const json::Value* v) {
    Status s;
    auto c = code(v);
    auto summary = text(v, "summary");
    if (!c || !summary) return std::nullopt;
    s.code = *c;
    s.summary = *summary;
    if (!optional_member(v, "progress", s.progress, number) ||
        !optional_member(v, "progress_message", s.progress_message, text) ||
        !optional_member(v, "file_processing", s.file, text) ||
        !optional_member(v, "bubble_message", s.notice, text) ||
        !optional_member(v, "pass", s.passes, number) ||
        !optional_member(v, "skipped", s.skipped, number) || (s.skipped && *s.skipped < 0))
        return std::nullopt;
    return s;
}

struct Device {
    std::u16string path;  // "E:\"
    char letter = 0;
    bool has_password = false;
    int64_t size = 0, free = 0;
    int64_t skipped = 0;  // files its last pass left out
};
inline std::optional<std::vector<Device>> devices(const json::Value* v) {
    if (!is_array(v)) return std::nullopt;
    std::vector<Device> out;
    for (size_t i = 0; i < json::array_length(v); ++i) {
        const json::Value* d = json::array_at(v, i);
        auto path = text(d, "path");
        auto pw = number(d, "has_passwd");
        auto size = number(d, "volume_size");
        auto free = number(d, "free_size");
        std::optional<int64_t> skipped;
        if (!path || !pw || !size || !free || path->empty() || (*path)[0] < u'A' ||
            (*path)[0] > u'Z' || !optional_member(d, "skipped", skipped, number) ||
            (skipped && *skipped < 0))
            return std::nullopt;
        out.push_back(
            {*path, static_cast<char>((*path)[0]), *pw != 0, *size, *free, skipped.value_or(0)});
    }
    return out;
}

struct Version {
    int64_t date = 0;  // seconds since 1970
    FID tree, commit;
};
struct Versions {
    int code = 0;
    std::vector<Version> list;  // newest first; empty unless code is 0
};
inline std::optional<Versions> versions(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Versions out{*c, {}};
    if (*c != 0) return out;
    const json::Value* list = member(v, "commit");
    if (!is_array(list)) return std::nullopt;
    for (size_t i = 0; i < json::array_length(list); ++i) {
        const json::Value* e = json::array_at(list, i);
        auto date = number(e, "date");
        auto tree = fid(e, "tree_fid");
        auto commit = fid(e, "commit_fid");
        // Dates travel as 32-bit words, signed on the wire.
        if (!date || *date < INT32_MIN || *date > UINT32_MAX || !tree || !commit)
            return std::nullopt;
        out.list.push_back({static_cast<uint32_t>(*date), *tree, *commit});
    }
    return out;
}

struct Entry {
    std::u16string name;
    FID fid;
    int64_t size = 0, mtime = 0;
    bool folder() const { return fid.type() == kTypeTree; }
};
struct Listing {
    int code = 0;
    std::vector<Entry> entries;  // empty unless code is 0
};
inline std::optional<Listing> listing(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Listing out{*c, {}};
    if (*c != 0) return out;
    const json::Value* tree = member(v, "tree");
    if (!is_array(tree)) return std::nullopt;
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

// What a path of a version names: nothing ({ }) or its entry.
struct Lookup {
    std::optional<FID> fid;
    std::optional<int64_t> size, mtime;
};
inline std::optional<Lookup> lookup(const json::Value* v) {
    if (!is_object(v)) return std::nullopt;
    Lookup out;
    if (!has(v, "fid")) return out;
    out.fid = fid(v, "fid");
    if (!out.fid || !optional_member(v, "size", out.size, number) ||
        !optional_member(v, "mtime", out.mtime, number))
        return std::nullopt;
    return out;
}

struct Subscription {
    std::u16string local_path, device_path;
    bool is_dir = false;
};
struct Subscriptions {
    int code = 0;
    std::vector<Subscription> list;  // empty unless code is 0
};
inline std::optional<Subscriptions> subscriptions(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Subscriptions out{*c, {}};
    if (*c != 0) return out;
    const json::Value* list = member(v, "subscriptions");
    if (!is_array(list)) return std::nullopt;
    for (size_t i = 0; i < json::array_length(list); ++i) {
        const json::Value* e = json::array_at(list, i);
        auto local = text(e, "local_path");
        auto device = text(e, "device_path");
        auto dir = number(e, "is_dir");
        if (!local || !device || !dir) return std::nullopt;
        out.list.push_back({*local, *device, *dir != 0});
    }
    return out;
}

// The reply to a restore: its code, and how many entries of a folder could
// not be restored when the engine says so.
struct Restore {
    int code = 0;
    std::optional<int64_t> failed;
};
inline std::optional<Restore> restore(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Restore out{*c, {}};
    if (!optional_member(v, "failed", out.failed, number) || (out.failed && *out.failed < 0))
        return std::nullopt;
    return out;
}

// The reply to "back up now": its code and the pass that will serve it.
struct BackupNow {
    int code = 0;
    std::optional<int64_t> pass;
};
inline std::optional<BackupNow> backup_now(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    BackupNow out{*c, {}};
    if (!optional_member(v, "pass", out.pass, number)) return std::nullopt;
    return out;
}

// What the last pass over a device left out.
struct SkippedFile {
    std::u16string path;  // engine form
    std::string reason;   // "symlink", "pipe", "socket", "device", "unreadable", "too_long"
    std::string error;    // with unreadable
};
struct Skipped {
    int code = 0;
    int64_t count = 0;  // all of them; the list may hold fewer
    int64_t time = 0;   // when that pass ended; 0 before any
    std::vector<SkippedFile> list;
};
inline std::optional<Skipped> skipped(const json::Value* v) {
    auto c = code(v);
    if (!c) return std::nullopt;
    Skipped out{*c, 0, 0, {}};
    if (*c != 0) return out;
    auto count = number(v, "count");
    auto time = number(v, "time");
    json::Ref arr = json::object_get(v, "skipped");
    if (!count || *count < 0 || !time || !arr || !is_array(arr.get())) return std::nullopt;
    out.count = *count;
    out.time = *time;
    for (size_t i = 0; i < json::array_length(arr.get()); ++i) {
        const json::Value* e = json::array_at(arr.get(), i);
        auto path = text(e, "path");
        json::Ref reason = is_object(e) ? json::object_get(e, "reason") : json::Ref();
        const std::string* r = reason ? json::as_string(reason.get()) : nullptr;
        if (!path || !r) return std::nullopt;
        SkippedFile f{*path, *r, {}};
        if (has(e, "error")) {
            json::Ref err = json::object_get(e, "error");
            const std::string* t = json::as_string(err.get());
            if (!t) return std::nullopt;
            f.error = *t;
        }
        out.list.push_back(std::move(f));
    }
    return out;
}

}  // namespace pm::cli::reply
