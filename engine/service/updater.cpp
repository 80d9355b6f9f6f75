#include "engine/service/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/base/error.h"
#include "engine/base/notice.h"
#include "engine/base/thread.h"
#include "engine/base/version.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "engine/host/host_state.h"
#include "engine/json/json.h"
#include "engine/service/installer_signature.h"
#include "engine/service/update_answer.h"
#include "engine/service/update_session.h"
#include "engine/service/update_settings.h"
#include "platform/drives.h"
#include "platform/message_box.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace pm {
namespace {

constexpr int64_t kInterval = 3600;  // seconds; a day is 24 of them
constexpr const char* kStateFile = "update.dat";
constexpr const char16_t* kTitle = u"沛洛备份";
constexpr const char16_t* kRestartText = u"新版本将在重启后生效";
constexpr const char16_t* kInstalledNotice = u"“沛洛备份”新版本已成功安装， 将在下次重启后生效。";
// An installer is a package of the system: far below this. A larger
// download is a fault of the service and must not fill the disk.
constexpr uint64_t kMaxInstaller = uint64_t{512} << 20;

// Set by a client's request (and by the schedule), taken by the thread just
// before it runs a check.
std::atomic<int> g_check_now{0};
plat::Mutex g_wake_lock;
plat::CondVar g_wake;

// Updater thread only: an installer has installed a new version.
bool g_installed = false;

struct Schedule {
    int64_t last_time;
    int64_t last_time_end;
};

int64_t now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// A check is due outside [last_time, last_time_end): also when the clock
// was set back before the last check.
bool due(const Schedule& s) {
    int64_t t = now();
    return t < s.last_time || t >= s.last_time_end;
}

Schedule read_schedule() {
    int64_t t = now();
    Schedule fresh{t - 1000, t - 1};  // due at once
    std::string text;
    bool found = false;
    if (read_host_file(kStateFile, text, &found) != 0 || !found) return fresh;
    int err = 0;
    json::Ref v = json::parse(text, &err);
    if (err != json::kSuccess || json::kind_of(v.get()) != json::Kind::object) return fresh;
    json::Ref a = json::object_get(v.get(), "last_time"),
              b = json::object_get(v.get(), "last_time_end");
    if (!a || !b) return fresh;
    return {json::as_int64(a.get()), json::as_int64(b.get())};
}

void write_schedule(const Schedule& s) {
    json::Ref o = json::object();
    json::object_add(o.get(), "last_time", json::int64(s.last_time));
    json::object_add(o.get(), "last_time_end", json::int64(s.last_time_end));
    std::string text = json::write(o.get());
    write_host_file(kStateFile, text.data(), text.size());
}

// Waits at most ms for a check request or the engine's end.
void wait_for_request(uint32_t ms) {
    plat::MutexLock g(g_wake_lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_check_now.load() && g_running.load() && g_wake.wait_until(g, deadline)) {
    }
}

void put_word(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Command 1 (version check), 1, major, minor, the words 3 to 7, the host id.
std::array<uint8_t, 52> version_request() {
    std::array<uint8_t, 52> p{};
    const uint32_t words[] = {1, 1, version_major(), version_minor(), 3, 4, 5, 6, 7};
    for (size_t i = 0; i < std::size(words); ++i) put_word(p.data() + 4 * i, words[i]);
    if (get_host_id(p.data() + 36) != 0) std::memset(p.data() + 36, 0, 16);
    return p;
}

// The installer: downloaded into a fresh file only we can write, checked
// against the digest and the maker's signature, run, deleted. 1 when it
// installed a new version, 0 when it changed nothing, -1 on any failure.
int download_and_install(HttpHandle& http, const UpdateAnswer& a,
                         const std::string& installer_key) {
    std::u16string path;
    if (temp_file_name(path, u"pellomar_autoupdate_", u".exe") != 0) return error("tmpname");
    int fd = sh_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        error("%S: %s", path, errno_text(errno));
        return error("tmpname");
    }
    int r = http.download(a.url, fd, plat::narrow(path), kMaxInstaller);
    if (::close(fd) != 0 && r == 0) r = error("%S: %s", path, errno_text(errno));
    if (r != 0) {
        sh_unlink(path);
        return error("download");
    }

    uint8_t md5[16];
    bool digest_ok = file_md5(path, md5) == 0;
    if (digest_ok && std::memcmp(md5, a.digest, 16) != 0) {
        error("MD5 not match");
        digest_ok = false;
    }
    if (!digest_ok || verify_installer(path, installer_key) != 0) {
        sh_unlink(path);
        return error("installer from %s deleted, not started", a.url);
    }

    info("installer from %s: digest and signature verified, starting it", a.url);
    auto host = plat::native_to_host(path);
    uint32_t pid = 0;
    if (host) {
        // Its output joins ours: the log says what an installer did.
        plat::StdStreams streams{.out_fd = STDERR_FILENO, .err_fd = STDERR_FILENO};
        pid = plat::start_process(*host, {*host, "-background"}, streams);
    }
    if (pid == 0) {
        int saved = errno;
        sh_unlink(path);
        return error("CreateProcess: %s", errno_text(saved));
    }
    int code = -1;
    bool waited = plat::wait_child(pid, &code);
    sh_unlink(path);
    if (!waited) return error("Failed to get exit code");
    // 1: a new version is installed; 0: nothing changed; anything else is a
    // failed installation, which must not claim a new version.
    if (code == 1) {
        g_installed = true;
        info("new version installed");
        notice_push(kInstalledNotice);
        return 1;
    }
    if (code == 0) {
        info("the installer changed nothing");
        return 0;
    }
    return error("the installer failed with exit code %d", code);
}

// The answer's command carried out. The result of the check.
int process_answer(UpdateSession& session, const UpdateSettings& settings, const std::string& text,
                   Schedule& s) {
    UpdateAnswer a = read_update_answer(text);
    switch (a.kind) {
        case UpdateAnswer::Kind::updated:
            s.last_time = now();
            s.last_time_end = s.last_time + 24 * kInterval;
            info("version updated");
            return 0;
        case UpdateAnswer::Kind::need_update: {
            if (a.seen != (kSeenDigest | kSeenUrl | kSeenEnd))
                return error("invalid arg: %x", a.seen);
            int r = download_and_install(session.http(), a, settings.installer_key);
            s.last_time = now();
            s.last_time_end = s.last_time + (r >= 0 ? 24 : 1) * kInterval;
            return r;
        }
        case UpdateAnswer::Kind::message_box:
            if (!a.has_title || !a.has_message) return error("invalid message box");
            plat::show_message_box(plat::widen(a.title), plat::widen(a.message),
                                   plat::MessageIcon::info);
            return 0;
        case UpdateAnswer::Kind::unknown:
            break;
    }
    std::string shown;
    for (char c : a.command.substr(0, 200)) shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return error("unknown cmd: %s", shown);
}

// One check. A failure leaves the next one an interval away.
int version_check(Schedule& s) {
    s.last_time = now();
    s.last_time_end = s.last_time + kInterval;
    int result = -1;
    if (g_installed) {
        // The new version waits for a restart; asking again would only
        // offer it once more.
        plat::show_message_box(kTitle, kRestartText, plat::MessageIcon::info);
        result = 0;
    } else if (UpdateSettings settings; load_update_settings(settings) == 0) {
        if (auto session = UpdateSession::open(settings)) {
            auto request = version_request();
            std::string answer;
            int r = session->exchange(request, answer);
            if (r == -1)
                error("prepare cmd");
            else if (r != 0)
                error("recv_buffer");
            else
                result = process_answer(*session, settings, answer, s);
        }
    }
    write_schedule(s);
    return result;
}

}  // namespace

void updater_request_check() {
    {
        plat::MutexLock g(g_wake_lock);
        g_check_now = 1;
    }
    g_wake.notify_all();
}

void updater_main(void*) {
    thread_started();
    Schedule s = read_schedule();
    while (g_running.load()) {
        if (!g_check_now.load()) {
            while (g_running.load() && !g_check_now.load() && !due(s)) wait_for_request(3000);
            if (!g_running.load()) break;
            // Due by the schedule: a moment's grace, so a fresh engine serves
            // its clients before it goes out.
            if (!g_check_now.load()) wait_for_request(3000);
        }
        // Taken before the check: a request that comes while it runs is
        // served by the next one.
        g_check_now = 0;
        if (!g_running.load()) break;
        version_check(s);
    }
}

}  // namespace pm
