#include "engine/store/object.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/host/file_io.h"
#include "engine/store/crypto.h"
#include "engine/store/keys.h"
#include "engine/store/repository.h"
#include "engine/store/seal.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/thread_slot.h"

namespace pm {
namespace {

constexpr size_t kHeader = 16;

size_t padded_size(uint64_t s) {
    return static_cast<size_t>((s + 15) / 16 + 1) * 16;
}

void object_iv(uint64_t size, const uint8_t header[16], uint8_t iv[16]) {
    uint8_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = static_cast<uint8_t>(size >> (8 * i));
    md5_2(s, 4, header, kHeader, iv);
}

// A copy of a data key on the stack, wiped however the function leaves.
struct KeyCopy {
    uint8_t b[32];
    ~KeyCopy() { plat::crypto::cleanse(b, sizeof b); }
};

template <typename... A>
ObjectData read_failed(std::string_view fmt, const A&... args) {
    error(fmt, args...);
    return {};
}

template <typename... A>
bool load_failed(std::string_view fmt, const A&... args) {
    error(fmt, args...);
    return false;
}

template <typename T>
T* find_or_create(repository& repo, const FID& fid) {
    if (fid.type() != T::kType) return nullptr;
    plat::MutexLock g(repo.lock);
    auto& slot = repo.registry[fid];
    // The type byte is part of the FID, so an object found here is of the
    // kind asked for.
    if (!slot) slot = std::make_unique<T>(fid);
    return static_cast<T*>(slot.get());
}

}  // namespace

bool object_file_size_ok(const FID& fid, int64_t file_size) {
    uint64_t s = fid.size();
    return file_size >= 0 && (static_cast<uint64_t>(file_size) == padded_size(s) + kHeader ||
                              static_cast<uint64_t>(file_size) == s + kHeader + 4);  // format 1
}

void object::add_referrer(object* o) {
    if (std::find(referrers.begin(), referrers.end(), o) == referrers.end()) referrers.push_back(o);
}

namespace {

// The object file of content into out (kHeader + padded size bytes); false
// when encryption failed.
bool seal_into(uint8_t* out, const FID& fid, const uint8_t* content, const uint8_t key[32],
               uint16_t key_index) {
    uint64_t s = fid.size();
    size_t p = padded_size(s);
    uint8_t* header = out;
    std::memset(header, 0, kHeader);
    header[0] = 2;
    header[2] = static_cast<uint8_t>(key_index);
    header[3] = static_cast<uint8_t>(key_index >> 8);
    uint8_t* block = out + kHeader;
    std::memcpy(block, content, static_cast<size_t>(s));
    std::memset(block + s, 0, p - static_cast<size_t>(s));  // padding is zeros
    uint8_t iv[16];
    object_iv(s, header, iv);
    // The check value (MD5 of header and block, the last 16 bytes holding
    // the key-file tag) takes the tag's place, then the block is encrypted.
    return seal_block(header, block, p, key, iv);
}

// Object files from this size on are written and read around the system's
// file cache: a full block is 2 MiB written once and read only to restore or
// check, and copying it into the cache cost as much as sealing it. Small
// files stay cached: they are mostly file operations, and one uncached
// transfer each would wait for the device.
constexpr size_t kUncachedFrom = 512u << 10;

// Each thread seals into a buffer of its own that it keeps for the next
// object: a fresh 2 MiB buffer per block costs more in page faults than
// the copy itself. Unusually large objects (huge trees) are not kept.
// Aligned for the uncached write.
constexpr size_t kKeptSealBuffer = 4u << 20;

struct AlignedDelete {
    void operator()(uint8_t* p) const {
        ::operator delete[](p, std::align_val_t(plat::fs::kUncachedAlign));
    }
};

struct SealBuffer {
    std::unique_ptr<uint8_t[], AlignedDelete> data;
    size_t capacity = 0;
};

}  // namespace

std::vector<uint8_t> seal_object(const FID& fid, const uint8_t* content, const uint8_t key[32],
                                 uint16_t key_index) {
    std::vector<uint8_t> file(kHeader + padded_size(fid.size()));
    if (!seal_into(file.data(), fid, content, key, key_index)) file.clear();
    return file;
}

int write_object(repository& repo, uint8_t type, const void* content, size_t n, FID* out) {
    {
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & kFlagWriteKey)) return error("writing key error");
        if (repo.flags & kFlagDestroy) return error("to destroy");
    }
    auto fid = calc_fid(content, n, type);
    if (!fid) return error("failed to calc fid");
    if (out) *out = *fid;
    return store_object(repo, *fid, content);
}

