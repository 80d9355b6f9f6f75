// The engine client's pure parts: replies read into records, and the path
// forms between the engine, the windows and a person.
#include "desktop/kernal_reply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <utility>

#include "desktop/kernal.h"
#include "desktop/kernal_paths.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace {

namespace json = pm::json;
using Members = std::initializer_list<std::pair<const char*, json::Ref>>;

json::Ref object(Members members) {
    json::Ref o = json::object();
    for (const auto& [key, value] : members) json::object_add(o.get(), key, value);
    return o;
}
json::Ref array(std::initializer_list<json::Ref> elements) {
    json::Ref a = json::array();
    for (const json::Ref& e : elements) json::array_append(a.get(), e);
    return a;
}
json::Ref num(int64_t n) {
    return json::int64(n);
}
json::Ref wide(std::u16string_view text) {
    return json::wstring(text);
}
json::Ref fid(uint8_t type, uint8_t fill) {
    pm::FID f;
    f.b.fill(fill);
    f.b[7] = type;
    return json::bytes(f.b.data(), f.b.size());
}

std::string show(std::u16string_view s) {
    return plat::narrow(s);
}

TEST(KernalReply, StatusStatesAndProgressClamps) {
    const std::u16string longText(1100, u'长');
    struct Case {
        const char* what;
        json::Ref reply;
        int state;
        int progress;
        std::u16string summary;
    } cases[] = {
        {"no reply", json::Ref(), t_statusRecord::noDevice, 0, u"沛洛备份：备份设备未连接"},
        {"no device", object({{"code", num(-1)}, {"summary", wide(u"沛洛备份：备份设备未连接")}}),
         t_statusRecord::noDevice, 1000, u"沛洛备份：备份设备未连接"},
        {"ready", object({{"code", num(0)}, {"summary", wide(u"沛洛备份：就绪")}}),
         t_statusRecord::idle, 1000, u"沛洛备份：就绪"},
        {"busy", object({{"code", num(1)}, {"progress", num(425)}}), t_statusRecord::backingUp, 425,
         u""},
        {"above 1000", object({{"code", num(1)}, {"progress", num(1500)}}),
         t_statusRecord::backingUp, 1000, u""},
        {"below 0", object({{"code", num(1)}, {"progress", num(-5)}}), t_statusRecord::backingUp, 0,
         u""},
        {"no progress", object({{"code", num(1)}}), t_statusRecord::backingUp, 1000, u""},
        {"progress as text", object({{"code", num(7)}, {"progress", wide(u"5")}}),
         t_statusRecord::backingUp, 1000, u""},
        {"no code", object({{"summary", wide(u"x")}}), t_statusRecord::noDevice, 1000, u"x"},
        {"code as text", object({{"code", json::string("0")}}), t_statusRecord::noDevice, 1000,
         u""},
        {"narrow summary", object({{"code", num(0)}, {"summary", json::string("ready")}}),
         t_statusRecord::idle, 1000, u""},
        {"long summary", object({{"code", num(0)}, {"summary", wide(longText)}}),
         t_statusRecord::idle, 1000, longText.substr(0, 1023)},
    };
    for (const Case& c : cases) {
        t_statusRecord s;
        int spinner = 3;
        readStatus(c.reply.get(), s, spinner);
        EXPECT_EQ(s.state, c.state) << c.what;
        EXPECT_EQ(s.progress, c.progress) << c.what;
        EXPECT_EQ(s.summary, c.summary) << c.what;
        EXPECT_EQ(s.processing, u"") << c.what;
        EXPECT_EQ(spinner, 3) << c.what;  // no file, no turn
    }
    t_statusRecord s;
    int spinner = 3;
    readStatus(object({{"code", num(1)},
                       {"progress_message", wide(u"正在备份(完成42.5%)")},
                       {"bubble_message", wide(u"已更新3个新文件\n共3K字节。")}})
                   .get(),
               s, spinner);
    EXPECT_EQ(s.progressMessage, u"正在备份(完成42.5%)");
    EXPECT_EQ(s.bubble, u"已更新3个新文件\n共3K字节。");
}

