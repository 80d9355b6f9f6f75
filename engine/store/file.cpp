#include "engine/store/file.h"

#include <cstring>
#include <fcntl.h>

#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "engine/store/repository.h"
#include "platform/fs.h"

namespace pm {

size_t block_length(int32_t version) { return version >= 2 ? kBlockLength : kBlockLengthV1; }

int write_file_object(repository& repo, int fd, FID* out) {
    const size_t block = block_length(repository_version(repo));
    plat::fs::Status st;
    if (plat::fs::fstat(fd, st) != 0) return error("fail to _fstat64(): %s", errno_text(errno));
    if (st.size <= 0) return error("bad size");
    const uint64_t size = static_cast<uint64_t>(st.size);
    const uint64_t n = (size - 1) / block + 1;
    leak_ptr<uint8_t> buf(static_cast<uint8_t*>(leak_alloc(static_cast<size_t>(std::min<uint64_t>(size, block)))));
    if (!buf) return error("out of memory");

    if (n == 1) {
        ssize_t got = read_all(fd, buf.get(), static_cast<size_t>(size));
        if (got != static_cast<ssize_t>(size)) return error("failed to read: %s", errno_text(got < 0 ? errno : EIO));
        if (write_object(repo, kTypeBlob, buf.get(), static_cast<size_t>(size), out) != 0)
            return error("failed to write file");
        return 0;
    }
    std::vector<uint8_t> table(static_cast<size_t>(n) * 24);
    for (uint64_t i = 0; i < n; ++i) {
        if (!g_running.load()) return -1;  // the engine is stopping: no message
        if (plat::fs::seek(fd, static_cast<int64_t>(i * block)) < 0)
            return error("failed to seek: %s", errno_text(errno));
        size_t len = i + 1 < n ? block : static_cast<size_t>(size - (n - 1) * block);
        ssize_t got = read_all(fd, buf.get(), len);
        if (got != static_cast<ssize_t>(len)) return error("failed to read: %s", errno_text(got < 0 ? errno : EIO));
        FID fid;
        if (write_object(repo, kTypeBlob, buf.get(), len, &fid) != 0)
            return error("failed to write block %d", static_cast<int64_t>(i));
        std::memcpy(table.data() + i * 24, fid.b.data(), 24);
    }
    if (write_object(repo, kTypeFile, table.data(), table.size(), out) != 0) return error("failed to write filetable");
    return 0;
}

int parse_file(repository& repo, Cursor& cur, object& obj) {
    auto& file = static_cast<file_object&>(obj);
    file.blocks.clear();
    file.referrers.clear();
    while (cur.left > 0) {
        if (cur.left < 24) return error("failed to get fid for block");
        FID fid;
        std::memcpy(fid.b.data(), cur.pos, 24);
        cur.pos += 24;
        cur.left -= 24;
        if (fid.is_null()) return error("bad fid");
        blob_object* b = lookup_blob(repo, fid);
        if (!b) return error("failed to lookup blob %s", fid_text(fid));
        file.blocks.push_back(b);
        file.add_referrer(b);
    }
    return 0;
}

int checkout_file_object(repository& repo, const FID& fid, std::u16string_view target) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.flags & kFlagDestroy) return error("to destroy");
    }
    if (fid.size() % 24 != 0) return error("bad size");
    std::string text = fid_text(fid);
    ObjectData table = read_object(repo, fid);
    if (!table) return error("checkout-fid: unable to read hash file for %S (%s)", target, text);
    plat::fs::Fd fd(open_create_dirs(target, 0, 0));
    if (!fd) return error("checkout-fid: unable to create %S (%s)", target, errno_text(errno));
    int result = 0;
    for (size_t off = 0; off < table.size && result == 0; off += 24) {
        if (table.size - off < 24) {
            result = error("checkout-fid: unable to read block fid for %S (%s)", target, text);
            break;
        }
        FID block;
        std::memcpy(block.b.data(), table.data.get() + off, 24);
        ObjectData data = read_object(repo, block);
        if (!data) {
            result = error("checkout-fid: unable to read block for %S (%s)", target, fid_text(block));
        } else if (write_all(fd.get(), data.data.get(), data.size) != static_cast<ssize_t>(data.size)) {
            result = error("checkout-fid: unable to write %S (%s)", target, errno_text(errno));
        }
    }
    if (fd.close() != 0 && result == 0) result = error("checkout-fid: unable to write %S (%s)", target, errno_text(errno));
    if (result != 0) sh_unlink(target);
    return result;
}

}  // namespace pm
