// Objects: encrypted object files on the device and the in-memory registry
// that gives each FID exactly one object for the life of the repository
// handle.
//
// Threads: any thread may write, read, look up and parse. The registry and
// objects' flags are guarded by the repository lock; parsers run under the
// parse lock (which may take the repository lock, never the reverse).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/fid.h"
#include "engine/base/leakcheck.h"

namespace pm {

struct repository;

inline constexpr uint32_t kObjParsed = 0x1;
inline constexpr uint32_t kObjOnDisk = 0x2;
inline constexpr uint32_t kObjReachable = 0x4;

// Format constant: marker of format-1 (RC4) object files. It can never
// change once a device holds such files.
inline constexpr uint8_t kFormat1Marker[4] = {'P', 'L', 'M', 'R'};

struct object {
    explicit object(const FID& f) : fid(f) {}
    virtual ~object() = default;
    object(const object&) = delete;
    object& operator=(const object&) = delete;

    FID fid;
    // What this object names (a tree's entries, a commit's tree and parents,
    // a large file's blocks), each once. Built by the parser.
    std::vector<object*> referrers;

    void add_referrer(object* o);

  private:
    // kObj* bits, guarded by the repository's lock: reached only through
    // object_flags (repository.h), which needs that lock held.
    friend uint32_t& object_flags(repository& repo, object& obj);
    uint32_t flags_ = 0;
};

struct blob_object : object {
    static constexpr uint8_t kType = kTypeBlob;
    using object::object;
};
// One entry of a folder: its name (one path component), its object (BLOB or
// FILE for a file, TREE for a folder), the size (for a folder the sum below
// it) and the modification time (for a folder the newest below it).
struct tree_entry {
    std::u16string name;
    int64_t size = 0;
    int64_t mtime = 0;
    object* obj = nullptr;
};
struct tree_object : object {
    static constexpr uint8_t kType = kTypeTree;
    using object::object;
    std::vector<tree_entry> entries;  // sorted by name, UTF-16 unit by unit
};
struct file_object : object {
    static constexpr uint8_t kType = kTypeFile;
    using object::object;
    std::vector<blob_object*> blocks;
};
struct commit_object : object {
    static constexpr uint8_t kType = kTypeCommit;
    using object::object;
    int64_t date = 0;
    std::vector<commit_object*> parents;
    tree_object* tree = nullptr;
};

// Plain content read from the device; size is the FID's size.
struct ObjectData {
    leak_ptr<uint8_t> data;
    size_t size = 0;
    explicit operator bool() const { return data != nullptr; }
};

// Stores one object (nothing is written when it is on the device already).
// 0 or -1 (reported).
int write_object(repository& repo, uint8_t type, const void* content, size_t n, FID* out);
// The same for a content whose FID the caller has (hashed with others at
// once): fid.size() bytes of content.
int store_object(repository& repo, const FID& fid, const void* content);
// The plain content, or empty after reporting why.
ObjectData read_object(repository& repo, const FID& fid);
// Many objects at once, each as read_object gives it (empty after reporting
// why): their check values are hashed side by side, far faster than one by
// one. Holds all of them in memory together.
std::vector<ObjectData> read_objects(repository& repo, std::span<const FID> fids);

// Find-or-create in the registry. Null when the FID's type byte is not the
// kind asked for: names come from the device and are not trusted.
blob_object* lookup_blob(repository& repo, const FID& fid);
tree_object* lookup_tree(repository& repo, const FID& fid);
file_object* lookup_file(repository& repo, const FID& fid);
commit_object* lookup_commit(repository& repo, const FID& fid);

// The content cursor a parser reads from.
struct Cursor {
    const uint8_t* pos;
    int64_t left;
};
using Parser = int (*)(repository& repo, Cursor& cur, object& obj);

// Parses an object's content at most once. 0 or -1 (reported).
int parse_object(repository& repo, object& obj, Parser parser);
// By type: a BLOB is looked up, FILE, COMMIT and TREE are looked up and
// parsed. Null for another type (silently) or a failed parse ("failed to
// parse").
object* parse_object_ex(repository& repo, const FID& fid);

// Whether an object file of that length can hold the object (format 2 or 1).
bool object_file_size_ok(const FID& fid, int64_t file_size);

// The object file's bytes for a content, as write_object stores them
// (format 2), with the given key.
std::vector<uint8_t> seal_object(const FID& fid, const uint8_t* content, const uint8_t key[32],
                                 uint16_t key_index);

}  // namespace pm
