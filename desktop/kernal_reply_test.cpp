// The desktop's own part of reading the engine: the client library's
// replies turned into the records and rows of the windows, and the windows'
// way up a folder. What the replies must hold is the library's
// (client/replies_test.cpp).
#include "desktop/kernal_reply.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <utility>

#include "desktop/kernal.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace {

namespace json = pm::json;
namespace reply = pm::client::reply;
using Members = std::initializer_list<std::pair<const char*, json::Ref>>;

json::Ref object(Members members) {
    json::Ref o = json::object();
    for (const auto& [key, value] : members) json::object_add(o.get(), key, value);
    return o;
}
json::Ref num(int64_t n) {
    return json::int64(n);
}
json::Ref wide(std::u16string_view text) {
    return json::wstring(text);
}

std::string show(std::u16string_view s) {
    return plat::narrow(s);
}

// A status reply as t_kernal::getStatus makes it into a record: a reply the
// library refuses counts as none.
t_statusRecord statusOf(const json::Ref& r, int& spinner) {
    t_statusRecord out;
    auto s = r ? reply::status(r.get()) : std::nullopt;
    statusRecord(s ? &*s : nullptr, out, spinner);
    return out;
}

// code, summary, pass and devices, which every status reply carries.
json::Ref statusReply(int code, std::u16string_view summary, Members more = {}) {
    json::Ref o = object(
        {{"code", num(code)}, {"summary", wide(summary)}, {"pass", num(1)}, {"devices", num(4)}});
    for (const auto& [key, value] : more) json::object_add(o.get(), key, value);
    return o;
}

TEST(KernalReply, StatusStatesAndProgressClamps) {
    const std::u16string longText(1100, u'长');
    const std::u16string none = u"沛洛备份：备份设备未连接";
    struct Case {
        const char* what;
        json::Ref reply;
        int state;
        int progress;
        std::u16string summary;
    } cases[] = {
        {"no reply", json::Ref(), t_statusRecord::noDevice, 0, none},
        {"no device", statusReply(-1, none), t_statusRecord::noDevice, 1000, none},
        {"ready", statusReply(0, u"沛洛备份：就绪"), t_statusRecord::idle, 1000, u"沛洛备份：就绪"},
        {"busy", statusReply(1, u"b", {{"progress", num(425)}}), t_statusRecord::backingUp, 425,
         u"b"},
        {"above 1000", statusReply(1, u"b", {{"progress", num(1500)}}), t_statusRecord::backingUp,
         1000, u"b"},
        {"below 0", statusReply(1, u"b", {{"progress", num(-5)}}), t_statusRecord::backingUp, 0,
         u"b"},
        {"no progress", statusReply(1, u"b"), t_statusRecord::backingUp, 1000, u"b"},
        {"long summary", statusReply(0, longText), t_statusRecord::idle, 1000,
         longText.substr(0, 1023)},
        // Malformed: as if no reply had come.
        {"progress as text", statusReply(7, u"b", {{"progress", wide(u"5")}}),
         t_statusRecord::noDevice, 0, none},
        {"no code", object({{"summary", wide(u"x")}, {"pass", num(1)}}), t_statusRecord::noDevice,
         0, none},
        {"no summary", object({{"code", num(1)}, {"pass", num(1)}, {"devices", num(4)}}),
         t_statusRecord::noDevice, 0, none},
        {"no device number", object({{"code", num(0)}, {"summary", wide(u"r")}, {"pass", num(1)}}),
         t_statusRecord::noDevice, 0, none},
        {"narrow summary",
         object({{"code", num(0)}, {"summary", json::string("r")}, {"pass", num(1)}}),
         t_statusRecord::noDevice, 0, none},
    };
    for (const Case& c : cases) {
        int spinner = 3;
        t_statusRecord s = statusOf(c.reply, spinner);
        EXPECT_EQ(s.state, c.state) << c.what;
        EXPECT_EQ(s.progress, c.progress) << c.what;
        EXPECT_EQ(s.summary, c.summary) << c.what;
        EXPECT_EQ(s.processing, u"") << c.what;
        EXPECT_EQ(spinner, 3) << c.what;  // no file, no turn
    }
    int spinner = 3;
    t_statusRecord s =
        statusOf(statusReply(1, u"b",
                             {{"progress_message", wide(u"正在备份(完成42.5%)")},
                              {"bubble_message", wide(u"已更新3个新文件\n共3K字节。")},
                              {"skipped", num(7)}}),
                 spinner);
    EXPECT_EQ(s.progressMessage, u"正在备份(完成42.5%)");
    EXPECT_EQ(s.bubble, u"已更新3个新文件\n共3K字节。");
    EXPECT_EQ(s.skipped, 7);
    EXPECT_EQ(s.devices, 4);
    EXPECT_EQ(s.pass, 1);
    s = statusOf(statusReply(0, u"r"), spinner);
    EXPECT_EQ(s.skipped, 0);
}

