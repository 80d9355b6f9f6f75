// The updater of the real engine against an update service of our own on
// loopback (tests/update_service.cpp), pointed at it through the world's
// machine registry. The service checks every request it deciphers and
// answers as each test plans; what the engine did shows in the service's
// log, in "update.dat", in the engine's log and in the status replies.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/base/digest.h"
#include "engine/base/version.h"
#include "engine/host/host_state.h"
#include "engine/ipc/client.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/service/update_settings.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/signing.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::Background;

const std::string kEngine = pm::test::program(PELLOMAR_ENGINE);
const std::string kService = PELLOMAR_UPDATE_SERVICE;
// Long enough for a loaded machine; the events come much sooner.
constexpr int kPatience = 60000;
// A marker of our own: the defaults must not be what the test passes on.
constexpr std::string_view kMarkerText =
    "test-marker:0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP";
static_assert(kMarkerText.size() == 64);
const std::string kMarker(kMarkerText);
const std::string kInstalledNotice = "“沛洛备份”新版本已成功安装， 将在下次重启后生效。";

std::string hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += digits[b >> 4], out += digits[b & 15];
    }
    return out;
}

std::string md5_hex(const std::string& bytes) {
    uint8_t d[16];
    md5(bytes.data(), bytes.size(), d);
    return hex(d, 16);
}

std::string utf16_value(const std::string& text) {
    std::string b;
    for (char16_t c : plat::widen(text))
        b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
    return b + std::string(2, '\0');
}

struct Schedule {
    int64_t last_time = 0, last_time_end = 0;
};

class Updater : public testing::Test {
  protected:
    void SetUp() override {
        // One engine per process, as in the service tests (ctest runs each
        // test in a process of its own).
        static int tests_in_this_process = 0;
        if (++tests_in_this_process > 1)
            GTEST_SKIP() << "run each Updater test in a process of its own (ctest does)";
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        files = work.host() + "/files";
        tmp = work.host() + "/tmp";
        for (const std::string& d : {stick, data, files, tmp}) fs::create_directories(d);
        test::enter_world("upd-" + std::to_string(getpid()), home.host(), stick);
        // Downloaded installers land here, where the test can see them.
        pm::test::set_env("TMPDIR", tmp);

        uint8_t id[16];
        ASSERT_EQ(get_host_id(id), 0);
        char version[32];
        std::snprintf(version, sizeof version, "%u.%u", version_major(), version_minor());
        service = std::make_unique<test::Peer>(
            std::vector<std::string>{kService, "--files", files, "--marker", kMarker, "--host",
                                     hex(id, 16), "--version", version});
        std::string port = service->line(kPatience), key = service->line(kPatience);
        ASSERT_TRUE(port.starts_with("port ")) << port;
        ASSERT_TRUE(key.starts_with("key ")) << key;
        ASSERT_EQ(key.size(), 4 + 320u) << "a 1024-bit key with exponent 3 is 160 bytes of DER";
        base_url = "http://127.0.0.1:" + port.substr(5);

        signing_key = test::make_rsa_key();
        int err = 0;
        auto reg = plat::registry::open_key(plat::registry::local_machine, kSettingsKey, true, err);
        ASSERT_TRUE(reg) << err;
        ASSERT_EQ(reg->write(u"UpdateService", plat::registry::reg_sz,
                             utf16_value(base_url + "/Online/")),
                  0);
        ASSERT_EQ(
            reg->write(u"UpdateServiceKey", plat::registry::reg_sz, utf16_value(key.substr(4))), 0);
        ASSERT_EQ(reg->write(u"UpdateMarker", plat::registry::reg_sz, utf16_value(kMarker)), 0);
        ASSERT_EQ(reg->write(u"InstallerKey", plat::registry::reg_sz,
                             utf16_value(test::public_pem(signing_key.get()))),
                  0);
    }

    void TearDown() override {
        cli.reset();
        engine.reset();
        client_proc.reset();
        service.reset();
        pm::test::unset_env("PELLOMAR_DRIVES");
        pm::test::unset_env("TMPDIR");
    }

    // The real engine, watching a stand-in client.
    void start_engine() {
        ASSERT_FALSE(fs::exists(state_file())) << "a fresh host has no update.dat";
        client_proc = std::make_unique<Background>(test::idle_program());
        engine = std::make_unique<Background>(
            std::vector<std::string>{kEngine, "-ui_pid", std::to_string(client_proc->pid())});
        for (int i = 0; i < 100 && !cli; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            testing::internal::CaptureStderr();
            cli = EngineClient::connect();
            testing::internal::GetCapturedStderr();
        }
        ASSERT_TRUE(cli);
    }

