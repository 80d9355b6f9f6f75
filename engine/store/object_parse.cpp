// Parsing by type. The parsers of trees, large files and commits join this
// table as those formats are built; until then such objects cannot be parsed.
#include "engine/base/error.h"
#include "engine/store/object.h"

namespace pm {

object* parse_object_ex(repository& repo, const FID& fid) {
    switch (fid.type()) {
        case kTypeBlob:
            return lookup_blob(repo, fid);
        case kTypeFile:
        case kTypeCommit:
        case kTypeTree:
            return error_null("failed to parse");
        default:
            return nullptr;
    }
}

}  // namespace pm
