// Where the engine program is found: PELLOMAR_ENGINE (tests), else the
// installation's "SetupDir", else beside this program.
#include "client/engine_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/drives.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "tests/support/environment.h"
#include "tests/support/test_env.h"

namespace pm::client {
namespace {

namespace fs = std::filesystem;

void set_setup_dir(std::u16string_view dir) {
    int err = 0;
    auto key = plat::registry::open_key(plat::registry::local_machine,
                                        u"Software\\Pellomar\\Divavizozi", true, err);
    ASSERT_TRUE(key) << err;
    std::string data;
    // The registry value holds UTF-16 text with the low byte first, so u'Q' is written as 0x51 and
    // then 0x00.
    for (char16_t c : dir) {
        data += static_cast<char>(c & 0xFF);
        data += static_cast<char>(c >> 8);
    }
    ASSERT_EQ(key->write(u"SetupDir", plat::registry::reg_sz, data), 0);
}

const std::string kEngineFile = std::string("PellomarEngine") + plat::kProgramSuffix;

// Each case sets the variable and the registry value, asks engine_program for the path, and
// compares both the path and what was reported. The files need not exist, because engine_program
// only puts the path together.
TEST(EngineProgram, OverrideThenSetupDirThenBesideTheProgram) {
    pm::test::isolate();  // a registry of the test's own
    pm::test::TempDir setup;
    const std::string beside =
        (fs::path(*plat::own_program_path()).parent_path() / kEngineFile).string();
    const std::string inSetup = setup.host() + "/" + kEngineFile;
    // The override case sets a valid SetupDir as well, which shows that the variable wins over it.
    struct Case {
        const char* override_;  // null: unset
        std::u16string setupDir;
        std::string found;
    } cases[] = {
        {nullptr, u"", beside},
        {nullptr, *plat::host_to_native(setup.host()), inSetup},
        {nullptr, plat::widen(setup.host()), inSetup},  // a host path is taken too
        {nullptr, u"Q:\\nowhere", beside},              // no such drive: passed over
        {"/opt/stand-in/PellomarEngine", *plat::host_to_native(setup.host()),
         "/opt/stand-in/PellomarEngine"},
        {"", u"", beside},  // empty: unset
    };
    for (const Case& c : cases) {
        if (c.override_)
            pm::test::set_env(kEngineVariable, c.override_);
        else
            pm::test::unset_env(kEngineVariable);
        // Written for every case, also when empty, so that the folder of the case before does not
        // remain. An empty value counts as no installation, and the search goes on beside the
        // program.
        set_setup_dir(c.setupDir);
        testing::internal::CaptureStderr();
        auto found = engine_program();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(found) << plat::narrow(c.setupDir);
        // Both sides are normalized because the same place can be spelled in different ways, such
        // as "a/./b" and "a/b".
        EXPECT_EQ(fs::path(*found).lexically_normal(), fs::path(c.found).lexically_normal())
            << plat::narrow(c.setupDir);
        // The report must appear for the unknown drive and for no other case, so an empty SetupDir
        // has to be passed over silently.
        EXPECT_EQ(err.find("SetupDir names no place") != std::string::npos,
                  c.setupDir == u"Q:\\nowhere")
            << err;
    }
    // The environment belongs to the whole process, so a value left set would reach tests that run
    // later in it.
    pm::test::unset_env(kEngineVariable);
    set_setup_dir(u"");
}

}  // namespace
}  // namespace pm::client