int store_object(repository& repo, const FID& stored, const void* content) {
    {
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & kFlagWriteKey)) return error("writing key error");
        if (repo.flags & kFlagDestroy) return error("to destroy");
    }
    const FID* fid = &stored;
    std::u16string rel = fid_object_path(*fid);
    FileStatus st;
    // Identical content is never written twice. A file of the wrong length
    // (left by a crash before the device was flushed) is no stored object.
    if (repo.stat_file(rel, st) == 0 && object_file_size_ok(*fid, st.size)) return 0;

    KeyCopy key;
    uint16_t index;
    {
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & kFlagWriteKey) || repo.key_count < 1 ||
            repo.data_keys.size() < static_cast<size_t>(repo.key_count) * 32)
            return error("writing key error");
        index = static_cast<uint16_t>(repo.key_count - 1);
        std::memcpy(key.b, repo.data_keys.data() + static_cast<size_t>(index) * 32, 32);
    }
    size_t file_size = kHeader + padded_size(fid->size());
    static plat::PerThread<SealBuffer> kept;
    SealBuffer once;
    SealBuffer& buf = file_size <= kKeptSealBuffer ? kept.get() : once;
    if (buf.capacity < file_size) {
        buf.data.reset();
        buf.data.reset(static_cast<uint8_t*>(
            ::operator new[](file_size, std::align_val_t(plat::fs::kUncachedAlign), std::nothrow)));
        buf.capacity = buf.data ? file_size : 0;
        if (!buf.data) return error("out of memory");
    }
    bool sealed =
        seal_into(buf.data.get(), *fid, static_cast<const uint8_t*>(content), key.b, index);
    if (!sealed) return error("failed to encrypt object");
    // The safe write never leaves a partial file under the object's name:
    // later writes of the same content would take it for the stored object.
    // Object files are not flushed one by one: whoever records their names
    // (index, head) flushes the device first. A file already under the name
    // has the wrong length: nothing of it is kept.
    return repo.write_file(
        rel, buf.data.get(), file_size,
        {.flush = false, .keep_previous = false, .uncached = file_size >= kUncachedFrom});
}

namespace {

// An object file read whole, with the data key its header names.
struct LoadedObject {
    leak_ptr<uint8_t> buf;
    uint8_t* file = nullptr;  // where in buf the file's bytes start
    size_t file_size = 0;
    uint8_t header[16];
    KeyCopy key;
};

// false (reported) when the file cannot be read or names no key we hold.
bool load_object(repository& repo, const FID& fid, LoadedObject& out) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.flags & kFlagDestroy) return load_failed("to destroy");
        if (!(repo.flags & (kFlagReadKey | kFlagWriteKey))) return load_failed("reading key error");
    }
    std::u16string rel = fid_object_path(fid);
    uint64_t s = fid.size();
    FileStatus st;
    if (repo.stat_file(rel, st) != 0) return load_failed("stat");
    // Sizes come from the device: check them against the real file before
    // allocating anything.
    if (st.size < 0 || static_cast<uint64_t>(st.size) < s + kHeader)
        return load_failed("size not match");
    if (static_cast<uint64_t>(st.size) > padded_size(s) + kHeader)
        return load_failed("size not match");

    size_t file_size = static_cast<size_t>(st.size);
    // Large objects are read around the file cache into an aligned window of
    // a plain buffer (aligned allocations fragment the heap); the content is
    // moved to the buffer's start once opened, as for any object.
    bool uncached = file_size >= kUncachedFrom;
    size_t room = uncached ? uncached_room(file_size) + plat::fs::kUncachedAlign
                           : std::max<size_t>(file_size, 1);
    leak_ptr<uint8_t> buf(static_cast<uint8_t*>(leak_alloc(room)));
    if (!buf) return load_failed("out of memory");
    uint8_t* at = buf.get();
    if (uncached)
        at += (plat::fs::kUncachedAlign -
               reinterpret_cast<uintptr_t>(at) % plat::fs::kUncachedAlign) %
              plat::fs::kUncachedAlign;
    std::u16string path = repo.path_of(rel);
    plat::fs::Fd fd(sh_open(path, O_RDONLY, 0));
    if (!fd) return load_failed("%S: %s", path, errno_text(errno));
    ssize_t got =
        uncached ? read_all_uncached(fd.get(), at, file_size) : read_all(fd.get(), at, file_size);
    int saved = errno;
    fd.reset();
    if (got < 0) return load_failed("%S: %s", path, errno_text(saved));
    if (static_cast<size_t>(got) != file_size) return load_failed("read error");

    std::memcpy(out.header, at, kHeader);
    unsigned key_index = out.header[2] | out.header[3] << 8;
    {
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & (kFlagReadKey | kFlagWriteKey))) return load_failed("reading key error");
        if (repo.flags & kFlagDestroy) return load_failed("to destroy");
        if (key_index >= static_cast<unsigned>(repo.key_count) ||
            repo.data_keys.size() < (key_index + 1) * size_t{32})
            return load_failed("key_index error: %d >= %d", key_index, repo.key_count);
        std::memcpy(out.key.b, repo.data_keys.data() + key_index * size_t{32}, 32);
    }
    out.buf = std::move(buf);
    out.file = at;
    out.file_size = file_size;
    return true;
}

