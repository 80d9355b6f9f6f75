/*
 * Checks that sealed data opens again under the same secret, and that a changed blob, a cut blob
 * or another secret is refused. The secret is switched by pointing XDG_CONFIG_HOME at an empty
 * folder.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_env.h"

namespace plat {
namespace {

TEST(Protect, SealsForThisUserOnly) {
    pm::test::isolate();
    std::string digest(16, '\x5a'), sealed, back;
    ASSERT_EQ(protect_data(digest, sealed), 0);
    EXPECT_NE(sealed.size(), 16u);  // never mistaken for the plain earlier form
    EXPECT_EQ(sealed.find(digest), std::string::npos);
    ASSERT_EQ(unprotect_data(sealed, back), 0);
    EXPECT_EQ(back, digest);

    std::string flipped = sealed;
    // The blob has 48 bytes, so byte 24 lies in the ciphertext (16 to 31).
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_EQ(unprotect_data(flipped, back), -1);
    EXPECT_EQ(unprotect_data(sealed.substr(0, 10), back), -1);

    // Another user (another secret) cannot open it.
    pm::test::TempDir other;
    std::string saved = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", other.host().c_str(), 1);
    EXPECT_EQ(unprotect_data(sealed, back), -1);
    // config_folder falls back to the profile folder, where the first secret still lies.
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(unprotect_data(sealed, back), 0);
    auto perms = std::filesystem::status(saved + "/.config/pellomar/secret").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace plat
