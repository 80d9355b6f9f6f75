// Parsing by type, for callers that hold only a FID (the consistency check).
#include "engine/base/error.h"
#include "engine/store/commit.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/tree.h"

namespace pm {
namespace {

// The FID's type picked both the lookup and the parser, so T and the parser must belong together.
// A failed lookup and a failed parse give the same report and the same null.
template <typename T>
object* parsed(repository& repo, T* obj, Parser parser) {
    // The null test has to come first, as the parse takes a reference.
    if (!obj || parse_object(repo, *obj, parser) != 0) return error_null("failed to parse");
    return obj;
}

}  // namespace

object* parse_object_ex(repository& repo, const FID& fid) {
    switch (fid.type()) {
        case kTypeBlob:
            // Nothing is read here, so a non-null result does not show that the BLOB's file
            // exists.
            return lookup_blob(repo, fid);
        case kTypeFile:
            return parsed(repo, lookup_file(repo, fid), parse_file);
        case kTypeCommit:
            return parsed(repo, lookup_commit(repo, fid), parse_commit);
        case kTypeTree:
            return parsed(repo, lookup_tree(repo, fid), parse_tree);
        default:
            return nullptr;
    }
}

}  // namespace pm