// The processing line names the file as a person finds it on this host, and
// its busy sign turns once per poll that has a file, from "-" on.
TEST(KernalReply, ProcessingLineShowsTheHostPathAndTurns) {
    json::Ref busy = statusReply(1, u"b", {{"file_processing", wide(u"/C/home/ann/笔记.txt")}});
    json::Ref idle = statusReply(0, u"r");
    int spinner = 3;
    std::u16string ends;
    for (const json::Ref* r : {&busy, &busy, &idle, &busy, &busy, &busy}) {
        t_statusRecord s = statusOf(*r, spinner);
        if (r == &idle) continue;
        EXPECT_EQ(s.processing.substr(0, s.processing.size() - 1),
                  u"正在备份：/home/ann/笔记.txt ... ");
        ends += s.processing.back();
    }
    EXPECT_EQ(ends, u"-\\|/-");
}

TEST(KernalReply, DeviceRecordsFromTheListing) {
    reply::Device e{u"E:\\", 'E', false, 100, 40, 2, {}};
    t_deviceRecord d = deviceRecord(e);
    EXPECT_EQ(d.path, u"E:\\");
    EXPECT_FALSE(d.hasPassword);
    EXPECT_EQ(d.totalBytes, 100u);
    EXPECT_EQ(d.usedBytes, 60u);
    EXPECT_EQ(d.skipped, 2);
    EXPECT_TRUE(d.local);
    reply::Device g{u"G:\\", 'G', true, 10, 50, 0, u"Stick"};
    d = deviceRecord(g);
    EXPECT_TRUE(d.hasPassword);
    EXPECT_EQ(d.usedBytes, 0u);   // more free than the whole: never a wrapped figure
    EXPECT_EQ(d.name, u"Stick");  // the engine's name before the drive's label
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
    pm::FID file;
    file.b.fill(5);
    file.b[7] = 0x00;
    for (const Case& c : cases) {
        std::vector<t_fileEntry> rows;
        treeRows({{c.name, file, 5, 77}}, c.folder, rows);
        ASSERT_EQ(rows.size(), c.path ? 1u : 0u) << show(c.name);
        if (!c.path) continue;
        EXPECT_EQ(rows[0].path, *c.path);
        EXPECT_EQ(rows[0].name, c.name);
        EXPECT_EQ(rows[0].size, 5);
        EXPECT_EQ(rows[0].time, 77);
        EXPECT_FALSE(rows[0].isFolder);
        EXPECT_TRUE(rows[0].stored);
        EXPECT_FALSE(rows[0].subscription);
    }
    pm::FID folder = file;
    folder.b[7] = 0x80;
    std::vector<t_fileEntry> rows;
    treeRows({{u"sub", folder, 0, 0}}, u"/C", rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].isFolder);
}

// The list of left-out files: elements that name no local path of the
// engine's form go, the list is cut at its limit, the count never falls
// below what is listed, and a negative time reads as none.
TEST(KernalReply, SkippedFilesAreKeptWithinBounds) {
    reply::Skipped s{0,
                     12345,
                     1700000000,
                     {{u"/C/home/ann/back\\slash", "symlink", ""},
                      {u"/C/home/ann/log 10:30.txt", "unreadable", "Permission denied"},
                      {u"C:\\x", "pipe", ""},
                      {u"", "pipe", ""}}};
    t_skippedList list;
    skippedRecords(s, list);
    EXPECT_EQ(list.count, 12345);
    EXPECT_EQ(list.time, 1700000000);
    ASSERT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.files[0].path, u"/C/home/ann/back\\slash");
    EXPECT_EQ(list.files[0].reason, u"symlink");
    EXPECT_EQ(list.files[1].reason, u"unreadable");
    EXPECT_EQ(list.files[1].error, u"Permission denied");

    // More elements than the limit, a count below them, a negative time.
    reply::Skipped many{0, 3, -5, {}};
    many.list.assign(kSkippedMax + 5, {u"/C/f", "pipe", ""});
    skippedRecords(many, list);
    EXPECT_EQ(list.files.size(), kSkippedMax);
    EXPECT_EQ(list.count, int64_t(kSkippedMax));
    EXPECT_EQ(list.time, 0);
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
