// libFuzzer target: everything the engine reads from a device or from its
// own state folder, as a damaged or hostile stick may hold it. The first
// byte chooses what the rest is:
//   0  the volume information file, opened as a device
//   1  an object file, read and decrypted (the next two bytes give the size
//      its name claims)
//   2  a tree, 3  a commit, 4  a large file's block table, 5  a remove list:
//      sealed as a real object with the device's key, then parsed
//   6  an index file
// Nothing may crash, leak or read out of bounds; errors are reported (run
// with -close_fd_mask=2: rejected input is reported by the thousand).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/backup/index.h"
#include "engine/base/error.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/unicode.h"
#include "tests/support/world.h"

namespace fs = std::filesystem;
using namespace pm;

namespace {

fs::path g_stick;
repository* g_repo;

void put(const fs::path& path, const uint8_t* data, size_t n) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

fs::path repo_folder() {
    return g_stick / "Pellomar.Backup";
}

// A FID of the given type whose size is n and whose digest is fixed.
FID named(uint8_t type, uint64_t n) {
    uint8_t digest[16] = {0x5a, 1, 2, 3};
    return fid_make(static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32), digest, type);
}

void forget_objects() {
    plat::MutexLock g(g_repo->lock);
    g_repo->registry.clear();
    g_repo->remove_list.clear();
    g_repo->remove_list_fid = FID{};
}

// An object file of content, as the device's current key seals it.
std::vector<uint8_t> sealed(const FID& fid, const uint8_t* content) {
    plat::MutexLock g(g_repo->lock);
    return seal_object(fid, content, g_repo->data_keys.data(), 0);
}

void sealed_then_parsed(uint8_t type, const uint8_t* data, size_t n) {
    if (n == 0) return;
    auto fid = calc_fid(data, n, type);
    if (!fid) return;
    std::vector<uint8_t> file = sealed(*fid, data);
    fs::path path = repo_folder() / plat::narrow(fid_object_path(*fid));
    put(path, file.data(), file.size());
    parse_object_ex(*g_repo, *fid);
    fs::remove(path);
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void seed(const fs::path& dir, const std::string& name, uint8_t what, const std::string& body) {
    std::string content(1, static_cast<char>(what));
    content += body;
    put(dir / name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

// One valid input of each kind, made by the engine's own writers, so the
// fuzzer starts from inside every format. PELLOMAR_FUZZ_SEEDS=DIR.
void write_seeds(const fs::path& dir) {
    repository& repo = *g_repo;
    seed(dir, "volume-info", 0, bytes_of(repo_folder() / "volminf.tovu"));
    FID blob;
    const std::string hello = "hello, device";
    if (write_object(repo, kTypeBlob, hello.data(), hello.size(), &blob) != 0) std::abort();
    std::string object_file = bytes_of(repo_folder() / plat::narrow(fid_object_path(blob)));
    seed(dir, "object", 1, std::string{static_cast<char>(hello.size()), 0} + object_file);
    std::vector<TreeItem> items = {{blob, 13, 1767225600, u"a.txt"},
                                   {empty_tree_fid(), 0, 1767225601, u"空的"}};
    std::string tree = tree_text(items);
    seed(dir, "tree", 2, tree);
    FID tree_fid, commit;
    if (write_object(repo, kTypeTree, tree.data(), tree.size(), &tree_fid) != 0) std::abort();
    if (commit_tree(repo, tree_fid, FID{}, &commit, 1767225600) != 0) std::abort();
    ObjectData c = read_object(repo, commit);
    seed(dir, "commit", 3, std::string(reinterpret_cast<char*>(c.data.get()), c.size));
    std::string table(reinterpret_cast<const char*>(blob.b.data()), 24);
    seed(dir, "file-table", 4, table + table);
    seed(dir, "remove-list", 5,
         "{\"version\":1,\"remove-list\":[{\"fid\":\"" + std::string(48, '0') + "\",\"time\":1}]}");
    index_entry e;
    e.path = u"/C/data/a.txt";
    e.flags = static_cast<uint32_t>(e.path.size());
    e.fid = blob;
    e.size = 13;
    e.mtime = 1767225600;
    seed(dir, "index", 6, serialize_index({e}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_stick = test::make_world("fuzz").stick;
    g_repo = new repository;
    if (create_repository(*g_repo, u"E:/", nullptr) != 0) std::abort();
    if (const char* dir = std::getenv("PELLOMAR_FUZZ_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t what = data[0] % 7;
    data += 1;
    size -= 1;
    switch (what) {
        case 0: {
            fs::path info = repo_folder() / "volminf.tovu";
            std::string keep;
            {
                std::ifstream in(info, std::ios::binary);
                keep.assign(std::istreambuf_iterator<char>(in), {});
            }
            put(info, data, size);
            repository other;
            open_repository(other, u"E:/", 0, nullptr);
            close_repository(other);
            put(info, reinterpret_cast<const uint8_t*>(keep.data()), keep.size());
            break;
        }
        case 1: {
            if (size < 2) return 0;
            uint64_t claimed = data[0] | data[1] << 8;
            FID fid = named(kTypeBlob, claimed == 0 ? 1 : claimed);
            fs::path file = repo_folder() / plat::narrow(fid_object_path(fid));
            put(file, data + 2, size - 2);
            ObjectData d = read_object(*g_repo, fid);
            if (d && d.size != fid.size()) std::abort();
            fs::remove(file);
            break;
        }
        case 2:
            sealed_then_parsed(kTypeTree, data, size);
            break;
        case 3:
            sealed_then_parsed(kTypeCommit, data, size);
            break;
        case 4:
            sealed_then_parsed(kTypeFile, data, size);
            break;
        case 5: {
            if (size == 0) break;
            auto fid = calc_fid(data, size, kTypeBlob);
            if (!fid) break;
            std::vector<uint8_t> file = sealed(*fid, data);
            fs::path object = repo_folder() / plat::narrow(fid_object_path(*fid));
            put(object, file.data(), file.size());
            std::string pointer = fid_text(*fid);
            put(repo_folder() / "config" / "commit_remove_list",
                reinterpret_cast<const uint8_t*>(pointer.data()), pointer.size());
            load_remove_list(*g_repo);
            fs::remove(object);
            fs::remove(repo_folder() / "config" / "commit_remove_list");
            break;
        }
        case 6: {
            // What loads saves to bytes that load to the same entries.
            std::vector<index_entry> entries, again;
            if (parse_index(std::string_view(reinterpret_cast<const char*>(data), size), entries) !=
                0)
                break;
            if (parse_index(serialize_index(entries), again) != 0 || again.size() != entries.size())
                std::abort();
            for (size_t i = 0; i < entries.size(); ++i)
                if (again[i].path != entries[i].path || again[i].fid != entries[i].fid ||
                    again[i].mtime != entries[i].mtime || again[i].size != entries[i].size)
                    std::abort();
            break;
        }
    }
    forget_objects();
    return 0;
}