// The processing line names the file as a person finds it on this host, and
// its busy sign turns once per poll that has a file, from "-" on.
TEST(KernalReply, ProcessingLineShowsTheHostPathAndTurns) {
    json::Ref busy = object({{"code", num(1)}, {"file_processing", wide(u"/C/home/ann/笔记.txt")}});
    json::Ref idle = object({{"code", num(0)}});
    int spinner = 3;
    std::u16string ends;
    for (const json::Ref* reply : {&busy, &busy, &idle, &busy, &busy, &busy}) {
        t_statusRecord s;
        readStatus(reply->get(), s, spinner);
        if (reply == &idle) continue;
        EXPECT_EQ(s.processing.substr(0, s.processing.size() - 1),
                  u"正在备份：/home/ann/笔记.txt ... ");
        ends += s.processing.back();
    }
    EXPECT_EQ(ends, u"-\\|/-");
}

TEST(KernalReply, DevicesTakeDefaultsForWhatTheEngineLeavesOut) {
    std::vector<t_deviceRecord> list;
    ASSERT_TRUE(readDevices(array({object({{"path", wide(u"E:\\")},
                                           {"has_passwd", num(0)},
                                           {"volume_size", num(100)},
                                           {"free_size", num(40)}}),
                                   object({{"path", wide(u"F:\\")}, {"volume_size", num(100)}}),
                                   object({{"path", wide(u"G:\\")},
                                           {"has_passwd", num(2)},
                                           {"volume_size", num(10)},
                                           {"free_size", num(50)}})})
                                .get(),
                            list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, u"E:\\");
    EXPECT_FALSE(list[0].hasPassword);
    EXPECT_EQ(list[0].totalBytes, 100u);
    EXPECT_EQ(list[0].usedBytes, 60u);
    EXPECT_TRUE(list[0].local);
    EXPECT_TRUE(list[1].hasPassword);   // no "has_passwd": taken as protected
    EXPECT_EQ(list[1].totalBytes, 0u);  // both sizes or none
    EXPECT_EQ(list[1].usedBytes, 0u);
    EXPECT_TRUE(list[2].hasPassword);
    EXPECT_EQ(list[2].usedBytes, 0u);  // more free than the whole: never a wrapped figure

    for (json::Ref bad : {array({object({{"has_passwd", num(0)}})}),
                          array({object({{"path", json::string("E:\\")}})})}) {
        std::vector<t_deviceRecord> none;
        EXPECT_FALSE(readDevices(bad.get(), none)) << json::write(bad.get());
    }
}

TEST(KernalReply, VersionsNeedTheirDateAndObjects) {
    std::vector<t_versionRecord> list;
    ASSERT_TRUE(readVersions(
        array(
            {object({{"date", num(1700000000)},
                     {"tree_fid", fid(0x80, 1)},
                     {"commit_fid", fid(0x40, 2)}}),
             object({{"date", num(-1)}, {"tree_fid", fid(0x80, 3)}, {"commit_fid", fid(0x40, 4)}})})
            .get(),
        list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].date, 1700000000);
    EXPECT_EQ(list[0].tree.type(), 0x80);
    EXPECT_EQ(list[0].commit.b[0], 2);
    EXPECT_EQ(list[1].date, 4294967295);  // a 32-bit word on the wire
    for (json::Ref bad :
         {object({{"tree_fid", fid(0x80, 1)}, {"commit_fid", fid(0x40, 2)}}),
          object(
              {{"date", num(1)}, {"tree_fid", json::string("abcd")}, {"commit_fid", fid(0x40, 2)}}),
          object({{"date", num(1)}, {"tree_fid", fid(0x80, 1)}})}) {
        std::vector<t_versionRecord> none;
        EXPECT_FALSE(readVersions(array({bad}).get(), none)) << json::write(bad.get());
    }
}

// Rows of a folder: hidden names only at a version's root; names that would
// make a row's path name another place never; every other name of the host,
// "\" and ":" included, as it is in a path of the engine's form.
TEST(KernalReply, TreeEntriesBecomeRows) {
    struct Case {
        std::u16string name;
        std::u16string folder;
        std::optional<std::u16string> path;  // nothing: left out
    } cases[] = {
        {u"a.txt", u"/C/docs", u"/C/docs/a.txt"},
        {u"C", u"/", u"C:"},  // a drive at a version's root
        {u"docs", u"/", u"/docs"},
        {u".cache", u"/", std::nullopt},
        {u".hidden", u"/C/docs", u"/C/docs/.hidden"},
        {u"", u"/C/docs", std::nullopt},
        {u".", u"/C/docs", std::nullopt},
        {u"..", u"/C/docs", std::nullopt},
        {u"a/b", u"/C/docs", std::nullopt},
        {std::u16string(u"x\0y", 3), u"/C/docs", std::nullopt},
        {u"back\\slash.txt", u"/C/docs", u"/C/docs/back\\slash.txt"},
        {u"log 10:30.txt", u"/C/docs", u"/C/docs/log 10:30.txt"},
        {u"dir:with:colons", u"/C", u"/C/dir:with:colons"},
        {u"..\\..\\x", u"/C/docs", u"/C/docs/..\\..\\x"},  // one name, going nowhere
        {std::u16string(255, u'n'), u"/C/docs", u"/C/docs/" + std::u16string(255, u'n')},
        {std::u16string(260, u'n'), u"/C/docs", std::nullopt},  // longer than any name
        {std::u16string(255, u'n'), u"/C/" + std::u16string(3900, u'd'),
         std::nullopt},  // no request could name it
    };
    for (const Case& c : cases) {
        std::vector<t_fileEntry> rows;
        readTreeEntries(array({object({{"fid", fid(0x00, 5)},
                                       {"size", num(5)},
                                       {"mtime", num(77)},
                                       {"name", wide(c.name)}})})
                            .get(),
                        c.folder, rows);
        ASSERT_EQ(rows.size(), c.path ? 1u : 0u) << show(c.name);
        if (!c.path) continue;
        EXPECT_EQ(rows[0].path, *c.path);
        EXPECT_EQ(rows[0].name, c.name);
        EXPECT_EQ(rows[0].size, 5);
        EXPECT_EQ(rows[0].time, 77);
        EXPECT_TRUE(rows[0].stored);
        EXPECT_FALSE(rows[0].subscription);
    }
    std::vector<t_fileEntry> rows;
    readTreeEntries(array({object({{"fid", fid(0x80, 5)}, {"name", wide(u"sub")}}),
                           object({{"name", wide(u"f")}})})
                        .get(),
                    u"/C", rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isFolder);
    EXPECT_FALSE(rows[1].isFolder);  // no "fid": the zero FID, a file
    EXPECT_EQ(rows[1].size, 0);
}

// The list of left-out files: elements that name no local path of the
// engine's form go, the list is cut at its limit, the count never falls
// below what is listed, and numbers out of range read as nothing.
TEST(KernalReply, SkippedFilesAreReadWithinBounds) {
    t_skippedList list;
    ASSERT_TRUE(readSkipped(
        object({{"code", num(0)},
                {"count", num(12345)},
                {"time", num(1700000000)},
                {"skipped",
                 array({object({{"path", wide(u"/C/home/ann/back\\slash")},
                                {"reason", json::string("symlink")}}),
                        object({{"path", wide(u"/C/home/ann/log 10:30.txt")},
                                {"reason", json::string("unreadable")},
                                {"error", json::string("Permission denied")}}),
                        object({{"path", wide(u"C:\\x")}, {"reason", json::string("pipe")}}),
                        object({{"reason", json::string("pipe")}}),
                        object({{"path", json::string("/C/narrow")}})})}})
            .get(),
        list));
    EXPECT_EQ(list.count, 12345);
    EXPECT_EQ(list.time, 1700000000);
    ASSERT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.files[0].path, u"/C/home/ann/back\\slash");
    EXPECT_EQ(list.files[0].reason, u"symlink");
    EXPECT_EQ(list.files[1].reason, u"unreadable");
    EXPECT_EQ(list.files[1].error, u"Permission denied");

    // More elements than the limit, a count below them, a negative time.
    json::Ref many = json::array();
    for (size_t i = 0; i < kSkippedMax + 5; ++i)
        json::array_append(many.get(),
                           object({{"path", wide(u"/C/f")}, {"reason", wide(u"pipe")}}));
    ASSERT_TRUE(
        readSkipped(object({{"count", num(3)}, {"time", num(-5)}, {"skipped", many}}).get(), list));
    EXPECT_EQ(list.files.size(), kSkippedMax);
    EXPECT_EQ(list.count, int64_t(kSkippedMax));
    EXPECT_EQ(list.time, 0);
    EXPECT_EQ(list.files.back().reason, u"pipe");  // wide texts are taken too

    EXPECT_FALSE(readSkipped(object({{"code", num(0)}, {"count", num(1)}}).get(), list));
    EXPECT_FALSE(readSkipped(nullptr, list));
    EXPECT_TRUE(list.files.empty());

    // The status and the device list carry the numbers; nothing or a
    // negative one is none.
    t_statusRecord status;
    int spinner = 0;
    readStatus(object({{"code", num(0)}, {"skipped", num(7)}}).get(), status, spinner);
    EXPECT_EQ(status.skipped, 7);
    readStatus(object({{"code", num(0)}, {"skipped", num(-7)}}).get(), status, spinner);
    EXPECT_EQ(status.skipped, 0);
    std::vector<t_deviceRecord> devices;
    ASSERT_TRUE(readDevices(array({object({{"path", wide(u"E:\\")}, {"skipped", num(2)}}),
                                   object({{"path", wide(u"F:\\")}})})
                                .get(),
                            devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].skipped, 2);
    EXPECT_EQ(devices[1].skipped, 0);
}

