// t_kernal against the real engine: one private world per test process, with
// folder-backed drives E: to P: that appear when a test makes its device, and
// versions written onto each device beforehand at times of the test's choice.
#include "desktop/kernal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "desktop/engine_link.h"
#include "engine/base/leakcheck.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "tests/support/backup_env.h"
#include "tests/support/desktop_world.h"
#include "tests/support/process.h"
#include "tests/support/versions.h"
#include "toolkit/reg.h"

namespace {

namespace fs = std::filesystem;
using Files = pm::test::desktop::Files;

// Times of the versions the tests make: 2020-01-01 10:00 UTC, an hour later,
// and the newest a month later.
constexpr int64_t T1 = 1577872800;
constexpr int64_t T2 = T1 + 3600;
constexpr int64_t T3 = T1 + 30 * 86400;

const pm::test::desktop::World& world() {
    return pm::test::desktop::world("kernal");
}

std::string lines(const t_errorChain& chain) {
    std::string out;
    for (const t_str& line : chain.lines()) out += "[" + plat::narrow(line) + "]";
    return out;
}

std::vector<std::u16string> lineList(const t_errorChain& chain) {
    return {chain.lines().begin(), chain.lines().end()};
}

using pm::test::desktop::Device;

Device makeDevice(char letter, const std::vector<std::pair<int64_t, Files>>& versions) {
    return pm::test::desktop::makeDevice(letter, versions, T3);
}

class Kernal : public testing::Test {
  protected:
    static void SetUpTestSuite() { world(); }
    void SetUp() override {
        t_errorChain chain;
        ASSERT_FALSE(failed(kernal.init(chain))) << lines(chain);
    }
    std::vector<int64_t> dates(std::u16string_view root, int64_t begin, int64_t end) {
        t_errorChain chain;
        std::vector<t_versionRecord> list;
        EXPECT_FALSE(failed(kernal.listVersions(chain, root, begin, end, list))) << lines(chain);
        std::vector<int64_t> out;
        for (const t_versionRecord& v : list) out.push_back(v.date);
        return out;
    }
    std::vector<std::u16string> names(std::u16string_view root, std::u16string_view folder,
                                      int64_t time) {
        t_errorChain chain;
        std::vector<t_fileEntry> rows;
        EXPECT_FALSE(failed(kernal.listFolder(chain, root, folder, time, rows))) << lines(chain);
        std::vector<std::u16string> out;
        for (const t_fileEntry& e : rows) out.push_back(e.name);
        return out;
    }
    pm::test::TempDir work;
    t_kernal kernal;
};

// The engine program comes from the installation's folder when the registry
// names one, else from beside the client, and is started with "-ui_pid" and
// the client's process id.
TEST_F(Kernal, EngineStartsFromSetupDirOrBesideTheClient) {
    auto self = plat::own_program_path();
    ASSERT_TRUE(self);
    const std::string real = fs::path(*self).parent_path() / "PellomarEngine";
    const std::string standIn = work.host() + "/setup", empty = work.host() + "/empty";
    fs::create_directories(standIn);
    fs::create_directories(empty);
    pm::test::write_host(
        standIn + "/PellomarEngine",
        "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexec '" + real + "' \"$@\"\n");
    fs::permissions(standIn + "/PellomarEngine", fs::perms::owner_all);
    auto native = [](const std::string& host) { return *plat::host_to_native(host); };
    struct Case {
        std::u16string setupDir;
        bool starts, standInUsed;
    } cases[] = {
        {u"", true, false},
        {native(standIn), true, true},
        {plat::widen(standIn), true, true},  // a host path is taken too
        {native(empty), false, false},
    };
    for (const Case& c : cases) {
        fs::remove(standIn + "/args");
        t_errorChain chain;
        t_reg key(regRoot::localMachine);
        ASSERT_FALSE(failed(key.open(chain, u"Software\\Pellomar\\Divavizozi", true)));
        ASSERT_FALSE(failed(key.writeString(chain, c.setupDir, u"SetupDir")));
        testing::internal::CaptureStderr();
        t_result r = kernal.init(chain);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!failed(r), c.starts) << plat::narrow(c.setupDir) << ": " << lines(chain) << err;
        EXPECT_EQ(lineList(chain), c.starts ? std::vector<std::u16string>{}
                                            : std::vector<std::u16string>{u"通讯模块初始化失败"});
        if (!c.starts) EXPECT_NE(err.find("引擎启动失败"), std::string::npos) << err;
        EXPECT_EQ(fs::exists(standIn + "/args"), c.standInUsed);
        if (c.standInUsed)
            EXPECT_EQ(pm::test::read_host(standIn + "/args"),
                      "-ui_pid " + std::to_string(getpid()) + "\n");
    }
    t_errorChain chain;
    t_reg key(regRoot::localMachine);
    ASSERT_FALSE(failed(key.open(chain, u"Software\\Pellomar\\Divavizozi", false)));
    ASSERT_FALSE(failed(key.writeString(chain, u"", u"SetupDir")));