    json::Ref ask(int cmdid, std::initializer_list<std::pair<const char*, json::Ref>> keys = {}) {
        json::Ref req = json::object();
        json::object_add(req.get(), "cmdid", json::integer(cmdid));
        for (auto& [k, v] : keys) json::object_add(req.get(), k, v);
        return cli->request(req.get());
    }
    static int code_of(const json::Ref& r) {
        int32_t c = -99;
        json_get_int(r.get(), "code", &c);
        return c;
    }
    // The client's "检查更新": no reply.
    void check_now() {
        json::Ref req = json::object();
        json::object_add(req.get(), "cmdid", json::integer(CMD_CHECK_UPDATE));
        ASSERT_TRUE(cli->request(req.get(), false));
    }

    // What the service answers to the next check.
    void plan_answer(const std::string& text) {
        service->send("answer " + hex(text.data(), text.size()));
    }
    void plan(const std::string& line) { service->send(line); }
    // The service's next line.
    std::string next_event() { return service->line(kPatience); }

    std::string state_file() const { return home.host() + "/.pellomar/update.dat"; }
    std::string log() const { return test::read_host(home.host() + "/.pellomar/engine.log"); }
    std::string log_tail() const {
        std::string l = log();
        return "\nengine log:\n" + l.substr(l.size() > 4000 ? l.size() - 4000 : 0);
    }
    bool wait_for_log(const std::string& text, size_t count = 1) {
        for (int i = 0; i < kPatience / 50; ++i) {
            std::string l = log();
            size_t found = 0;
            for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
                ++found;
            if (found >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // "update.dat" is replaced whole at the end of every check: a new file
    // (another inode, as the safe write renames a new file in) is a check
    // finished.
    std::pair<ino_t, int64_t> stamp() const {
        struct stat st;
        if (::stat(state_file().c_str(), &st) != 0) return {0, 0};
        return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    std::optional<Schedule> schedule_after(std::pair<ino_t, int64_t> before) {
        for (int i = 0; i < kPatience / 20; ++i) {
            if (stamp() != before && stamp().first != 0) {
                json::Ref v = json::parse(test::read_host(state_file()));
                Schedule s;
                if (json_get_int64(v.get(), "last_time", &s.last_time) == 0 &&
                    json_get_int64(v.get(), "last_time_end", &s.last_time_end) == 0)
                    return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    // Runs a check (the command, or whatever starts it) and gives the
    // schedule it leaves.
    template <typename Start>
    Schedule check(Start start) {
        auto before = stamp();
        int64_t from = std::time(nullptr);
        start();
        auto s = schedule_after(before);
        EXPECT_TRUE(s) << "no check finished" << log_tail();
        if (!s) return {};
        EXPECT_GE(s->last_time, from);
        EXPECT_LE(s->last_time, std::time(nullptr));
        return *s;
    }

    // An installer: a shell script that notes how it was started in
    // work/ran, and exits with `code`.
    std::string installer_script(int code) const {
        return "#!/bin/sh\necho \"$*\" >> '" + work.host() + "/ran'\nexit " + std::to_string(code) +
               "\n";
    }
    std::string offer(const std::string& name, const std::string& bytes,
                      const std::string& digest) {
        test::write_host(files + "/" + name, bytes);
        return "VERSION_NEED_UPDATE\nUPDATE_TO:\n" + digest + "\nUPDATE_URL:\n" + base_url +
               "/files/" + name + "\nPELLOMAR_CLIENT_COMM_END\n";
    }
    // The downloads the engine left in the temporary folder.
    std::string temp_files() const {
        std::string out;
        for (const auto& e : fs::directory_iterator(tmp))
            if (e.path().filename().string().starts_with("pellomar_autoupdate_"))
                out += e.path().filename().string() + " ";
        return out;
    }
    std::string notice() {
        json::Ref m = json::object_get(ask(CMD_STATUS).get(), "bubble_message");
        return m && json::as_wstring(m.get()) ? plat::narrow(*json::as_wstring(m.get())) : "";
    }

    test::TempDir work, home;
    std::string stick, data, files, tmp, base_url;
    test::Pkey signing_key;
    std::unique_ptr<test::Peer> service;
    std::unique_ptr<Background> client_proc, engine;
    std::unique_ptr<EngineClient> cli;
};

// A fresh host checks soon after start; the answers then set the schedule:
// a day after "VERSION_UPDATED", an hour after a failed exchange or an error
// text of the service. The command starts a check in the waiting period.
TEST_F(Updater, TheScheduleAfterEachOutcome) {
    plan_answer("VERSION_UPDATED\n");
    Schedule first = check([&] { start_engine(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_EQ(first.last_time_end - first.last_time, 86400);
    EXPECT_NE(log().find("info: version updated"), std::string::npos) << log_tail();

    // Waiting for a day now: each command starts a check.
    struct Case {
        std::string plan;
        std::string logged;
    } cases[] = {
        {"status 500", "error: curl error: 22"},
        {"raw X服务暂停，请稍后再试", "error: X服务暂停，请稍后再试"},
        {"raw not-letter-hex!", "error: decode error"},
    };
    for (const Case& c : cases) {
        plan(c.plan);
        Schedule s = check([&] { check_now(); });
        EXPECT_EQ(next_event(), "check ok") << c.plan;
        EXPECT_EQ(s.last_time_end - s.last_time, 3600) << c.plan;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.plan << log_tail();
        EXPECT_NE(log().find("error: recv_buffer"), std::string::npos) << log_tail();
    }

    plan_answer("VERSION_UPDATED\r\n");
    Schedule again = check([&] { check_now(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_EQ(again.last_time_end - again.last_time, 86400);
}

// Answers that install nothing: a message box, an update offer without its
// end marker, an unknown command.
TEST_F(Updater, AnswersThatInstallNothing) {
    plan_answer(
        "MESSAGE_BOX\nTITLE:\n维护通知\nMESSAGE:\n服务器将于今晚维护。\n请稍后再试。\nEND\n");
    Schedule box = check([&] { start_engine(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_NE(log().find("message: 维护通知: 服务器将于今晚维护。\n请稍后再试。\n"),
              std::string::npos)
        << log_tail();
    EXPECT_EQ(box.last_time_end - box.last_time, 3600);

    // The digest and the address, but no end marker: nothing is fetched.
    const std::string bytes = test::signed_installer(installer_script(1), signing_key.get());
    std::string offered = offer("unended.run", bytes, md5_hex(bytes));
    plan_answer(offered.substr(0, offered.find("PELLOMAR_CLIENT_COMM_END")));
    Schedule unended = check([&] { check_now(); });
    EXPECT_EQ(next_event(), "check ok") << "the installer was fetched";
    EXPECT_NE(log().find("error: invalid arg: 3"), std::string::npos) << log_tail();
    EXPECT_EQ(unended.last_time_end - unended.last_time, 3600);

    plan_answer("VERSION_DOWNGRADE\n");
    Schedule unknown = check([&] { check_now(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_NE(log().find("error: unknown cmd: VERSION_DOWNGRADE"), std::string::npos) << log_tail();
    EXPECT_EQ(unknown.last_time_end - unknown.last_time, 3600);

    EXPECT_FALSE(fs::exists(work.host() + "/ran"));
    EXPECT_EQ(temp_files(), "");
}

// Nothing runs that does not verify: a digest that does not match, no
// signature, another key's signature, a signed file changed afterwards.
// Each is fetched, deleted and never started, and the reason is logged.
TEST_F(Updater, InstallersThatDoNotVerifyAreDeletedNeverRun) {
    plan_answer("VERSION_UPDATED\n");
    check([&] { start_engine(); });
    EXPECT_EQ(next_event(), "check ok");

    test::Pkey stranger = test::make_rsa_key();
    const std::string script = installer_script(1);
    std::string tampered = test::signed_installer(script, signing_key.get());
    tampered[12] = 'X';
    const std::string good = test::signed_installer(script, signing_key.get());
    struct Case {
        std::string name, bytes, digest, logged;
    } cases[] = {
        {"wrong-digest.run", good, md5_hex(good + "x"), "error: MD5 not match"},
        {"unsigned.run", script, md5_hex(script), "the installer is not signed"},
        {"stranger.run", test::signed_installer(script, stranger.get()), "",
         "the signature does not verify"},
        {"tampered.run", tampered, md5_hex(tampered), "the signature does not verify"},
    };
    cases[2].digest = md5_hex(cases[2].bytes);
    for (const Case& c : cases) {
        plan_answer(offer(c.name, c.bytes, c.digest));
        Schedule s = check([&] { check_now(); });
        EXPECT_EQ(next_event(), "check ok") << c.name;
        EXPECT_EQ(next_event(), "get " + c.name);
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.name << log_tail();
        EXPECT_NE(log().find("/files/" + c.name + " deleted, not started"), std::string::npos)
            << log_tail();
        EXPECT_EQ(s.last_time_end - s.last_time, 3600) << c.name;
        EXPECT_FALSE(fs::exists(work.host() + "/ran")) << c.name << " was started";
        EXPECT_EQ(temp_files(), "") << c.name << " was kept";
    }
}

// A signed installer that installs (exit code 1) runs once with
// "-background", the notice comes once, and later checks of this engine
// only show the restart box without asking the service.
TEST_F(Updater, AnInstalledVersionWaitsForTheRestart) {
    const std::string bytes = test::signed_installer(
        installer_script(1) + "# payload\n" + std::string(300000, 'p'), signing_key.get());
    plan_answer(offer("pellomar-1.13.run", bytes, md5_hex(bytes)));
    Schedule installed = check([&] { start_engine(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_EQ(next_event(), "get pellomar-1.13.run");
    EXPECT_EQ(test::read_host(work.host() + "/ran"), "-background\n") << log_tail();
    EXPECT_EQ(installed.last_time_end - installed.last_time, 86400);
    EXPECT_EQ(temp_files(), "");

    // The notice, once.
    int notices = 0;
    for (int i = 0; i < 5; ++i) notices += notice() == kInstalledNotice;
    EXPECT_EQ(notices, 1);

    // Later checks: the box, and nothing sent. A request would have reached
    // the service before the box was shown.
    for (int round = 1; round <= 2; ++round) {
        Schedule later = check([&] { check_now(); });
        ASSERT_TRUE(wait_for_log("message: 沛洛备份: 新版本将在重启后生效", round)) << log_tail();
        EXPECT_EQ(later.last_time_end - later.last_time, 3600);
    }
    EXPECT_EQ(service->line(200), "") << "the service was asked after the installation";
    EXPECT_EQ(test::read_host(work.host() + "/ran"), "-background\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(notice(), "");
}

// An installer that installs nothing (0) or fails (2) claims no new version:
// the next check asks the service again.
TEST_F(Updater, AnInstallerThatInstalledNothingClaimsNoNewVersion) {
    const std::string unchanged = test::signed_installer(installer_script(0), signing_key.get());
    plan_answer(offer("same.run", unchanged, md5_hex(unchanged)));
    Schedule same = check([&] { start_engine(); });
    EXPECT_EQ(next_event(), "check ok");
    EXPECT_EQ(next_event(), "get same.run");
    EXPECT_EQ(same.last_time_end - same.last_time, 86400);
    EXPECT_NE(log().find("info: the installer changed nothing"), std::string::npos) << log_tail();

    const std::string failing = test::signed_installer(installer_script(2), signing_key.get());
    plan_answer(offer("failing.run", failing, md5_hex(failing)));
    Schedule failed = check([&] { check_now(); });
    EXPECT_EQ(next_event(), "check ok") << "the engine counted an installation";
    EXPECT_EQ(next_event(), "get failing.run");
    EXPECT_NE(log().find("error: the installer failed with exit code 2"), std::string::npos)
        << log_tail();
    EXPECT_EQ(failed.last_time_end - failed.last_time, 3600);
    EXPECT_EQ(test::read_host(work.host() + "/ran"), "-background\n-background\n");
    EXPECT_EQ(log().find("新版本将在重启后生效"), std::string::npos);
    EXPECT_EQ(log().find(kInstalledNotice), std::string::npos);
}

// A service that never answers holds only the updater: the engine serves
// requests, backs up, and ends with its last client.
TEST_F(Updater, ASilentServiceStopsNothingElse) {
    plan("hold");
    start_engine();
    ASSERT_EQ(next_event(), "check ok");
    ASSERT_EQ(next_event(), "holding");

    EXPECT_EQ(code_of(ask(CMD_STATUS)), -1);
    test::put_file(data + "/docs/a.txt", "alpha");
    test::age(data);
    ASSERT_EQ(code_of(ask(CMD_SUBSCRIBE, {{"local_path", json::wstring(test::engine_path(data))}})),
              0);
    ASSERT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), 0);
    check_now();  // queued behind the silent check; answered by nobody
    ASSERT_EQ(code_of(ask(CMD_BACKUP_NOW)), 0);
    size_t versions = 0;
    for (int i = 0; i < kPatience / 100 && versions == 0; ++i) {
        json::Ref log = ask(CMD_LIST_COMMITS, {{"root", json::wstring(u"/E/")},
                                               {"timeBegin", json::integer(0)},
                                               {"timeEnd", json::integer(0)}});
        versions = json::array_length(json::object_get(log.get(), "commit").get());
        if (versions == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(versions, 1u) << "no backup while the service is silent";

    client_proc.reset();
    EXPECT_EQ(engine->wait(kPatience), 0) << "the engine did not end with its client" << log_tail();
}

}  // namespace
}  // namespace pm
