// The engine's replies read strictly, one reader per reply, with one rule
// for missing keys:
//
// - A key docs/protocol.md gives as always present (in a reply of that
//   code) that is missing or of another kind makes the record, and so the
//   whole reply, malformed: the reader gives nothing and the caller treats
//   the exchange as failed. "has_passwd" of a device is such a key: the
//   engine always sends it, so a device without it is malformed, not
//   counted as protected or open.
// - A key documented as optional gets the default written beside its member
//   (mostly: nothing, or 0), and is still malformed when present with
//   another kind.
// - Keys not listed are ignored.
//
// Integers are read in 64 bits whatever their width on the wire. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/fid.h"
#include "engine/json/json.h"

namespace pm::client::reply {

// The "code" of an object reply: an integer within 32 bits.
std::optional<int> code(const json::Value* v);

// CMD_STATUS: code, summary, pass and devices always.
struct Status {
    int code = 0;  // 1 backing up, 0 ready, -1 no device
    std::u16string summary;
    int64_t passes = 0;                              // completed backup passes ("pass", always)
    std::optional<int64_t> progress;                 // per mille; only while backing up
    std::optional<std::u16string> progress_message;  // only while backing up
    std::optional<std::u16string> file;              // "file_processing": only while at a file
    std::optional<std::u16string> notice;            // "bubble_message": only when one waits
    int64_t skipped = 0;  // files the last passes left out; 0 when absent
    int64_t devices = 0;  // the engine's device change number ("devices", always)
};
std::optional<Status> status(const json::Value* v);

// An element of CMD_LIST_DEVICES: path, has_passwd, volume_size, free_size
// always; the path is a native drive root ("E:\", the letter upper case).
struct Device {
    std::u16string path;  // "E:\"
    char letter = 0;      // 'E'
    bool has_password = false;
    int64_t size = 0, free = 0;
    int64_t skipped = 0;  // files its last pass left out; 0 when absent
    std::u16string name;  // the volume's name when the engine gives one; empty otherwise
};
// The reply is an array (no code).
std::optional<std::vector<Device>> devices(const json::Value* v);

// CMD_LIST_COMMITS: code always; with code 0 "commit", each element with
// date, tree_fid and commit_fid.
struct Version {
    int64_t date = 0;  // seconds since 1970, read as the unsigned 32-bit word it travels as
    FID tree, commit;
};
struct Versions {
    int code = 0;
    std::vector<Version> list;  // newest first, as the engine gives it; empty unless code is 0
};
std::optional<Versions> versions(const json::Value* v);
// The version in effect at `at` among a reply's versions: the newest made at
// or before it. The engine gives exactly that one for request::version_at; a
// list holding more never makes a later version count.
std::optional<Version> in_effect(const Versions& versions, int64_t at);

// CMD_LIST_TREE: code always; with code 0 "tree", each element with fid,
// size, mtime and name.
struct Entry {
    std::u16string name;
    FID fid;
    int64_t size = 0, mtime = 0;
    bool folder() const { return fid.type() == kTypeTree; }
};
struct Listing {
    int code = 0;
    std::vector<Entry> entries;  // in name order; empty unless code is 0
};
std::optional<Listing> listing(const json::Value* v);

// CMD_LOOKUP_PATH: { } when nothing is there, else fid, size and mtime.
struct Lookup {
    std::optional<FID> fid;  // nothing: no such path in that version
    int64_t size = 0, mtime = 0;
};
std::optional<Lookup> lookup(const json::Value* v);

// CMD_LIST_SUBSCRIPTIONS: code always; with code 0 "subscriptions", each
// element with local_path, device_path, date and is_dir.
struct Subscription {
    std::u16string alias;                    // "local_alias": empty when absent
    std::u16string local_path, device_path;  // engine form
    int64_t date = 0;
    bool is_dir = false;
};
struct Subscriptions {
    int code = 0;
    std::vector<Subscription> list;  // by device path; empty unless code is 0
};
std::optional<Subscriptions> subscriptions(const json::Value* v);

// CMD_CHECKOUT: code always.
struct Restore {
    int code = 0;
    int64_t failed = 0;  // entries of a folder that could not be restored; 0 when absent
};
std::optional<Restore> restore(const json::Value* v);

// CMD_BACKUP_NOW: code always; with code 0 pass.
struct BackupNow {
    int code = 0;
    int64_t pass = 0;  // the status "pass" that tells this request served; 0 unless code is 0
};
std::optional<BackupNow> backup_now(const json::Value* v);

// CMD_LIST_SKIPPED: code always; with code 0 count, time and "skipped",
// each element with path and reason.
struct SkippedFile {
    std::u16string path;  // engine form
    std::string reason;   // "symlink", "pipe", "socket", "device", "unreadable", "too_long"
    std::string error;    // the system's text with "unreadable"; empty when absent
};
struct Skipped {
    int code = 0;
    int64_t count = 0;  // all of them; the list may hold fewer
    int64_t time = 0;   // when that pass ended; 0 before any
    std::vector<SkippedFile> list;
};
std::optional<Skipped> skipped(const json::Value* v);

}  // namespace pm::client::reply
