#include "desktop/engine_link.h"

#include <memory>

#include "engine/base/error.h"
#include "engine/base/leakcheck.h"
#include "engine/ipc/client.h"
#include "platform/drives.h"
#include "platform/unicode.h"
#include "toolkit/program_path.h"
#include "toolkit/reg.h"

namespace {

constexpr char16_t kEngineName[] = u"PellomarEngine";

std::unique_ptr<pm::EngineClient> g_client;
t_requestRunner g_runner;

// The installation's folder, as the registry names it; nothing without one.
std::optional<t_str> setupDir() {
    t_errorChain ignored;  // no installation is no failure: the engine lies beside us then
    t_reg key(regRoot::localMachine);
    t_str dir;
    if (failed(key.open(ignored, u"Software\\Pellomar\\Divavizozi", false)) ||
        failed(key.readString(ignored, dir, u"SetupDir")) || dir.empty())
        return std::nullopt;
    return dir;
}

}  // namespace

std::optional<std::string> engineProgram() {
    if (auto dir = setupDir()) {
        // The installation writes a drive path ("C:\opt\pellomar"); a host
        // path is taken as it is.
        if ((*dir)[0] == u'/') return plat::narrow(*dir) + "/" + plat::narrow(kEngineName);
        dir->appendPathPart(kEngineName);
        if (auto host = plat::native_to_host(*dir)) return host;
        pm::error("SetupDir names no place: %S", *dir);
    }
    t_errorChain ignored;
    t_str beside;
    if (failed(programRelativePath(ignored, beside, kEngineName))) return std::nullopt;
    return plat::native_to_host(beside);
}

int startEngineLink() {
    if (pm::leakcheck_init() != 0) return pm::error("leakcheck_init()");
    auto program = engineProgram();
    if (!program || pm::start_engine(*program) != 0) return pm::error("引擎启动失败");
    if (g_client) return 0;
    g_client = pm::EngineClient::connect();
    if (!g_client) return -1;  // connect said why
    // The engine serves by now and watches this process, so it stays: a
    // request that finds no live engine has lost it for good and fails at
    // once instead of waiting for one.
    g_client->set_ready_wait(0);
    return 0;
}

pm::json::Ref engineRequest(const pm::json::Value* request, bool reply) {
    if (!g_client) return pm::error_null("no engine started"), pm::json::Ref();
    pm::json::Ref answer;
    auto exchange = [&] { answer = g_client->request(request, reply); };
    if (g_runner)
        g_runner(exchange);
    else
        exchange();
    return answer;
}

void setRequestRunner(t_requestRunner runner) {
    g_runner = std::move(runner);
}
