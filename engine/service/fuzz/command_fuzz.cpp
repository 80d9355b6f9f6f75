// libFuzzer target: a request packet as a client (or anything that reached
// the engine's port) may send it, through the handler's checks into the
// commands that read a device: status, lookup, folder listing, versions,
// devices, lock state, subscriptions, nop and path status, against a real
// device with one version. Commands that write (subscribe, restore, create,
// passwords, removal) are mapped onto these: a fuzzer must not scribble over
// the machine. Any other cmdid falls on one of them by its value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/keyed_table.h"
#include "engine/base/thread.h"
#include "engine/json/json.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/service/device_table.h"
#include "engine/store/commit.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "tests/support/world.h"

namespace fs = std::filesystem;
using namespace pm;

namespace {

constexpr int kReading[] = {
    CMD_STATUS,         CMD_LOOKUP_PATH,        CMD_LIST_TREE, CMD_LIST_COMMITS, CMD_LIST_DEVICES,
    CMD_QUERY_UNLOCKED, CMD_LIST_SUBSCRIPTIONS, CMD_NOP,       CMD_PATH_STAT};

// One version holding /C/data/a.txt.
void one_version(repository& repo) {
    FID blob, inner, data, root, commit;
    const std::string text = "a file on the device";
    if (write_object(repo, kTypeBlob, text.data(), text.size(), &blob) != 0) std::abort();
    auto store_tree = [&](const std::vector<TreeItem>& items, FID* out) {
        std::string t = tree_text(items);
        if (write_object(repo, kTypeTree, t.data(), t.size(), out) != 0) std::abort();
    };
    store_tree({{blob, static_cast<int64_t>(text.size()), 1767225600, u"a.txt"}}, &inner);
    store_tree({{inner, static_cast<int64_t>(text.size()), 1767225600, u"data"}}, &data);
    store_tree({{data, static_cast<int64_t>(text.size()), 1767225600, u"C"}}, &root);
    if (commit_tree(repo, root, FID{}, &commit, 1767225600) != 0 || write_head(repo, commit) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    test::make_world("fuzz");
    if (thread_support_init() != 0 || ktable_deferred_init() != 0 || device_table_init() != 0)
        std::abort();
    repository repo;
    if (create_repository(repo, u"E:/", nullptr) != 0) std::abort();
    one_version(repo);
    close_repository(repo);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The handler's own checks: a 16-byte header, then a JSON object with a
    // whole-number cmdid.
    if (size < 16) return 0;
    int err;
    json::Ref req =
        json::parse(std::string_view(reinterpret_cast<const char*>(data + 16), size - 16), &err);
    if (err != json::kSuccess || json::kind_of(req.get()) != json::Kind::object) return 0;
    int32_t cmdid;
    if (json_get_int(req.get(), "cmdid", &cmdid) != 0) return 0;
    bool reading = false;
    for (int c : kReading) reading |= c == cmdid;
    if (!reading) cmdid = kReading[static_cast<uint32_t>(cmdid) % std::size(kReading)];
    json::Ref reply = run_command(cmdid, req.get());
    if (reply) json::write(reply.get());  // every reply must be writable
    ktable_run_deferred();
    return 0;
}