TEST(KernalPaths, FormsBetweenTheEngineTheWindowsAndAPerson) {
    struct Forms {
        std::u16string shown, engine;
    } forms[] = {
        {u"E:\\", u"/E/"},
        {u"e:\\", u"/E/"},
        {u"\\", u"/"},
        {u"\\自动备份列表", u"/自动备份列表"},
        {u"C:\\docs\\a.txt", u"/C/docs/a.txt"},
        {u"C:", u"/C"},
        {u"", u""},
        {u"C:docs", u""},  // relative to a drive: names nothing
        {u"/C/home/ann/back\\slash.txt", u"/C/home/ann/back\\slash.txt"},
        {u"/C/log 10:30.txt", u"/C/log 10:30.txt"},
        {u"C:\\" + std::u16string(4093, u'x'), u""},  // beyond the engine's 4,095 units
    };
    for (const Forms& f : forms) EXPECT_EQ(engineForm(f.shown), f.engine) << show(f.shown);
    // The design's forms for the places of no person's naming; below a
    // drive the engine's form, which carries every name.
    for (auto [engine, shown] : {std::pair{u"/C", u"C:"},
                                 {u"/C/docs", u"/C/docs"},
                                 {u"/C/a\\b:c", u"/C/a\\b:c"},
                                 {u"/", u"\\"},
                                 {u"/自动备份列表", u"\\自动备份列表"}})
        EXPECT_EQ(shownForm(engine), shown) << show(engine);

    pm::test::isolate();  // a drive table without drives of a user's
    for (auto [native, host] : {std::pair{u"C:\\home\\ann", u"/home/ann"},
                                {u"C:", u"/"},
                                {u"C:\\", u"/"},
                                {u"\\自动备份列表", u"\\自动备份列表"},
                                {u"\\", u"\\"},
                                {u"Q:\\x", u"Q:\\x"},
                                {u"/C/home/ann/log 10:30.txt", u"/home/ann/log 10:30.txt"},
                                {u"/C/tmp/back\\slash", u"/tmp/back\\slash"},
                                {u"/C", u"/"},
                                {u"/Q/x", u"/Q/x"}})
        EXPECT_EQ(hostText(native), host) << show(native);

    // Typed or picked: a host path, taken as it is; ":" and "\\" are parts
    // of names, never a drive or a separator.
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
        {u"C:\\tmp", here + u"/C:\\tmp"},
        {u"/tmp/back\\slash.txt", u"/C/tmp/back\\slash.txt"},
        {u"/tmp/dir:with:colons/..", u"/C/tmp"},
        {u"", std::nullopt},
    };
    for (const Typed& t : typed) {
        auto got = localEnginePath(t.typed);
        ASSERT_EQ(got.has_value(), t.engine.has_value()) << show(t.typed);
        if (got) EXPECT_EQ(*got, *t.engine) << show(t.typed);
    }
    for (auto [path, name] : {std::pair{u"/C/docs/back\\slash.txt", u"back\\slash.txt"},
                              {u"C:\\docs\\a.txt", u"a.txt"},
                              {u"C:", u"C:"}})
        EXPECT_EQ(lastName(path), name) << show(path);
}

TEST(KernalPaths, UpAndHome) {
    for (auto [from, up] : {std::pair{u"/C/docs/sub", u"/C/docs"},
                            {u"/C/a\\b/c:d", u"/C/a\\b"},
                            {u"/C/docs", u"C:"},
                            {u"C:\\docs\\sub", u"C:\\docs"},
                            {u"C:\\docs", u"C:"},
                            {u"C:", u"\\"},
                            {u"\\自动备份列表", u"\\"},
                            {u"\\", u"\\"},
                            {u"", u"\\"}}) {
        t_str folder(from);
        t_kernal::parentPath(folder);
        EXPECT_EQ(folder, up) << show(from);
    }
    t_str folder(u"C:\\docs");
    t_kernal::homePath(folder);
    EXPECT_EQ(folder, u"\\");
}

}  // namespace
