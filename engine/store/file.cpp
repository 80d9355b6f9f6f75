/*
 * Turns a stored file object, a plain run of 24-byte block FIDs, into the list of its blobs in
 * file order, and picks the block length for a format version.
 */
#include "engine/store/file.h"

#include <cstring>

#include "engine/base/error.h"
#include "engine/store/repository.h"

namespace pm {

size_t block_length(int32_t version) {
    return version >= 2 ? kBlockLength : kBlockLengthV1;
}

int parse_file(repository& repo, Cursor& cur, object& obj) {
    auto& file = static_cast<file_object&>(obj);
    file.blocks.clear();
    file.referrers.clear();
    while (cur.left > 0) {
        // A rest shorter than one FID means a cut-off list; an empty input is a file without
        // blocks.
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

}  // namespace pm
