// Builds real versions in a repository for tests: files (path -> content)
// become BLOBs, folders TREEs, and a COMMIT with the given time becomes the
// head. Paths are "C/dir/file"; content "" is an empty file, a path ending in
// "/" an empty folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/store/commit.h"
#include "engine/store/file.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/unicode.h"

namespace pm::test {

struct Node {
    std::map<std::u16string, Node> children;
    std::string content;
    bool folder = false;
};

inline FID write_node(repository& repo, const Node& n, int64_t& size, int64_t& mtime) {
    std::vector<TreeItem> items;
    size = 0;
    mtime = 0;
    for (const auto& [name, child] : n.children) {
        TreeItem item;
        item.name = name;
        if (child.folder) {
            item.fid = write_node(repo, child, item.size, item.mtime);
        } else {
            item.size = static_cast<int64_t>(child.content.size());
            item.mtime = 1000 + item.size;
            const std::string& c = child.content;
            if (c.size() > kBlockLength) {  // stored as blocks and a FILE table
                std::string table;
                for (size_t off = 0; off < c.size(); off += kBlockLength) {
                    FID block;
                    write_object(repo, kTypeBlob, c.data() + off,
                                 std::min(kBlockLength, c.size() - off), &block);
                    table.append(reinterpret_cast<const char*>(block.b.data()), 24);
                }
                write_object(repo, kTypeFile, table.data(), table.size(), &item.fid);
            } else if (!c.empty()) {
                write_object(repo, kTypeBlob, c.data(), c.size(), &item.fid);
            }
        }
        size += item.size;
        mtime = std::max(mtime, item.mtime);
        items.push_back(item);
    }
    if (items.empty()) return empty_tree_fid();
    std::string text = tree_text(items);
    FID fid;
    write_object(repo, kTypeTree, text.data(), text.size(), &fid);
    return fid;
}

inline FID write_root(repository& repo, const std::map<std::string, std::string>& files) {
    Node root;
    root.folder = true;
    for (const auto& [path, content] : files) {
        Node* at = &root;
        std::u16string p = plat::widen(path);
        size_t pos = 0;
        while (pos < p.size()) {
            size_t end = p.find(u'/', pos);
            bool last = end == std::u16string::npos;
            std::u16string part = p.substr(pos, last ? std::u16string::npos : end - pos);
            pos = last ? p.size() : end + 1;
            if (part.empty()) break;
            at = &at->children[part];
            if (!last)
                at->folder = true;
            else
                at->content = content;
        }
    }
    int64_t size, mtime;
    return write_node(repo, root, size, mtime);
}

// A new version on top of the head; returns its commit.
inline FID write_version(repository& repo, const std::map<std::string, std::string>& files,
                         int64_t when) {
    FID head, commit;
    read_head(repo, &head);
    FID tree = write_root(repo, files);
    commit_tree(repo, tree, head, &commit, when);
    write_head(repo, commit);
    return commit;
}

// Two commits that name each other as parent, under made-up names (only a
// damaged or hostile device holds such a thing). Returns the one to use as
// head; its chain is head -> other -> head.
inline FID write_looping_commits(repository& repo, const std::string& device_folder,
                                 const FID& tree) {
    auto text = [&](int stamp, const FID& parent) {
        return "tree " + fid_text(tree) + "\ntimestamp " + std::to_string(stamp) + "\nparent " +
               fid_text(parent);
    };
    size_t size = text(10, FID{}).size();
    uint8_t da[16] = {1}, db[16] = {2};
    FID a = fid_make(static_cast<uint32_t>(size), 0, da, kTypeCommit);
    FID b = fid_make(static_cast<uint32_t>(size), 0, db, kTypeCommit);
    auto put = [&](const FID& f, const std::string& content) {
        std::vector<uint8_t> key;
        {
            plat::MutexLock g(repo.lock);
            key = repo.data_keys;
        }
        std::vector<uint8_t> sealed =
            seal_object(f, reinterpret_cast<const uint8_t*>(content.data()), key.data(), 0);
        std::string path = device_folder + "/" + plat::narrow(fid_object_path(f));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(sealed.begin(), sealed.end());
    };
    put(a, text(10, b));
    put(b, text(20, a));
    write_head(repo, b);
    return b;
}

}  // namespace pm::test