    // The windows may run each exchange elsewhere to keep painting meanwhile.
    int runs = 0;
    setRequestRunner([&](const std::function<void()>& exchange) {
        ++runs;
        std::thread(exchange).join();
    });
    std::vector<t_deviceRecord> devices;
    t_statusRecord status;
    EXPECT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
    EXPECT_FALSE(failed(kernal.getStatus(status)));
    EXPECT_NE(status.summary, u"");
    setRequestRunner(nullptr);
    EXPECT_EQ(runs, 2);
}

TEST_F(Kernal, DevicesListedMadeAndErased) {
    Device e = makeDevice('E', {{T1, {{"C/a.txt", "a"}}}});
    EXPECT_EQ(dates(u"E:\\", 0, 0),
              (std::vector<int64_t>{T1, T3}));  // the engine has opened it now
    for (auto [root, present] :
         {std::pair{u"e:\\", true}, {u"E:\\", true}, {u"e:", true}, {u"Q:\\", false}, {u"", false}})
        EXPECT_EQ(kernal.isDevicePresent(root), present) << plat::narrow(root);

    t_errorChain chain;
    std::vector<t_deviceRecord> devices;
    ASSERT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
    auto it = std::find_if(devices.begin(), devices.end(),
                           [](const t_deviceRecord& d) { return d.path == u"E:\\"; });
    ASSERT_NE(it, devices.end());
    EXPECT_FALSE(it->hasPassword);
    EXPECT_TRUE(it->local);
    EXPECT_EQ(it->name, u"e");  // a folder-backed drive's label is the folder's name
    EXPECT_EQ(it->mountPoint, plat::widen(e.host));
    EXPECT_GT(it->totalBytes, 0u);
    EXPECT_LE(it->usedBytes, it->totalBytes);

    // A drive becomes a device through the client too (the device wizard's
    // way), once.
    fs::create_directories(world().root + "/drives/l");
    const std::u16string lone(1, u'\xD800');
    EXPECT_TRUE(failed(kernal.createDevice(chain, u"L:\\", u"pw" + lone)));
    EXPECT_FALSE(failed(kernal.createDevice(chain, u"L:\\", u"密码"))) << lines(chain);
    EXPECT_TRUE(failed(kernal.createDevice(chain, u"L:\\", u"")));
    EXPECT_EQ(lineList(chain), (std::vector<std::u16string>{u"密码格式错误", u"创建设备失败"}));
    EXPECT_EQ(dates(u"L:\\", 0, 0), std::vector<int64_t>{});
    chain.free();
    ASSERT_FALSE(failed(kernal.listDevices(chain, devices)));
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const t_deviceRecord& d) {
        return d.path == u"L:\\" && d.hasPassword;
    }));

    EXPECT_FALSE(failed(kernal.deleteDevice(chain, u"E:\\"))) << lines(chain);
    EXPECT_TRUE(failed(kernal.deleteDevice(chain, u"Q:\\")));
    EXPECT_EQ(lineList(chain), std::vector<std::u16string>{u"删除设备失败"});
}

