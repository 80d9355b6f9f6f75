// The desktop programs' tests against the real engine: one private world per
// test process with folder-backed drives E: to P: (each appears when a test
// makes its folder), a registry of its own (the world's), and backup devices written
// beforehand with versions at times of the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/leakcheck.h"
#include "tests/support/backup_env.h"
#include "tests/support/versions.h"
#include "tests/support/world.h"

namespace pm::test::desktop {

using Files = std::map<std::string, std::string>;

struct World {
    std::string root, session;
    // The host folder drive `letter` maps ("E" -> root/drives/e).
    std::string drive(char letter) const {
        return root + "/drives/" + static_cast<char>(letter - 'A' + 'a');
    }
};

// Made on first use; tag names the world's folder.
inline const World& world(const std::string& tag = "desktop") {
    static const World w = [&] {
        const pm::test::World& base = pm::test::make_world(tag, false);
        pm::leakcheck_init();
        std::string drives;
        for (char letter = 'E'; letter <= 'P'; ++letter)
            drives += std::string(drives.empty() ? "" : ";") + letter + "=" + base.root +
                      "/drives/" + static_cast<char>(letter - 'A' + 'a');
        setenv("PELLOMAR_DRIVES", drives.c_str(), 1);
        std::filesystem::create_directories(base.root + "/drives");
        return World{base.root, base.session};
    }();
    return w;
}

struct Device {
    std::u16string root;  // "G:\"
    std::string host;     // the drive's folder
};

// A backup device of this host on drive `letter` holding the given versions
// (time, files) and, newest, an empty one at `last`: what the engine's own
// backup pass records with nothing subscribed, so that it adds no version of
// its own. Made aside and moved in whole, so the engine never sees half a
// device. A password protects it as the device wizard does: this host keeps
// the key for writing, not for reading, so browsing asks for the password.
inline Device makeDevice(char letter, const std::vector<std::pair<int64_t, Files>>& versions,
                         int64_t last, const std::string& password = {}) {
    namespace fs = std::filesystem;
    const std::string lower(1, static_cast<char>(letter - 'A' + 'a'));
    const std::string staging = world().root + "/staging-" + lower, host = world().drive(letter);
    fs::create_directories(staging);
    pm::repository repo;
    uint8_t digest[16];
    if (!password.empty()) pm::md5(password.data(), password.size(), digest);
    EXPECT_EQ(pm::create_repository(repo, pm::test::engine_path(staging),
                                    password.empty() ? nullptr : digest),
              0);
    for (const auto& [when, files] : versions) pm::test::write_version(repo, files, when);
    std::string empty = pm::tree_text({});
    pm::FID tree, head, commit;
    EXPECT_EQ(pm::write_object(repo, pm::kTypeTree, empty.data(), empty.size(), &tree), 0);
    pm::read_head(repo, &head);
    EXPECT_EQ(pm::commit_tree(repo, tree, head, &commit, last), 0);
    EXPECT_EQ(pm::write_head(repo, commit), 0);
    pm::close_repository(repo);
    fs::rename(staging, host);
    return {std::u16string{static_cast<char16_t>(letter), u':', u'\\'}, host};
}

}  // namespace pm::test::desktop
