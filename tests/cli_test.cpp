// pellomar-cli against the real engine, as a script would use it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/base/codec.h"
#include "engine/base/digest.h"
#include "engine/base/version.h"
#include "engine/json/json.h"
#include "platform/fs.h"
#include "platform/unicode.h"
#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::run;

const std::string kCli = pm::test::program(PELLOMAR_CLI);

class Cli : public testing::Test {
  protected:
    void SetUp() override {
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        // A session of its own: the engine of the test before may still be
        // ending, with the drives of that test.
        static int tests = 0;
        session = "cli-" + std::to_string(getpid()) + "-" + std::to_string(++tests);
        test::enter_world(session, home.host(), stick);
        // A client that stays keeps the engine alive between commands.
        watcher = std::make_unique<test::Background>(std::vector<std::string>{kCli, "watch"});
    }
    void TearDown() override {
        watcher.reset();
        pm::test::unset_env("PELLOMAR_DRIVES");
    }
    // A device on E: holding a version of the data folder.
    void back_up() {
        test::age(data);
        ASSERT_EQ(run({kCli, "create-device", "E:"}).exit_code, 0);
        ASSERT_EQ(run({kCli, "subscribe", data}).exit_code, 0);
        auto r = run({kCli, "backup-now", "--wait"}, "", 60000);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    std::vector<uint32_t> engine_pids() const { return test::engine_pids(session); }
    test::TempDir work, home;
    std::string stick, data, session;
    std::unique_ptr<test::Background> watcher;
};

// Whether text is exactly one JSON document in strict UTF-8, as a script's
// JSON reader takes it.
bool one_json_document(const std::string& text) {
    return run({"/usr/bin/env", "python3", "-c",
                "import json,sys; json.loads(sys.stdin.buffer.read().decode('utf-8'))"},
               text)
               .exit_code == 0;
}

json::Ref parsed(const std::string& text) {
    int error = 0;
    json::Ref v = json::parse(text, &error);
    EXPECT_EQ(error, 0) << text;
    return v;
}

std::string text_of(const json::Value* obj, const char* key) {
    const std::string* s = json::as_string(json::object_get(obj, key).get());
    return s ? *s : "(none)";
}

TEST_F(Cli, BackUpListAndRestoreFromTheCommandLine) {
    test::put_file(data + "/a.txt", "version one");
    test::age(data);
    EXPECT_EQ(run({kCli, "create-device", "E:"}).out, "backup device made on E:\n");
    auto again = run({kCli, "create-device", "/E/"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(run({kCli, "subscribe", data}).exit_code, 0);
    auto r = run({kCli, "backup-now", "--wait"}, "", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("backup done"), std::string::npos);
    auto versions = run({kCli, "versions", stick});  // the drive's own folder names it too
    EXPECT_EQ(versions.exit_code, 0) << versions.err;
    EXPECT_GE(std::count(versions.out.begin(), versions.out.end(), '\n'), 1);
    auto ls = run({kCli, "ls", "E:", data});
    EXPECT_NE(ls.out.find("a.txt"), std::string::npos) << ls.out << ls.err;
    EXPECT_EQ(run({kCli, "restore", "E:", data + "/a.txt", work.host() + "/back.txt"}).exit_code,
              0);
    EXPECT_EQ(test::read_host(work.host() + "/back.txt"), "version one");
    auto devices = run({kCli, "devices"});
    EXPECT_EQ(devices.out.rfind("E:\\  password: no", 0), 0u) << devices.out;
    EXPECT_NE(run({kCli, "subscriptions"}).out.find(fs::path(data).filename().string()),
              std::string::npos);
}

// A real tree as Linux makes them, backed up and restored through the
// command line: every name and the long path come back with their contents
// and times; restored over the changed original, each file keeps its mode;
// the link and the pipe are what `skipped` lists, and `status` says so.
#ifndef _WIN32  // names, modes, a link and a pipe that only Linux holds
TEST_F(Cli, EveryNameComesBackAndWhatIsLeftOutIsListed) {
    std::string deep = test::make_odd_tree(data);
    auto original = test::described(data);
    // Not back_up(): its ageing would overwrite the old times.
    ASSERT_EQ(run({kCli, "create-device", "E:"}).exit_code, 0);
    ASSERT_EQ(run({kCli, "subscribe", data}).exit_code, 0);
    auto done = run({kCli, "backup-now", "--wait"}, "", 60000);
    ASSERT_EQ(done.exit_code, 0) << done.err;

    auto ls = run({kCli, "ls", "E:", data});
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    for (const std::string& n : test::odd_names())
        EXPECT_NE(ls.out.find("  " + n + "\n"), std::string::npos) << n;
    auto inner = run({kCli, "ls", "E:", data + "/dir:with:colons"});
    EXPECT_NE(inner.out.find("inner\\file:1"), std::string::npos) << inner.out << inner.err;

    auto skipped = run({kCli, "skipped", "E:"});
    ASSERT_EQ(skipped.exit_code, 0) << skipped.err;
    EXPECT_EQ(skipped.out,
              data + "/link  (symbolic link)\n" + data + "/pipe  (special file (pipe))\n");
    auto as_json = run({kCli, "skipped", "E:", "--json"});
    EXPECT_TRUE(one_json_document(as_json.out)) << as_json.out;
    json::Ref doc = parsed(as_json.out);
    EXPECT_EQ(json::as_int64(json::object_get(doc.get(), "count").get()), 2);
    auto status = run({kCli, "status"});
    EXPECT_NE(status.out.find("2 files not backed up (pellomar-cli skipped E:)"), std::string::npos)
        << status.out;

    // A single file by its odd name, and the long path, each with its time.
    for (const std::string& rel :
         {std::string("back\\slash.txt"), std::string("log 10:30.txt"), deep}) {
        std::string target = work.host() + "/one/" + std::to_string(rel.size());
        auto r = run({kCli, "restore", "E:", data + "/" + rel, target});
        ASSERT_EQ(r.exit_code, 0) << rel << r.err;
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(test::read_host(target), "content of " + rel);
        EXPECT_EQ(original[rel].substr(7, 10), std::to_string(st.st_mtime)) << rel;
        EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(0666 & ~plat::fs::creation_mask()));
    }

    // The whole folder over its changed original: as it was, modes included.
    for (const std::string& n : test::odd_names()) test::put_file(data + "/" + n, "changed");
    auto r = run({kCli, "restore", "E:", data, data, "--overwrite"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::described(data), original);
}
#endif

TEST_F(Cli, UsageAndRefusals) {
    EXPECT_EQ(run({kCli}).exit_code, 2);
    EXPECT_EQ(run({kCli, "--help"}).exit_code, 0);
    EXPECT_EQ(run({kCli, "nonsense"}).exit_code, 2);
    auto h = run({kCli, "restore", "--help"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.out.find("restore ROOT [--at TIME] PATH TARGET"), std::string::npos);
    EXPECT_EQ(run({kCli, "versions", "not-a-drive"}).exit_code, 2);
    EXPECT_EQ(run({kCli, "versions", "Q:"}).exit_code, 1);  // no device there
    auto st = run({kCli, "status"});
    EXPECT_EQ(st.exit_code, 0);
    EXPECT_NE(st.out.find("沛洛备份"), std::string::npos);
}

TEST_F(Cli, PasswordsComeAsDigestsFromStandardInput) {
    auto made = run({kCli, "create-device", "E:", "--password"}, "secret\nsecret\n");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err.find("secret"), std::string::npos);  // never echoed or logged
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "wrong\n").exit_code, 1);
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "secret\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "passwd", "E:"}, "secret\n\n\n").out, "password removed\n");
}

// Neither a password nor its digest, in any form, reaches the engine's log
// (written to the state folder when the engine has no terminal) or any other
// file of the host's state.
TEST_F(Cli, NoPasswordOrDigestInTheEngineLog) {
    const std::string pw = "Geheim-密码-42";
    ASSERT_EQ(run({kCli, "create-device", "E:", "--password"}, pw + "\n" + pw + "\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "wrong guess\n").exit_code, 1);
    EXPECT_EQ(run({kCli, "unlock", "E:", "--remember"}, pw + "\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "passwd", "E:"}, pw + "\nnew-" + pw + "\nnew-" + pw + "\n").exit_code, 0);
    watcher.reset();  // the engine ends with its last client and closes its log
    for (int i = 0; i < 100 && fs::exists(home.host() + "/.pellomar/engine.log") == false; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The log, and every other file of the host's state (wkey and rkey kept
    // by --remember and the device's creation among them).
    std::string log;
    bool logged = false;
    for (const auto& e : fs::recursive_directory_iterator(home.host())) {
        if (!e.is_regular_file()) continue;
        logged |= e.path().filename().string().starts_with("engine.log");
        log += test::read_host(e.path().string());
    }
    ASSERT_TRUE(logged) << "the engine wrote no log";
    for (const std::string& secret : {pw, "new-" + pw, std::string("wrong guess")}) {
        uint8_t d[16];
        md5(secret.data(), secret.size(), d);
        char letters[33], hex[33], upper[33];
        letters_encode(d, 16, letters, sizeof letters);
        for (int i = 0; i < 16; ++i) {
            std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
            std::snprintf(upper + 2 * i, 3, "%02X", d[i]);
        }
        for (const std::string& form : {secret, std::string(reinterpret_cast<char*>(d), 16),
                                        std::string(letters), std::string(hex), std::string(upper)})
            EXPECT_EQ(log.find(form), std::string::npos)
                << "the host's state holds a form of \"" << secret << "\"";
    }
}

// Wrong command lines are refused before the engine is asked anything: exit
// 2, the reason and the usage on standard error, nothing on standard output.
TEST_F(Cli, BadCommandLinesAreRefusedWithTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{}, "usage: pellomar-cli COMMAND"},
        {{"nonsense"}, "unknown command nonsense"},
        {{"create-device", "E:\\", "--pasword"}, "--pasword"},
        {{"versions", "E:", "extra"}, "extra"},
        {{"status", "--json", "x"}, "x"},
        {{"status", "--version"}, "--version"},
        {{"backup-now", "--wait", "now"}, "now"},
        {{"restore"}, "ROOT is required"},
        {{"restore", "E:", "/a"}, "TARGET is required"},
        {{"delete-version", "E:"}, "TIME is required"},
        {{"versions", "not-a-drive"}, "not a drive"},
        {{"restore", "E:", "-x.txt", "/tmp/y", "/tmp/z"}, "-x.txt"},  // without --, an option
        {{"ls", "E:", "--at"}, "--at"},
        {{"ls", "E:", "--at", "1", "--at", "2"}, "--at"},
        {{"ls", "E:", "--at", "99999999999999999999999", "/"}, "out of range"},
        {{"ls", "E:", "--at", "2147483648"}, "out of range"},
        {{"versions", "E:", "--day", "1969-12-31"}, "out of range"},
        {{"versions", "E:", "--day", "2038-01-20"}, "out of range"},
        {{"ls", "E:", "--at", "2024-13-01"}, "no month 13"},
        {{"ls", "E:", "--at", "2024-00-10"}, "no month 0"},
        {{"ls", "E:", "--at", "2024-01-32"}, "no day 32"},
        {{"ls", "E:", "--at", "2023-02-29"}, "no day 29"},
        {{"restore", "E:", "--at", "2024-01-01 24:00", "/a", "/b"}, "time of day"},
        {{"restore", "E:", "--at", "2024-01-01 12:60", "/a", "/b"}, "time of day"},
        {{"delete-version", "E:", "2024-01-01 12"}, "not a time"},
        {{"delete-version", "E:", "12abc"}, "not a time"},
        {{"delete-version", "E:", "-1"}, "not a time"},
        {{"delete-version", "E:", "2024-01-01 12:00:00 junk"}, "not a time"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(r.exit_code, 2) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: pellomar-cli"), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
    auto v = run({kCli, "--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, "pellomar-cli " + std::to_string(version_major()) + "." +
                         std::to_string(version_minor()) + " (type " +
                         std::to_string(version_type()) + ")\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"help"}, {"ls", "-h"}, {"ls", "--help", "E:"}}) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        auto h = run(argv);
        EXPECT_EQ(h.exit_code, 0) << testing::PrintToString(args);
        EXPECT_NE(h.out.find("usage: pellomar-cli"), std::string::npos) << h.out;
        EXPECT_EQ(h.err, "");
    }
}

// Times at the ends of what the protocol carries are taken.
TEST_F(Cli, TimesWithinTheRangeAreTaken) {
    ASSERT_EQ(run({kCli, "create-device", "E:"}).exit_code, 0);
    for (const char* day : {"0", "2024-02-29", "2147483647"}) {
        auto r = run({kCli, "versions", "E:", "--day", day});
        EXPECT_EQ(r.exit_code, 0) << day << ": " << r.err;
    }
    // Taken, and then answered by the engine: no version is that old.
    for (const char* when : {"2147483647", "2024-02-29 23:59:59", "1970-01-02 00:00"}) {
        auto r = run({kCli, "delete-version", "E:", when});
        EXPECT_EQ(r.exit_code, 1) << when;
        EXPECT_EQ(r.err, "no version made at that time\n") << when;
    }
    for (const char* when : {"0", "2024-02-29 12:00", "1000000000"}) {  // 0 is not "the newest"
        auto r = run({kCli, "ls", "E:", "--at", when});
        EXPECT_EQ(r.exit_code, 1) << when;
        EXPECT_EQ(r.err, "no version there\n") << when;
    }
}

TEST_F(Cli, RestoreRefusesAnExistingTargetUnlessOverwriting) {
    test::put_file(data + "/a.txt", "version one");
    back_up();
    const std::string refused = "target exists; choose another path or pass --overwrite\n";
    std::string file = work.host() + "/file", folder = work.host() + "/folder",
                link = work.host() + "/link";
    test::put_file(file, "mine");
    fs::create_directories(folder + "/inside");
    fs::create_symlink(work.host() + "/nowhere", link);  // dangling: only lstat sees it
    for (const std::string& target : {file, folder, link}) {
        auto r = run({kCli, "restore", "E:", data + "/a.txt", target});
        EXPECT_EQ(r.exit_code, 1) << target;
        EXPECT_EQ(r.err, refused) << target;
    }
    EXPECT_EQ(test::read_host(file), "mine");
    EXPECT_TRUE(fs::exists(folder + "/inside"));
    EXPECT_TRUE(fs::is_symlink(link));

    auto over = run({kCli, "restore", "E:", data + "/a.txt", file, "--overwrite"});
    EXPECT_EQ(over.err.find("target exists"), std::string::npos) << over.err;
    EXPECT_EQ(over.exit_code, 0) << over.err;
    EXPECT_EQ(test::read_host(file), "version one");

    // After --, a target beginning with "-" is a path (relative to where the
    // command runs).
    auto dashed = run({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" restore E: -- \"$3\" -copy.txt",
                       "sh", work.host(), kCli, data + "/a.txt"});
    EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
    EXPECT_EQ(test::read_host(work.host() + "/-copy.txt"), "version one");
}

// Every --json output is one JSON document in UTF-8, with the fields scripts
// read; Chinese names and names that are no text at all among them.
TEST_F(Cli, JsonOutputsAreOneDocumentEach) {
    test::put_file(data + "/a.txt", "version one");
    test::put_file(data + "/笔记.txt", "notes!");
    test::put_file(data + "/bad-\xff.txt", "x");
    test::put_file(data + "/docs/b.txt", "b");
    back_up();
    std::map<std::string, json::Ref> docs;
    for (const auto& args : std::vector<std::vector<std::string>>{{"status"},
                                                                  {"devices"},
                                                                  {"versions", "E:"},
                                                                  {"ls", "E:", data},
                                                                  {"ls", "E:", data + "/笔记.txt"},
                                                                  {"subscriptions"}}) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("--json");
        auto r = run(argv);
        std::string key =
            args.size() > 2 ? args[0] + " " + fs::path(args[2]).filename().string() : args[0];
        EXPECT_EQ(r.exit_code, 0) << key << ": " << r.err;
        EXPECT_TRUE(one_json_document(r.out)) << key << ": " << r.out;
        docs[key] = parsed(r.out);
    }
    const json::Value* status = docs["status"].get();
    EXPECT_NE(text_of(status, "summary").find("沛洛备份"), std::string::npos);
    EXPECT_EQ(json::kind_of(json::object_get(status, "code").get()), json::Kind::int32);

    ASSERT_EQ(json::array_length(docs["devices"].get()), 1u);
    const json::Value* device = json::array_at(docs["devices"].get(), 0);
    EXPECT_EQ(text_of(device, "path"), "E:\\");
    EXPECT_EQ(json::kind_of(json::object_get(device, "has_password").get()), json::Kind::boolean);
    EXPECT_GT(json::as_int64(json::object_get(device, "size").get()), 0);

    ASSERT_GE(json::array_length(docs["versions"].get()), 1u);
    const json::Value* version = json::array_at(docs["versions"].get(), 0);
    EXPECT_EQ(text_of(version, "date").size(), 19u);
    EXPECT_EQ(text_of(version, "commit").size(), 48u);
    EXPECT_GT(json::as_int64(json::object_get(version, "time").get()), 0);

    std::map<std::string, const json::Value*> entries;
    const json::Value* listing = docs["ls " + fs::path(data).filename().string()].get();
    for (size_t i = 0; i < json::array_length(listing); ++i)
        entries[text_of(json::array_at(listing, i), "name")] = json::array_at(listing, i);
    ASSERT_TRUE(entries.count("笔记.txt")) << json::write(listing);
    EXPECT_EQ(text_of(entries["笔记.txt"], "type"), "file");
    EXPECT_EQ(json::as_int64(json::object_get(entries["笔记.txt"], "size").get()), 6);
    ASSERT_TRUE(entries.count("docs"));
    EXPECT_EQ(text_of(entries["docs"], "type"), "folder");
    EXPECT_TRUE(entries.count("bad-\xef\xbf\xbd.txt"))
        << json::write(listing);  // U+FFFD for the stray byte

    const json::Value* one = docs["ls 笔记.txt"].get();
    ASSERT_EQ(json::array_length(one), 1u);
    EXPECT_EQ(text_of(json::array_at(one, 0), "name"), "笔记.txt");
    EXPECT_EQ(text_of(json::array_at(one, 0), "type"), "file");

    ASSERT_EQ(json::array_length(docs["subscriptions"].get()), 1u);
    const json::Value* sub = json::array_at(docs["subscriptions"].get(), 0);
    EXPECT_NE(text_of(sub, "local_path").find(fs::path(data).filename().string()),
              std::string::npos);
    EXPECT_TRUE(json::as_bool(json::object_get(sub, "is_dir").get()));
}

// Without a terminal, watch writes a plain line when the state changes.
TEST_F(Cli, WatchWritesPlainLinesWithoutATerminal) {
    test::Peer watch({kCli, "watch"});
    std::string first = watch.line();
    EXPECT_NE(first.find("沛洛备份"), std::string::npos) << first;
    ASSERT_EQ(run({kCli, "create-device", "E:"}).exit_code, 0);
    std::vector<std::string> lines{first};
    for (std::string l; lines.size() < 20 && !(l = watch.line(3000)).empty();) lines.push_back(l);
    EXPECT_GE(lines.size(), 2u) << "no line for the new device";
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_of("\r\033"), std::string::npos) << lines[i];
        if (i > 0) EXPECT_NE(lines[i], lines[i - 1]) << "a line without a change";
    }
    watch.kill_hard();
}

// A client whose engine is gone says so and ends with 3.
TEST_F(Cli, NoAnswerFromAnEngineThatEndedExitsWithThree) {
    std::vector<uint32_t> engines;
    for (int i = 0; i < 100 && (engines = engine_pids()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(engines.empty()) << "the watcher started no engine";
    test::Background watch({kCli, "watch"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // it has asked once
    for (uint32_t pid : engines) test::kill_process(pid);
    EXPECT_EQ(watch.wait(20000), 3);
    EXPECT_NE(watch.err().find("no answer from the engine (it may have ended)"), std::string::npos)
        << watch.err();
}

}  // namespace
}  // namespace pm