// Versions come oldest first; a range without versions of its own gives the
// one in effect at its start; the version a deletion names must be exactly
// the one made at that time, and the newest is never deleted.
TEST_F(Kernal, VersionsOfADayAndDeletingOne) {
    makeDevice('F', {{T1, {{"C/a.txt", "one"}}}, {T2, {{"C/a.txt", "two"}}}});
    EXPECT_EQ(dates(u"F:\\", T1 - 100, T2 + 100), (std::vector<int64_t>{T1, T2}));
    EXPECT_EQ(dates(u"F:\\", T2 + 86400, T2 + 2 * 86400),
              std::vector<int64_t>{T2});  // a day without its own
    EXPECT_EQ(dates(u"F:\\", 0, 0), (std::vector<int64_t>{T1, T2, T3}));
    EXPECT_EQ(dates(u"F:", 0, 0),
              std::vector<int64_t>{});  // too short to name a device: nothing asked

    struct Case {
        std::u16string root;
        int64_t date;
        std::vector<std::u16string> chain;  // empty: deleted
    } cases[] = {
        {u"F:\\", T1 - 1, {u"没有找到对应的版本"}},
        {u"F:\\", T2 + 1, {u"版本时间不匹配"}},
        {u"F:\\", 0, {u"没有找到对应的版本"}},
        {u"F:\\", T3, {u"删除版本失败, 不能删除最新版本"}},
        {u"F:\\", T2, {}},
        {u"F:\\", T2, {u"版本时间不匹配"}},  // T1 is in effect at T2 now
        {u"Q:\\", T2, {u"查询版本失败", u"查询版本错误"}},
    };
    for (const Case& c : cases) {
        t_errorChain chain;
        t_result r = kernal.deleteVersion(chain, c.root, c.date);
        EXPECT_EQ(failed(r), !c.chain.empty()) << c.date;
        EXPECT_EQ(lineList(chain), c.chain) << c.date;
    }
    EXPECT_EQ(dates(u"F:\\", 0, 0), (std::vector<int64_t>{T1, T3}));
}

