// pellomar-sample FOLDER: makes FOLDER a backup device holding two versions of
// a small sample tree, so the console commands have something to check and
// list before the engine's own backups exist. A developer's tool.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/leakcheck.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"

using namespace pm;

namespace {

// Stores the items as one tree object and returns its FID. Children have to be stored first,
// because each item already carries the FID of what it names.
FID folder(repository& repo, const std::vector<TreeItem>& items) {
    std::string text = tree_text(items);
    FID fid;
    if (write_object(repo, kTypeTree, text.data(), text.size(), &fid) != 0)
        fatal("cannot store a folder");
    return fid;
}

TreeItem file(repository& repo, const char16_t* name, const std::string& content, int64_t mtime) {
    TreeItem item;
    item.name = name;
    item.size = static_cast<int64_t>(content.size());
    item.mtime = mtime;
    if (write_object(repo, kTypeBlob, content.data(), content.size(), &item.fid) != 0)
        fatal("cannot store a file");
    return item;
}

FID version(repository& repo, const std::string& notes, int64_t when) {
    // The 7 is the byte count of "sample\n": with "first draft\n" (12 bytes) docs.size is 19.
    // readme.txt has the same content and time 1 in both versions, so notes.txt is the only file
    // that differs.
    TreeItem docs{folder(repo, {file(repo, u"notes.txt", notes, when),
                                file(repo, u"readme.txt", "sample\n", 1)}),
                  static_cast<int64_t>(notes.size() + 7), when, u"docs"};
    TreeItem drive{folder(repo, {docs}), docs.size, when, u"C"};
    FID head, commit;
    // The || chain fixes the order: the old head is read before commit_tree takes it, and
    // write_head runs only once the commit has succeeded.
    if (read_head(repo, &head) != 0 ||
        commit_tree(repo, folder(repo, {drive}), head, &commit, when) != 0 ||
        write_head(repo, commit) != 0)
        fatal("cannot record a version");
    return commit;
}

}  // namespace

int main(int argc, char** argv) {
    leakcheck_init();
    if (argc != 2)
        usage("pellomar-sample FOLDER\n  makes FOLDER a backup device with two sample versions");
    // An absolute FOLDER such as /home/a becomes /C/home/a.
    std::string root = std::string("/C") + argv[1];
    repository repo;
    if (create_repository(repo, std::u16string(root.begin(), root.end()), nullptr) != 0) return 1;
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The older version, dated 3600 seconds back, goes first so that the second ends up as the
    // head.
    version(repo, "first draft\n", now - 3600);
    version(repo, "second draft\n", now);
    close_repository(repo);
    return 0;
}
