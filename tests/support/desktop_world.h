// The desktop programs' tests against the real engine: a private world with
// folder-backed drives E: to P: (each appears when a test makes its folder),
// a registry of its own (the world's), and backup devices written
// beforehand with versions at times of the test's choice. A fixture gives
// each test case a world of its own (CaseWorld), so the cases of a binary
// run one after another in one process as well as one per process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

namespace detail {

inline void map_drives(const std::string& root) {
    std::string drives;
    for (char letter = 'E'; letter <= 'P'; ++letter)
        drives += std::string(drives.empty() ? "" : ";") + letter + "=" + root + "/drives/" +
                  static_cast<char>(letter - 'A' + 'a');
    setenv("PELLOMAR_DRIVES", drives.c_str(), 1);
    std::filesystem::create_directories(root + "/drives");
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The desktop's applications of the process's world, in place before GLib
// reads (and keeps) its data and configuration folders: a text viewer that
// records the file it opens and a browser that records the address.
inline void stand_in_applications(const std::string& root) {
    namespace fs = std::filesystem;
    setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/xdg-config").c_str(), 1);
    const std::string file = root + "/opened", url = root + "/opened-url";
    write_file(root + "/viewer",
               "#!/bin/sh\n{ printf '%s\\n' \"$1\"; stat -c %A \"$1\"; cat \"$1\"; } > '" + file +
                   ".tmp' && mv '" + file + ".tmp' '" + file + "'\n");
    write_file(root + "/browser", "#!/bin/sh\necho \"$1\" > '" + url + "'\n");
    fs::permissions(root + "/viewer", fs::perms::owner_all);
    fs::permissions(root + "/browser", fs::perms::owner_all);
    write_file(root + "/xdg-data/applications/pellomar-test-viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + root +
                   "/viewer %f\nMimeType=text/plain;\nNoDisplay=true\n");
    write_file(root + "/xdg-data/applications/pellomar-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + root +
                   "/browser %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(root + "/xdg-config/mimeapps.list",
               "[Default Applications]\ntext/plain=pellomar-test-viewer.desktop\n"
               "x-scheme-handler/https=pellomar-test-browser.desktop\n");
}

inline const World*& current_case() {
    static const World* w = nullptr;
    return w;
}

}  // namespace detail

// The process's world, made on first use; tag names its folder.
inline const World& process_world(const std::string& tag = "desktop") {
    static const World w = [&] {
        const pm::test::World& base = pm::test::make_world(tag, false);
        pm::leakcheck_init();
        detail::map_drives(base.root);
        detail::stand_in_applications(base.root);
        return World{base.root, base.session};
    }();
    return w;
}

// What the stand-in applications were last asked to open: the text viewer's
// record (the file's path, its mode as `stat -c %A` shows it, its content)
// and the browser's (the address and a line feed). A test removes them
// before it opens something.
inline std::string opened_file() {
    return process_world().root + "/opened";
}
inline std::string opened_url() {
    return process_world().root + "/opened-url";
}

// The world of the test case running now, else the process's (made on
// first use; tag names its folder).
inline const World& world(const std::string& tag = "desktop") {
    if (const World* w = detail::current_case()) return *w;
    return process_world(tag);
}

// A world of one test case inside the process's: its own drives, its own
// profile (USERPROFILE, so its own host state, engine state and registry).
// The session stays the process's, which the engine client's port registry
// keeps for the process's life; HOME stays the process's too, as GLib reads
// it once and keeps it (the desktop and documents folders). When the case
// ends, so does the engine it started, and its folder is removed: the next
// case starts from nothing.
class CaseWorld {
  public:
    explicit CaseWorld(const std::string& tag = "desktop") {
        static int cases = 0;
        const World& outer = process_world(tag);
        const char* home = std::getenv("HOME");
        home_ = home ? home : "";
        const std::string n = std::to_string(++cases);
        world_ = World{outer.root + "/case-" + n, outer.session};
        std::filesystem::create_directories(world_.root + "/home");
        pm::test::enter_world(world_.session, world_.root + "/home", "");
        setenv("HOME", home_.c_str(), 1);
        detail::map_drives(world_.root);
        detail::current_case() = &world_;
    }
    ~CaseWorld() {
        detail::current_case() = nullptr;
        pm::test::end_session(world_.session);
        pm::test::remove_world_folder(world_.root);
        const World& outer = process_world("");
        pm::test::enter_world(outer.session, outer.root + "/home", "");
        setenv("HOME", home_.c_str(), 1);
        detail::map_drives(outer.root);
    }
    CaseWorld(const CaseWorld&) = delete;
    CaseWorld& operator=(const CaseWorld&) = delete;

  private:
    World world_;
    std::string home_;
};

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