// Rows of a folder in the version in effect at a time, the order the windows
// show them in (the engine's reversed), and the key that tells whether they
// changed.
TEST_F(Kernal, FoldersOfAVersion) {
    const Files first = {{".cache/junk", "x"},        {"C/home/x.txt", "x"},
                         {"docs/a.txt", "alpha"},     {"docs/b.txt", "beta"},
                         {"docs/sub/c.txt", "gamma"}, {"docs/..", "evil"},
                         {"docs/co:lon", "c"}};
    makeDevice('G', {{T1, first}, {T2, {{"docs/a.txt", "alpha2"}}}});
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(names(u"G:\\", u"\\", T1), (Names{u"docs", u"C", u"自动备份列表"}));
    // ".." names another place and is left out; ":" is a part of a name.
    EXPECT_EQ(names(u"G:\\", u"\\docs", T1), (Names{u"sub", u"co:lon", u"b.txt", u"a.txt"}));
    EXPECT_EQ(names(u"G:\\", u"\\docs\\", T1 + 60), (Names{u"sub", u"co:lon", u"b.txt", u"a.txt"}));
    EXPECT_EQ(names(u"G:\\", u"\\docs", T2), Names{u"a.txt"});
    EXPECT_EQ(names(u"G:\\", u"\\docs", T3), Names{});
    EXPECT_EQ(names(u"G:\\", u"\\nowhere", T1), Names{});
    EXPECT_EQ(names(u"G:\\", u"docs", T1), Names{});        // not below the root: never asked
    EXPECT_EQ(names(u"G:\\", u"\\docs", T1 - 1), Names{});  // no version yet

    t_errorChain chain;
    std::vector<t_fileEntry> rows;
    ASSERT_FALSE(failed(kernal.listFolder(chain, u"G:\\", u"\\", T1, rows)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, u"/docs");
    EXPECT_TRUE(rows[0].isFolder && rows[0].stored);
    EXPECT_EQ(rows[1].path, u"C:");  // a drive at the root; a person reads "/"
    EXPECT_EQ(rows[2].path, u"\\自动备份列表");
    EXPECT_TRUE(rows[2].isFolder);
    EXPECT_FALSE(rows[2].stored || rows[2].subscription);
    ASSERT_FALSE(failed(kernal.listFolder(chain, u"G:\\", rows[0].path, T1, rows)));
    EXPECT_EQ(rows[3].path, u"/docs/a.txt");
    EXPECT_EQ(rows[3].size, 5);
    EXPECT_FALSE(rows[3].isFolder);
    EXPECT_EQ(rows[1].path, u"/docs/co:lon");
    EXPECT_TRUE(rows[0].isFolder);

    EXPECT_TRUE(failed(kernal.listFolder(chain, u"G:\\", u"\\docs\\a.txt", T1, rows)));  // a file
    EXPECT_EQ(lineList(chain), std::vector<std::u16string>{u"列表失败"});
    chain.free();
    EXPECT_TRUE(failed(kernal.listFolder(chain, u"Q:\\", u"\\", T1, rows)));
    EXPECT_EQ(lineList(chain), (std::vector<std::u16string>{u"查询版本失败", u"查询版本错误"}));

    auto key = [&](std::u16string_view folder, int64_t time) {
        t_errorChain c;
        std::array<uint8_t, 24> k{};
        EXPECT_FALSE(failed(kernal.viewKey(c, u"G:\\", folder, time, k))) << lines(c);
        return k;
    };
    EXPECT_EQ(key(u"\\docs", T1), key(u"\\docs", T1 + 60));  // the same version in effect
    EXPECT_NE(key(u"\\docs", T1), key(u"\\docs", T2));
    EXPECT_NE(key(u"\\docs", T1), key(u"\\", T1));
    const int64_t before = std::time(nullptr);
    auto none = key(u"\\docs", T1 - 1);
    const int64_t after = std::time(nullptr);
    int64_t stamp = 0;
    for (int i = 7; i >= 0; --i) stamp = stamp << 8 | none[i];
    EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;  // no version: the key is the clock
    EXPECT_EQ(std::count(none.begin() + 8, none.end(), 0), 16);
    std::array<uint8_t, 24> k{};
    chain.free();
    EXPECT_TRUE(failed(kernal.viewKey(chain, u"Q:\\", u"\\", T1, k)));
    EXPECT_EQ(lineList(chain), (std::vector<std::u16string>{u"查询版本失败", u"查询版本错误"}));
}

TEST_F(Kernal, RestoreFilesAndFolders) {
    makeDevice('H', {{T1, {{"docs/a.txt", "alpha"}, {"docs/sub/c.txt", "gamma"}}},
                     {T2,
                      {{"docs/a.txt", "alpha2"},
                       {"docs/sub/c.txt", "gamma"},
                       {"docs/back\\slash.txt", "bs"},
                       {"docs/log 10:30.txt", "log"}}}});
    const std::string to = work.host();
    fs::create_directories(to + "/taken");
    fs::create_directories(to + "/dir:with:colons");
    const std::u16string host = plat::widen(to);
    struct Case {
        std::u16string path;
        int64_t time;
        std::u16string target;
        std::vector<std::u16string> chain;  // empty: restored
    } cases[] = {
        {u"\\docs\\a.txt", T1, host + u"/a1.txt", {}},
        {u"\\docs\\a.txt", T2 + 5, host + u"/dir:with:colons/a2.txt", {}},
        // Names the host allows, "\\" and ":" included, in the engine's form.
        {u"/docs/back\\slash.txt", T2, host + u"/back\\slash.txt", {}},
        {u"/docs/log 10:30.txt", T2, host + u"/log 10:30.txt", {}},
        {u"/docs/back", T2, host + u"/back", {u"文件没有找到"}},  // no cut at the "\"
        {u"\\docs", T2, host + u"/docs", {}},
        {u"\\docs\\none", T1, host + u"/none", {u"文件没有找到"}},
        {u"docs\\a.txt", T1, host + u"/rel", {u"文件没有找到"}},
        {u"\\docs\\a.txt", T1 - 1, host + u"/early", {u"没有找到符合条件的版本"}},
        {u"\\docs\\a.txt", T1, host + u"/taken", {u"取出内容失败"}},  // a folder there: refused
    };
    for (const Case& c : cases) {
        t_errorChain chain;
        t_result r = kernal.restore(chain, u"H:\\", c.path, c.time, c.target);
        EXPECT_EQ(failed(r), !c.chain.empty())
            << plat::narrow(c.path) << " -> " << plat::narrow(c.target);
        EXPECT_EQ(lineList(chain), c.chain)
            << plat::narrow(c.path) << " -> " << plat::narrow(c.target);
    }
    // Listed with the names as they are, each row's path naming that very file.
    t_errorChain chain;
    std::vector<t_fileEntry> rows;
    ASSERT_FALSE(failed(kernal.listFolder(chain, u"H:\\", u"/docs", T2, rows))) << lines(chain);
    std::map<std::u16string, std::u16string> paths;
    for (const t_fileEntry& e : rows) paths[e.name] = e.path;
    EXPECT_EQ(paths[u"back\\slash.txt"], u"/docs/back\\slash.txt");
    EXPECT_EQ(paths[u"log 10:30.txt"], u"/docs/log 10:30.txt");
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(pm::test::read_host(to + "/a1.txt"), "alpha");
    EXPECT_EQ(pm::test::read_host(to + "/dir:with:colons/a2.txt"), "alpha2");
    EXPECT_EQ(pm::test::read_host(to + "/back\\slash.txt"), "bs");
    EXPECT_EQ(pm::test::read_host(to + "/log 10:30.txt"), "log");
    EXPECT_EQ(pm::test::snapshot(to + "/docs"), (Files{{"a.txt", "alpha2"},
                                                       {"back\\slash.txt", "bs"},
                                                       {"log 10:30.txt", "log"},
                                                       {"sub/c.txt", "gamma"}}));
    EXPECT_TRUE(fs::is_empty(to + "/taken"));
    EXPECT_FALSE(fs::exists(to + "/none") || fs::exists(to + "/rel") || fs::exists(to + "/early"));
    // Each restored file, and the folder itself, has the time the version lists.
    std::map<std::u16string, int64_t> times;
    for (const t_fileEntry& e : rows) times[e.name] = e.time;
    struct stat st;
    for (const char* name : {"back\\slash.txt", "log 10:30.txt"}) {
        ASSERT_EQ(::stat((to + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, times[plat::widen(name)]) << name;
        ASSERT_EQ(::stat((to + "/docs/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, times[plat::widen(name)]) << name;
    }
}

// Paths taken into automatic backup show in the auto-backup list folder,
// whose key follows them, and leave it when stopped from there.
TEST_F(Kernal, AutomaticBackupAndItsListFolder) {
    makeDevice('I', {});
    // A name holding ":" and "\\" is taken and shown as it is.
    const std::string data = work.host() + "/data 10:30\\x";
    fs::create_directories(data + "/inner");
    const std::u16string listFolder = u"\\自动备份列表";
    auto key = [&] {
        t_errorChain c;
        std::array<uint8_t, 24> k{};
        EXPECT_FALSE(failed(kernal.viewKey(c, u"I:\\", listFolder, T3, k))) << lines(c);
        return k;
    };
    auto before = key();

    struct Add {
        std::u16string root, path;
        std::vector<std::u16string> chain;
    } adds[] = {
        {u"I:\\", plat::widen(data), {}},
        {u"I:\\", plat::widen(data + "/inner"), {}},  // covered by the one above: taken as done
        {u"", plat::widen(data + "/inner/.."), {}},   // no device named: the list is the host's
        {u"I:\\", plat::widen(work.host() + "/missing"), {u"添加失败"}},
        {u"I:\\", plat::widen(work.host() + "/" + std::string(300, 'x')), {u"添加失败"}},
        {u"I:\\", plat::widen(work.host() + "/" + std::string(4100, 'x')), {u"路径太长"}},
    };
    for (const Add& a : adds) {
        t_errorChain chain;
        EXPECT_EQ(failed(kernal.addAutoBackup(chain, a.root, a.path)), !a.chain.empty())
            << plat::narrow(a.path);
        EXPECT_EQ(lineList(chain), a.chain) << plat::narrow(a.path);
    }
    EXPECT_NE(key(), before);

    t_errorChain chain;
    std::vector<t_fileEntry> rows;
    ASSERT_FALSE(failed(kernal.listFolder(chain, u"I:\\", listFolder, T3, rows))) << lines(chain);
    const t_str shown = *plat::host_to_engine(data);
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const t_fileEntry& e) { return e.path == shown; });
    ASSERT_NE(row, rows.end()) << rows.size();
    EXPECT_EQ(row->name, u"data 10:30\\x");
    EXPECT_TRUE(row->isFolder && row->subscription && row->stored);
    EXPECT_EQ(rows.size(), 1u);

    EXPECT_TRUE(failed(kernal.stopAutoBackupItem(chain, u"I:\\", u"\\", row->path)));
    EXPECT_EQ(lineList(chain), std::vector<std::u16string>{u"参数错误"});
    chain.free();
    EXPECT_FALSE(failed(kernal.stopAutoBackupItem(chain, u"I:\\", listFolder, row->path)))
        << lines(chain);
    EXPECT_EQ(key(), before);
    EXPECT_EQ(names(u"I:\\", listFolder, T3), std::vector<std::u16string>{});
    EXPECT_TRUE(failed(kernal.stopAutoBackupItem(chain, u"I:\\", listFolder, row->path)));
    EXPECT_EQ(lineList(chain), std::vector<std::u16string>{u"停止备份失败"});

    chain.free();
    EXPECT_TRUE(
        failed(kernal.listFolder(chain, u"Q:\\", listFolder, T3, rows)));  // asked through a device
    EXPECT_EQ(lineList(chain), (std::vector<std::u16string>{u"订阅列表失败", u"查询订阅列表失败"}));
}

// Setting a password sends no old one; clearing sends no new one.
TEST_F(Kernal, SettingChangingAndClearingAPassword) {
    makeDevice('J', {});
    auto protectedNow = [&] {
        t_errorChain chain;
        std::vector<t_deviceRecord> devices;
        EXPECT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
        for (const t_deviceRecord& d : devices)
            if (d.path == u"J:\\") return d.hasPassword;
        ADD_FAILURE() << "J: is not listed";
        return false;
    };
    dates(u"J:\\", 0, 0);  // the engine opens it
    EXPECT_FALSE(protectedNow());
    const std::u16string lone(1, u'\xD800');
    struct Case {
        std::u16string oldPassword, newPassword;
        std::vector<std::u16string> chain;
        bool protectedAfter;
    } cases[] = {
        {u"", u"秘密 one", {}, true},
        {u"wrong", u"two", {u"修改密码失败"}, true},
        {u"", u"two", {u"修改密码失败"}, true},
        {u"秘密 one", u"two" + lone, {u"密码格式错误"}, true},
        {u"秘密 one", u"two", {}, true},
        {u"two", u"", {}, false},
        {u"two", u"three", {u"修改密码失败"}, false},
    };
    for (const Case& c : cases) {
        t_errorChain chain;
        t_result r = kernal.changePassword(chain, u"J:\\", c.oldPassword, c.newPassword);
        EXPECT_EQ(failed(r), !c.chain.empty())
            << plat::narrow(c.oldPassword) << " -> " << plat::narrow(c.newPassword);
        EXPECT_EQ(lineList(chain), c.chain) << plat::narrow(c.oldPassword);
        EXPECT_EQ(protectedNow(), c.protectedAfter) << plat::narrow(c.oldPassword);
    }
    t_errorChain chain;
    bool unlocked = false;
    EXPECT_FALSE(failed(kernal.queryUnlocked(chain, u"J:\\", unlocked))) << lines(chain);
    EXPECT_TRUE(unlocked);
    EXPECT_FALSE(failed(kernal.unlock(chain, u"J:\\", u"", false))) << lines(chain);
    EXPECT_TRUE(failed(kernal.unlock(chain, u"J:\\", lone, true)));
    EXPECT_TRUE(failed(kernal.unlock(chain, u"Q:\\", u"x", false)));
    EXPECT_TRUE(failed(kernal.queryUnlocked(chain, u"Q:\\", unlocked)));
    EXPECT_EQ(lineList(chain),
              (std::vector<std::u16string>{u"密码格式错误", u"检查密码失败", u"读取密码失败"}));
}

// Kept last: the engine dies under the client. Every request fails at once
// as a failed exchange, the status shows no device, and starting again
// brings a new engine that serves the same port.
TEST_F(Kernal, EngineKilledUnderTheClient) {
    makeDevice('K', {{T1, {{"docs/a.txt", "a"}}}});
    std::vector<t_deviceRecord> devices;
    t_errorChain chain;
    ASSERT_FALSE(failed(kernal.listDevices(chain, devices)));
    auto engines = pm::test::engine_pids(world().session);
    ASSERT_FALSE(engines.empty());
    for (pid_t pid : engines) {
        pm::test::kill_process(pid);
        if (::waitpid(pid, nullptr, 0) != pid)  // started by a start of ours that handed over
            while (::kill(pid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(failed(kernal.listDevices(chain, devices)));
    EXPECT_FALSE(kernal.isDevicePresent(u"E:\\"));
    std::vector<t_fileEntry> rows;
    EXPECT_TRUE(failed(kernal.listFolder(chain, u"K:\\", u"\\", T1, rows)));
    EXPECT_TRUE(failed(kernal.addAutoBackup(chain, u"", plat::widen(work.host()))));
    t_statusRecord status;
    status.progress = 5;
    EXPECT_FALSE(failed(kernal.getStatus(status)));
    EXPECT_FALSE(failed(kernal.checkUpdate()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineList(chain), (std::vector<std::u16string>{u"通讯错误", u"通讯错误",
                                                            u"查询版本错误", u"通讯失败"}));
    EXPECT_EQ(status.state, t_statusRecord::noDevice);
    EXPECT_EQ(status.summary, u"沛洛备份：备份设备未连接");
    EXPECT_EQ(status.progress, 0);
    EXPECT_EQ(status.processing, u"");

    chain.free();
    ASSERT_FALSE(failed(kernal.init(chain))) << lines(chain);
    EXPECT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
    EXPECT_EQ(names(u"K:\\", u"\\docs", T1), std::vector<std::u16string>{u"a.txt"});
}

}  // namespace
