// The path forms between a person, the programs and the engine, and the
// rule for what may be restored onto.
#include "client/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace pm::client {
namespace {

std::string show(std::u16string_view s) {
    return plat::narrow(s);
}

TEST(Paths, FormsBetweenTheEngineTheWindowsAndAPerson) {
    struct Forms {
        std::u16string shown, engine;
    } forms[] = {
        {u"E:\\", u"/E/"},
        {u"e:\\", u"/E/"},
        {u"\\", u"/"},
        {u"\\virtual", u"/virtual"},
        {u"C:\\docs\\a.txt", u"/C/docs/a.txt"},
        {u"C:", u"/C"},
        {u"", u""},
        {u"C:docs", u""},  // relative to a drive: names nothing
#ifdef _WIN32              // a separator there
        {u"/C/home/ann/back\\slash.txt", u"/C/home/ann/back/slash.txt"},
#else
        {u"/C/home/ann/back\\slash.txt", u"/C/home/ann/back\\slash.txt"},
#endif
        {u"/C/log 10:30.txt", u"/C/log 10:30.txt"},
        {u"C:\\" + std::u16string(4093, u'x'), u""},  // beyond the engine's 4,095 units
    };
    for (const Forms& f : forms) EXPECT_EQ(engine_form(f.shown), f.engine) << show(f.shown);
    // The design's forms for the places of no person's naming; below a
    // drive the engine's form, which carries every name.
    for (auto [engine, shown] : {std::pair{u"/C", u"C:"},
                                 {u"/C/docs", u"/C/docs"},
                                 {u"/C/a\\b:c", u"/C/a\\b:c"},
                                 {u"/", u"\\"},
                                 {u"/docs", u"/docs"}})
        EXPECT_EQ(window_form(engine), shown) << show(engine);

    pm::test::isolate();  // a drive table without drives of a user's
#ifdef _WIN32
    // People read Windows paths there; a path no Windows path can say
    // stays in the engine's form.
    for (auto [native, host] : {std::pair{u"C:\\home\\ann", u"C:\\home\\ann"},
                                {u"C:", u"C:\\"},
                                {u"C:\\", u"C:\\"},
                                {u"\\virtual", u"\\virtual"},
                                {u"Q:\\x", u"Q:\\x"},
                                {u"/C/home/ann/log 10:30.txt", u"/C/home/ann/log 10:30.txt"},
                                {u"/C", u"C:\\"}})
        EXPECT_EQ(host_text(native), host) << show(native);

    // Typed or picked: a Windows path, absolute or from the current folder.
    const std::u16string here = pm::test::engine_path(std::filesystem::current_path().string());
    struct Typed {
        std::u16string typed;
        std::optional<std::u16string> engine;
    } typed[] = {
        {u"C:\\Users\\ann\\docs", u"/C/Users/ann/docs"},
        {u"C:\\Users\\ann\\.\\x\\..\\docs\\", u"/C/Users/ann/docs"},
        {u"C:/Users/ann", u"/C/Users/ann"},
        {u"docs", here + u"/docs"},
        {u"", std::nullopt},
    };
#else
    for (auto [native, host] : {std::pair{u"C:\\home\\ann", u"/home/ann"},
                                {u"C:", u"/"},
                                {u"C:\\", u"/"},
                                {u"\\virtual", u"\\virtual"},
                                {u"\\", u"\\"},
                                {u"Q:\\x", u"Q:\\x"},
                                {u"/C/home/ann/log 10:30.txt", u"/home/ann/log 10:30.txt"},
                                {u"/C/tmp/back\\slash", u"/tmp/back\\slash"},
                                {u"/C", u"/"},
                                {u"/Q/x", u"/Q/x"}})
        EXPECT_EQ(host_text(native), host) << show(native);

    // Typed or picked: a host path, taken as it is; ":" and "\\" are parts
    // of names, never a separator; only a path beginning with a drive ("C:"
    // then its end or a separator) is a drive path, as the engine reads it.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const std::u16string here = u"/C" + plat::widen(cwd);
    struct Typed {
        std::u16string typed;
        std::optional<std::u16string> engine;
    } typed[] = {
        {u"/home/ann/docs", u"/C/home/ann/docs"},
        {u"/home/ann/./x/../docs/", u"/C/home/ann/docs"},
        {u"/", u"/C"},
        {u"docs", here + u"/docs"},
        {u"log 10:30.txt", here + u"/log 10:30.txt"},
        {u"C:\\tmp", u"/C/tmp"},
        {u"C:tmp", here + u"/C:tmp"},
        {u"/tmp/back\\slash.txt", u"/C/tmp/back\\slash.txt"},
        {u"/tmp/dir:with:colons/..", u"/C/tmp"},
        {u"", std::nullopt},
    };
#endif
    for (const Typed& t : typed) {
        auto got = local_path(t.typed);
        ASSERT_EQ(got.has_value(), t.engine.has_value()) << show(t.typed);
        if (got) EXPECT_EQ(*got, *t.engine) << show(t.typed);
    }
    for (auto [path, name] : {std::pair{u"/C/docs/back\\slash.txt", u"back\\slash.txt"},
                              {u"C:\\docs\\a.txt", u"a.txt"},
                              {u"C:", u"C:"}})
        EXPECT_EQ(last_name(path), name) << show(path);
}

TEST(Paths, DeviceRoots) {
    pm::test::isolate();
    for (auto [typed, root] : {std::pair{"E:", u"/E/"}, {"e:\\", u"/E/"}, {"/E/", u"/E/"}})
        EXPECT_EQ(device_root(typed), std::u16string(root)) << typed;
    for (const char* typed : {"", "x", "1:"}) EXPECT_FALSE(device_root(typed)) << typed;
}

// Anything at the target refuses a restore: a file, a folder, a symbolic
// link, also one that points nowhere; nothing there is free.
TEST(Paths, RestoreTargets) {
    pm::test::isolate();
    pm::test::TempDir dir;
    namespace fs = std::filesystem;
    const std::string base = dir.host();
    std::ofstream(base + "/file") << "x";
    fs::create_directory(base + "/folder");
    // Wine makes no symbolic links.
    std::error_code no_links;
    fs::create_symlink(base + "/nowhere", base + "/dangling", no_links);
    for (auto [name, taken] : {std::pair{"file", true},
                               {"folder", true},
                               {"dangling", true},
                               {"free", false},
                               {"folder/free", false}}) {
        if (no_links && std::string(name) == "dangling") continue;
        auto p = local_path(base + "/" + name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(restore_target_taken(*p), taken) << name;
    }
}

}  // namespace
}  // namespace pm::client
