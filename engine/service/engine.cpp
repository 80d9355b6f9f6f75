#include "engine/service/engine.h"

#include <cstdlib>

#include "engine/backup/subscription.h"
#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/keyed_table.h"
#include "engine/base/leakcheck.h"
#include "engine/base/module.h"
#include "engine/base/path.h"
#include "engine/base/thread.h"
#include "engine/host/file_access.h"
#include "engine/host/host_state.h"
#include "engine/ipc/client.h"
#include "engine/ipc/ipc.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/service/console.h"
#include "engine/service/device_table.h"
#include "engine/service/device_watch.h"
#include "engine/service/update_http.h"
#include "engine/service/updater.h"
#include "engine/service/wait_ui.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/named_object.h"
#include "platform/unicode.h"

namespace pm {
namespace {

constexpr const char* kLoaderMutex = "PellomarLoaderMutex";

void seed_random() {
    std::srand(static_cast<unsigned>(plat::current_thread_id() + plat::tick_count()));
}

int basic_init() {
    seed_random();
    if (thread_support_init() != 0) return error("failed to init vars");
    if (ktable_deferred_init() != 0) return error("failed to init vars");
    // libcurl's global set-up must happen before any thread may use it.
    if (curl_init() != 0) return error("curl_init()");
    if (device_table_init() != 0) return error("failed to create device table");
    return 0;
}

ipc_port* g_port = nullptr;

int ipc_module_init() {
    if (ipc_init(1) != 0) return error("failed to create ipc server");
    g_port = ipc_bind(kEnginePort, 4096);
    if (!g_port) return error("failed to bind at port 0");
    if (ipc_register(g_port, kIpcRequest, 0, request_handler) != 0)
        return error("failed to register ipc handle");
    return 0;
}

int ipc_module_start() {
    return ipc_start(g_port) == 0 ? 0 : error("failed to start ipc routing");
}

const Module kBasic = {"Basic", basic_init, nullptr, nullptr};
const Module kBubble = {"Bubble", nullptr, nullptr, nullptr};  // the notice queue needs no set-up
const Module kIpc = {"IPC", ipc_module_init, ipc_module_start, nullptr};
const Module kWaitUi = {"wait_ui", wait_ui_init, nullptr, nullptr};

// Without a terminal nobody reads the error stream: it goes to "engine.log"
// in the state folder, kept below a megabyte (one older file beside it).
void log_without_terminal() {
    if (plat::error_stream_is_terminal()) return;
    std::u16string folder = host_state_folder();
    auto host = plat::native_to_host(folder);
    if (!host) return;
    sh_mkdirs(folder, 0700);
    plat::redirect_error_stream(*host + "/engine.log", 1 << 20);
}

int service_main(uint32_t ui_pid) {
    log_without_terminal();
    if (leakcheck_init() != 0) return error("leakcheck_init()");
    module_register(&kBasic);
    module_register(&kBubble);
    module_register(&kIpc);
    module_register(&kWaitUi);
    if (module_init_all() != 0 || module_start_all() != 0)
        return error("failed to initializing modules");
    thread_start(device_watch_main, nullptr);
    thread_start(request_worker_main, nullptr);
    thread_start(updater_main, nullptr);
    if (ui_pid != 0) wait_ui_add(ui_pid);
    wait_ui_wait();
    // No client is left and no hand-over is taken any more. Clients find no
    // engine from now on (a new start becomes the engine once this process
    // is gone); every request that reached the port is still answered.
    ipc_withdraw(g_port);
    request_drain(g_port);
    // A pass under way stops at its next file; the index keeps what it stored.
    g_running = 0;
    for (int i = 0; i < 1000 && g_pass_running.load(); ++i) plat::sleep_ms(10);
    // Subscriptions a command changed are written by the next backup pass;
    // a client that lives for one change only ("Pellomar -add") ends this
    // engine before that pass, and the change it was told was made would be
    // lost. No request is left to change them now.
    if (save_subscriptions() != 0) error("failed to write subscription");
    return 0;
}

// Hands the client over to the running engine. False when that engine is
// ending (or gone) and did not take it: this start must then become the
// engine itself.
bool handoff(uint32_t ui_pid) {
    auto client = EngineClient::connect();
    if (!client) return false;
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(CMD_WATCH_UI));
    json::object_add(req.get(), "pid", json::integer(static_cast<int32_t>(ui_pid)));
    json::object_add(req.get(), "ack", json::integer(1));
    // An ending engine has withdrawn its port: no need to wait for it.
    client->set_ready_wait(200);
    json::Ref reply = client->request(req.get(), true, 10000);
    int32_t code = -1;
    return reply && json_get_int(reply.get(), "code", &code) == 0 && code == 0;
}

uint32_t leading_digits(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        if (v > 0xFFFFFFFFu) return 0;  // no process has such an id
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

std::optional<uint32_t> parse_ui_pid(std::span<const std::u16string> args) {
    uint32_t pid = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != u"-ui_pid") continue;
        if (i + 1 == args.size()) {
            error("invalid command line");
            return std::nullopt;
        }
        pid = leading_digits(args[++i]);
    }
    return pid;
}

int engine_main(int argc, char** argv) {
    leakcheck_init();
    seed_random();
    // The clock needs no set-up here ("failed to init clock" cannot happen).
    if (thread_support_init() != 0) return error("failed to init vars");
    ktable_deferred_init();

    // The system hands us the arguments already split; they become UTF-16
    // like every other text of the engine.
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) args.push_back(plat::widen(argv[i]));

    if (args.size() >= 2 && args[1] == u"console") return console_main(std::span(args).subspan(1));

    auto ui_pid = parse_ui_pid(args);
    if (!ui_pid) return -1;

    // An engine that is ending refuses a hand-over; this start then waits
    // for it to go and becomes the engine (or hands over to whichever start
    // got there first).
    uint32_t start = plat::tick_count();
    for (;;) {
        bool existed = false;
        // Never closed once it is ours: the object lives exactly as long as
        // this process.
        static std::unique_ptr<plat::NamedMutex> single;
        single = plat::create_named_mutex(kLoaderMutex, false, &existed);
        if (!single) return error("Failed to CreateMutex: %s", errno_text(errno));
        if (!existed) return service_main(*ui_pid);
        if (handoff(*ui_pid)) return 0;
        single.reset();
        // An ending engine first answers what it took (a restore may take a
        // while); a client waits as long for us.
        if (tick_elapsed(plat::tick_count(), start, 120000))
            return error("the running engine took no hand-over and did not end");
        plat::sleep_ms(100);
    }
}

}  // namespace pm
