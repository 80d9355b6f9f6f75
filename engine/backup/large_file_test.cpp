/*
 * Stores files of a repeatable byte pattern in a new repository for each test, then examines the
 * objects and restores them. The FID from store leads to the object's host file through
 * object_file, to its block list through lookup_file and parse_object, and back to the bytes
 * through checkout_file_object. Content of one full block must become a single BLOB; longer
 * content becomes a FILE whose table lists one 24-byte FID per block.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/backup/restore_queue.h"
#include "engine/backup/store_queue.h"
#include "engine/base/thread.h"
#include "engine/host/file_access.h"
#include "engine/store/file.h"
#include "engine/store/repository.h"
#include "platform/fs.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::write_host;

class LargeFiles : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    // Writes the same input file each time, so one test can store several contents in turn.
    FID store(const std::string& content) {
        write_host(local.host() + "/in", content);
        int fd = sh_open(local.engine("in"), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        FID fid;
        EXPECT_EQ(write_file_object(repo, fd, &fid), 0);
        plat::fs::close(fd);
        return fid;
    }
    std::string object_file(const FID& f) {
        return env.repo_folder() + "/" + plat::narrow(fid_object_path(f));
    }
    size_t object_count() {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(env.repo_folder() + "/objects"))
            if (e.is_regular_file()) ++n;
        return n;
    }
    static std::string pattern(size_t n) {
        std::string s(n, '\0');
        // Each byte depends on its position alone (byte 0 is 0, byte 1 is 131, byte 4,096 is 1),
        // so a shorter pattern is the beginning of a longer one. The block comparisons rely on
        // that.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + (i >> 12));
        return s;
    }
    test::DeviceEnv env;
    test::TempDir local;
    repository repo;
};

TEST_F(LargeFiles, BlockBoundaries) {
    FID one = store(pattern(kBlockLength));
    EXPECT_EQ(one.type(), kTypeBlob);
    EXPECT_EQ(fs::file_size(object_file(one)),
              2097152u);  // a full block is exactly 2 MiB on the device

    // One byte past a block: 2,097,153 bytes split into blocks of 2,097,152 and 1, and their two
    // FIDs make a table of 48 bytes.
    std::string bigger = pattern(kBlockLength + 1);
    FID two = store(bigger);
    EXPECT_EQ(two.type(), kTypeFile);
    EXPECT_EQ(two.size(), 48u);
    file_object* f = lookup_file(repo, two);
    // The block list comes from parse_object, so the test stops here if that fails rather than
    // index a missing block.
    ASSERT_EQ(parse_object(repo, *f, parse_file), 0);
    ASSERT_EQ(f->blocks.size(), 2u);
    EXPECT_EQ(f->blocks[0]->fid, one);  // the first block is the same content as the one-block file
    EXPECT_EQ(f->blocks[1]->fid.size(), 1u);
    EXPECT_EQ(f->referrers.size(), 2u);

    // An exact multiple of the block length, 4,194,304 bytes, must end with its second full block.
    FID full = store(pattern(2 * kBlockLength));
    file_object* g = lookup_file(repo, full);
    ASSERT_EQ(parse_object(repo, *g, parse_file), 0);
    ASSERT_EQ(g->blocks.size(), 2u);
    EXPECT_EQ(g->blocks[1]->fid.size(), kBlockLength);  // never an empty last block

    // Restore gives the bytes back.
    ASSERT_EQ(checkout_file_object(repo, two, local.engine("out/restored")), 0);
    EXPECT_EQ(read_host(local.host() + "/out/restored"), bigger);
    EXPECT_EQ(block_length(1), kBlockLengthV1);
}

TEST_F(LargeFiles, StoringTheSameFileAgainWritesNothing) {
    std::string content = pattern(kBlockLength * 2 + 5);
    FID first = store(content);
    // Taken between the two stores: an equal count later means no object was added, and an
    // unchanged time means the FILE object was not rewritten.
    size_t before = object_count();
    auto mtime = fs::last_write_time(object_file(first));
    FID second = store(content);
    EXPECT_EQ(first, second);
    EXPECT_EQ(object_count(), before);
    EXPECT_EQ(fs::last_write_time(object_file(first)), mtime);
}

TEST_F(LargeFiles, EmptyFilesAndStoppingAreRefused) {
    // An empty file is recorded by the null FID and has no object, so write_file_object refuses to
    // make one.
    write_host(local.host() + "/empty", "");
    int fd = sh_open(local.engine("empty"), O_RDONLY, 0);
    FID fid;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_file_object(repo, fd, &fid), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad size\n");
    plat::fs::close(fd);

    write_host(local.host() + "/big", pattern(kBlockLength + 10));
    fd = sh_open(local.engine("big"), O_RDONLY, 0);
    g_running = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_file_object(repo, fd, &fid), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // stopping is no error
    // The flag is shared by the whole process, so it must be set again for the tests that follow.
    // The checks above are EXPECT, not ASSERT, so that a failure there still reaches this line.
    g_running = 1;
    plat::fs::close(fd);
}

// A large file's blocks are restored on several workers at once: each lands
// at its offset.
TEST_F(LargeFiles, RestoresEveryBlockAtItsOffset) {
    // Ten blocks: nine full ones, then 12,345 bytes that belong at offset 9 × 2,097,152 =
    // 18,874,368.
    std::string content = pattern(kBlockLength * 9 + 12345);
    FID fid = store(content);
    ASSERT_EQ(checkout_file_object(repo, fid, local.engine("back")), 0);
    std::string back = read_host(local.host() + "/back");
    ASSERT_EQ(back.size(), content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both contents, some 18 MB
    // each.
    EXPECT_TRUE(back == content);
}

TEST_F(LargeFiles, BadTablesAndMissingBlocks) {
    // Three full blocks and one of 7 bytes, so the table has four entries and the FID gives its
    // size as 96.
    std::string content = pattern(kBlockLength * 3 + 7);
    FID fid = store(content);
    file_object* f = lookup_file(repo, fid);
    ASSERT_EQ(parse_object(repo, *f, parse_file), 0);
    ASSERT_EQ(f->blocks.size(), 4u);

    // Byte 0 is the low byte of the size: 96 becomes 25, which is no multiple of 24. The restore
    // must stop before it creates the target.
    FID odd = fid;
    odd.b[0] = 25;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkout_file_object(repo, odd, local.engine("never")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad size\n");
    EXPECT_FALSE(fs::exists(local.host() + "/never"));

    // With a block gone, other blocks may already have been written when the failure shows, so the
    // unfinished target has to be deleted again.
    fs::remove(object_file(f->blocks[2]->fid));
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkout_file_object(repo, fid, local.engine("partial")), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("checkout-fid: unable to read block for"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(local.host() + "/partial"));

    // Tables with a null block, a short entry or a non-BLOB block.
    struct Case {
        std::string table;
        const char* error;
    } cases[] = {
        {std::string(24, '\0'), "error: bad fid\n"},
        {std::string(7, '\x01') + std::string(1, '\0') + std::string(22, '\x02'),
         "error: failed to get fid for block\n"},
    };
    // write_object stores these tables as they are; parse_object is what must reject them. The
    // first is a single null FID, the second has 30 bytes, one whole entry and 6 bytes of the
    // next.
    for (const Case& c : cases) {
        FID t;
        ASSERT_EQ(write_object(repo, kTypeFile, c.table.data(), c.table.size(), &t), 0);
        file_object* bad = lookup_file(repo, t);
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_object(repo, *bad, parse_file), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    }
    // One entry of the right length but the wrong kind: byte 0 gives a size of 5 and byte 7 holds
    // the type, here a tree.
    std::string tree_block(24, '\0');
    tree_block[0] = 5;
    tree_block[7] = static_cast<char>(kTypeTree);
    FID t;
    ASSERT_EQ(write_object(repo, kTypeFile, tree_block.data(), 24, &t), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_object(repo, *lookup_file(repo, t), parse_file), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to lookup blob"),
              std::string::npos);
}

}  // namespace
}  // namespace pm
