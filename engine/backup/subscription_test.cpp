/*
 * Tests the subscription list from end to end: adding and removing folders, mapping paths between
 * host and device, then saving, loading and recovering the list. The list outlives a single test,
 * so the fixture empties it before and after each one, and a test resets it again wherever a
 * second load has to read the file anew. Each subscription here uses the same path for both sides.
 */
#include "engine/backup/subscription.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/codec.h"
#include "engine/host/host_state.h"
#include "engine/json/json_get.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "tests/support/backup_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;

class Subscriptions : public testing::Test {
  protected:
    // Data2 shares its first letters with Data, so a mapping that compared bare prefixes would
    // confuse the two. native is the engine path with its first two units replaced by "C:" and its
    // slashes turned into backslashes, a drive spelling of the same folder.
    void SetUp() override {
        subscriptions_reset();
        data = local.host() + "/Data";
        fs::create_directories(data + "/sub");
        fs::create_directories(local.host() + "/Data2");
        native = u"C:" + test::engine_path(data).substr(2);
        for (char16_t& c : native)
            if (c == u'/') c = u'\\';
    }
    void TearDown() override { subscriptions_reset(); }
    test::DeviceEnv env;
    test::TempDir local;
    std::string data;
    std::u16string native;
};

TEST_F(Subscriptions, AddCoverRemoveAndMap) {
    std::u16string engine = test::engine_path(data);
    EXPECT_EQ(add_subscription(native, native), 0);
    std::u16string lower = native + u"\\sub";
    // A lower-case drive letter must still mean the same drive, or the subfolder would become a
    // second entry.
    lower[0] = u'c';
    EXPECT_EQ(add_subscription(lower, lower), 1);  // covered
    EXPECT_EQ(add_subscription(native, native), 0);
    ASSERT_EQ(subscriptions_copy().size(), 1u);
    EXPECT_EQ(subscriptions_copy()[0].local_path, engine);
    EXPECT_EQ(subscriptions_copy()[0].is_dir, 1);

    EXPECT_EQ(local_to_device(engine + u"/sub/x").value(), engine + u"/sub/x");
    EXPECT_EQ(device_to_local(engine).value(), engine);
    // Data2 begins with Data, but the next unit is "2" rather than "/" or the end, so nothing
    // maps.
    EXPECT_FALSE(device_to_local(test::engine_path(local.host() + "/Data2")));

    testing::internal::CaptureStderr();
    std::u16string upper = engine;
    for (char16_t& c : upper) c = static_cast<char16_t>(std::toupper(c));
    // Paths match by exact case, so the upper-cased one finds no entry and the real one stays for
    // the removal below.
    EXPECT_EQ(remove_subscription(upper), -1);
    EXPECT_EQ(add_subscription(u"C:foo", u"C:foo"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: not found\nerror: bad path\n");
    EXPECT_EQ(remove_subscription(engine), 0);
    EXPECT_TRUE(subscriptions_copy().empty());
}

// Folders whose names hold ":" or "\\" are subscribed as they are, never
// taken for drive paths.
#ifndef _WIN32  // names only Linux holds
TEST_F(Subscriptions, NamesWithColonsAndBackslashes) {
    for (const char* name : {"dir:with:colons", "back\\slash", "C:"}) {
        fs::create_directories(data + "/" + name);
        std::u16string p = test::engine_path(data + "/" + name);
        EXPECT_EQ(add_subscription(p, p), 0) << name;
        EXPECT_EQ(device_to_local(p + u"/f").value_or(u"none"), p + u"/f") << name;
    }
    EXPECT_EQ(subscriptions_copy().size(), 3u);
}
#endif

// Cover works one way: the outer folder is not under the inner one, so it is added with 0 and the
// inner entry stays. In the opposite order the second add would return 1.
TEST_F(Subscriptions, NestedLaterOuterKeepsBoth) {
    std::u16string inner = test::engine_path(data + "/sub"), outer = test::engine_path(data);
    EXPECT_EQ(add_subscription(inner, inner), 0);
    EXPECT_EQ(add_subscription(outer, outer), 0);
    EXPECT_EQ(subscriptions_copy().size(), 2u);
}

TEST_F(Subscriptions, SavedLoadedAndRecoveredFromADevice) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_subscriptions(nullptr), 0);  // none yet, no device
    testing::internal::GetCapturedStderr();
    std::u16string engine = test::engine_path(data);
    ASSERT_EQ(add_subscription(engine, engine), 0);
    ASSERT_EQ(save_subscriptions(), 0);
    std::string file = test::read_host(env.profile() + "/.pellomar/subscription.dat");
    EXPECT_EQ(file.back(), '\0');
    EXPECT_EQ(
        file.rfind(
            "{ \"version\": 1, \"subscriptions\": [ { \"local_alias\": L\"\", \"local_path\": L\"",
            0),
        0u);

    // The list loads once per run, so without this reset the count of 1 could come from memory and
    // prove nothing about the file.
    subscriptions_reset();
    EXPECT_EQ(load_subscriptions(nullptr), 1);
    EXPECT_EQ(subscriptions_copy()[0].date, 0);  // dates are not stored

    // A host that lost its file gets it back from the copy on a device.
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    FID copy;
    // The device copy has two parts: the list's bytes stored as a blob object, and a file in the
    // host's folder that holds 48 characters of that object's name.
    ASSERT_EQ(write_object(repo, kTypeBlob, file.data(), file.size(), &copy), 0);
    uint8_t host[16];
    ASSERT_EQ(get_host_id(host), 0);
    char letters[33];
    letters_encode(host, 16, letters, sizeof letters);
    std::string pointer = fid_text(copy);
    ASSERT_EQ(repo.write_file(plat::widen(std::string("config/") + letters + "/00/subscribe"),
                              pointer.data(), 48),
              0);
    fs::remove(env.profile() + "/.pellomar/subscription.dat");
    // The .bak goes too, which leaves the device as the one source of the list.
    fs::remove(env.profile() + "/.pellomar/subscription.dat.bak");
    subscriptions_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_subscriptions(&repo), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(env.profile() + "/.pellomar/subscription.dat"));

    // A list that is present but malformed is an error, not an empty list.
    test::write_host(env.profile() + "/.pellomar/subscription.dat", std::string("{ broken", 8));
    subscriptions_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_subscriptions(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad format\n");
}

// A device made a moment ago has no copy of the list yet: a host without
// its own list then starts with none, and that is no error.
TEST_F(Subscriptions, ANewDeviceWithoutACopyIsNoError) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_subscriptions(&repo), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    EXPECT_TRUE(subscriptions_copy().empty());
}

}  // namespace
}  // namespace pm
