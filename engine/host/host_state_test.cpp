/*
 * Runs the local state functions against a throwaway profile and checks both their results and the
 * files they leave on disk. Each test gets its own environment from the fixture. Several tests
 * change or remove a file behind the functions' back, then call again to see whether it is
 * recreated, read or refused. Switching to another host mid-test moves the profile, so later paths
 * and ids belong to the new one.
 */
#include "engine/host/host_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::write_host;

class LocalState : public testing::Test {
  protected:
    test::DeviceEnv env;
    // Built afresh on each call, so it follows the profile after as_other_host(); a string saved
    // earlier, such as a test's folder, still names the old one.
    std::string state() const { return env.profile() + "/.pellomar"; }
};

TEST_F(LocalState, HostIdIsMadeOnceAndRemade) {
    uint8_t a[16], b[16], c[16];
    ASSERT_EQ(get_host_id(a), 0);
    ASSERT_EQ(get_host_id(b), 0);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_EQ(fs::file_size(state() + "/id"), 16u);
    fs::remove(state() + "/id");
    ASSERT_EQ(get_host_id(c), 0);
    EXPECT_NE(std::memcmp(a, c, 16), 0);
    // Another profile is another host.
    env.as_other_host();
    // b is overwritten here, so the new host's id is compared with c, the last id of the first
    // profile.
    ASSERT_EQ(get_host_id(b), 0);
    EXPECT_NE(std::memcmp(b, c, 16), 0);

    // Five bytes where an id has 16: a damaged id must be reported, not silently replaced, since
    // only a missing file leads to a new id.
    write_host(state() + "/id", "short");
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_host_id(b), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: read error\n");
}

TEST_F(LocalState, SystemDigestTextHasItsShape) {
    std::string t = system_digest_text();
    EXPECT_EQ(t.rfind("sysinf0:\nSID: ", 0), 0u) << t;
    EXPECT_NE(t.find("\nCPU: "), std::string::npos);
    EXPECT_TRUE(t.find("VersionInfo:\n  major: ") != std::string::npos ||
                t.find("UnknownVersion") != std::string::npos);
    EXPECT_NE(t.find("Partition C: "), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 6), "done.\n");
}

TEST_F(LocalState, StateFolderPaths) {
    const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::u16string base = test::engine_path(state());
    // Byte 0 is the lowest, so the digits run from id[7] = 08 down to id[0] = 01.
    EXPECT_EQ(repository_state_folder(id), base + u"/0807060504030201");
    EXPECT_EQ(index_folder(id), base + u"/0807060504030201/00");
    EXPECT_EQ(index_path(id), base + u"/0807060504030201/00/index");
}

TEST_F(LocalState, KeysAreStoredProtectedAndLoaded) {
    const uint8_t id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t digest[16], out[16];
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(i * 3);
    std::string folder = state() + "/0909090909090909";

    EXPECT_EQ(load_wkey(id, out), 0);
    ASSERT_EQ(store_wkey(id, digest), 0);
    std::string raw = read_host(folder + "/wkey");
    // A 16-byte file is the plain form read further down, so the protected form needs another
    // length.
    EXPECT_NE(raw.size(), 16u);
    EXPECT_EQ(raw.find(std::string(reinterpret_cast<char*>(digest), 16)), std::string::npos);
    ASSERT_EQ(load_wkey(id, out), 1);
    EXPECT_EQ(std::memcmp(out, digest, 16), 0);

    // The plain form of earlier versions is still read.
    write_host(folder + "/rkey", std::string(reinterpret_cast<char*>(digest), 16));
    ASSERT_EQ(load_rkey(id, out), 1);
    EXPECT_EQ(std::memcmp(out, digest, 16), 0);

    // A truncated key file is an error, not a missing one.
    write_host(folder + "/wkey", raw.substr(0, raw.size() - 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_wkey(id, out), -1);
    testing::internal::GetCapturedStderr();

    // Storing none deletes, and no older copy brings the key back.
    ASSERT_EQ(store_rkey(id, digest), 0);
    // The store just before replaced an existing rkey, which can leave a .bak that the safe reader
    // falls back to; deleting must remove both.
    ASSERT_EQ(store_rkey(id, nullptr), 0);
    EXPECT_EQ(load_rkey(id, out), 0);
    EXPECT_FALSE(fs::exists(folder + "/rkey.bak"));

    // Another user or host cannot unprotect it. Windows' data protection
    // follows the user logged on, whom a test cannot change.
#ifdef _WIN32
    return;
#endif
    ASSERT_EQ(store_wkey(id, digest), 0);
    std::string sealed = read_host(folder + "/wkey");
    env.as_other_host();
    fs::create_directories(state() + "/0909090909090909");
    write_host(state() + "/0909090909090909/wkey", sealed);
    testing::internal::CaptureStderr();
    // -1 rather than 0 shows that the copied file was found but could not be unprotected.
    EXPECT_EQ(load_wkey(id, out), -1);
    testing::internal::GetCapturedStderr();
}

TEST_F(LocalState, HostFiles) {
    std::string out;
    // Starts true so that the false below must come from the call.
    bool found = true;
    ASSERT_EQ(read_host_file("subscription.dat", out, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_TRUE(out.empty());
    // The length counts the embedded zero byte, so content cut at the first zero would fail the
    // comparison below.
    ASSERT_EQ(write_host_file("subscription.dat", "abc\0", 4), 0);
    ASSERT_EQ(read_host_file("subscription.dat", out, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(out, std::string("abc\0", 4));
    if (test::kPosixModes)
        EXPECT_EQ(fs::status(state() + "/subscription.dat").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace pm