// A format-2 object whose block has the length its FID promises: its block
// can be opened with others at once.
bool openable_together(const FID& fid, const LoadedObject& o) {
    return o.header[0] == 2 && o.file_size - kHeader == padded_size(fid.size());
}

// The content moved to the buffer's start, once the block is open.
ObjectData content_of(LoadedObject& o, const uint8_t* body, uint64_t s) {
    std::memmove(o.buf.get(), body, static_cast<size_t>(s));
    return ObjectData{std::move(o.buf), static_cast<size_t>(s)};
}

ObjectData open_loaded(const FID& fid, LoadedObject& o) {
    uint64_t s = fid.size();
    uint8_t* body = o.file + kHeader;
    size_t body_size = o.file_size - kHeader;
    if (o.header[0] == 2) {
        size_t p = padded_size(s);
        if (body_size != p) return read_failed("size not match");
        uint8_t iv[16];
        object_iv(s, o.header, iv);
        if (!open_block(o.header, body, p, o.key.b, iv)) return read_failed("checksum error");
    } else if (o.header[0] == 1) {
        if (body_size < 4) return read_failed("size not match");
        int r = rc4(o.key.b, 32, 0, body, 4);
        if (r != 0 || std::memcmp(body, kFormat1Marker, 4) != 0)
            return read_failed("decrypt error");
        if (body_size - 4 != s) return read_failed("size not match");
        if (rc4(o.key.b, 32, 4, body + 4, body_size - 4) != 0) return read_failed("decrypt error");
        body += 4;
    } else {
        return read_failed("unknown version");
    }
    return content_of(o, body, s);
}

}  // namespace

ObjectData read_object(repository& repo, const FID& fid) {
    LoadedObject o;
    if (!load_object(repo, fid, o)) return {};
    return open_loaded(fid, o);
}

std::vector<ObjectData> read_objects(repository& repo, std::span<const FID> fids) {
    std::vector<ObjectData> out(fids.size());
    std::vector<LoadedObject> loaded(fids.size());
    std::vector<OpenJob> jobs;
    std::vector<size_t> at;
    std::vector<std::array<uint8_t, 16>> ivs(fids.size());
    for (size_t i = 0; i < fids.size(); ++i) {
        if (!load_object(repo, fids[i], loaded[i])) continue;
        if (!openable_together(fids[i], loaded[i])) {
            out[i] = open_loaded(fids[i], loaded[i]);  // reports as read_object does
            continue;
        }
        object_iv(fids[i].size(), loaded[i].header, ivs[i].data());
        jobs.push_back(OpenJob{loaded[i].header, loaded[i].file + kHeader,
                               padded_size(fids[i].size()), loaded[i].key.b, ivs[i].data(), false});
        at.push_back(i);
    }
    open_blocks(jobs);
    for (size_t k = 0; k < at.size(); ++k) {
        size_t i = at[k];
        if (!jobs[k].ok) {
            read_failed("checksum error");
            continue;
        }
        out[i] = content_of(loaded[i], loaded[i].file + kHeader, fids[i].size());
    }
    return out;
}

blob_object* lookup_blob(repository& repo, const FID& fid) {
    return find_or_create<blob_object>(repo, fid);
}
tree_object* lookup_tree(repository& repo, const FID& fid) {
    return find_or_create<tree_object>(repo, fid);
}
file_object* lookup_file(repository& repo, const FID& fid) {
    return find_or_create<file_object>(repo, fid);
}
commit_object* lookup_commit(repository& repo, const FID& fid) {
    return find_or_create<commit_object>(repo, fid);
}

int parse_object(repository& repo, object& obj, Parser parser) {
    if (obj.fid.is_null()) return error("bad fid");
    {
        plat::MutexLock g(repo.lock);
        if (object_flags(repo, obj) & kObjParsed) return 0;
    }
    ObjectData content = read_object(repo, obj.fid);
    if (!content) return error("Cound not read %s", fid_text(obj.fid));
    plat::MutexLock p(repo.parse_lock);
    {
        plat::MutexLock g(repo.lock);
        if (object_flags(repo, obj) & kObjParsed) return 0;  // another thread parsed it meanwhile
    }
    Cursor cur{content.data.get(), static_cast<int64_t>(content.size)};
    int r = parser(repo, cur, obj);
    if (r == 0) {
        plat::MutexLock g(repo.lock);
        object_flags(repo, obj) |= kObjParsed;
    }
    return r;
}

}  // namespace pm
