#include "engine/ipc/client.h"

#include <cstring>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/random.h"
#include "engine/ipc/ipc.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace pm {

std::unique_ptr<EngineClient> EngineClient::connect() {
    if (ipc_init(0) != 0) return error_null("failed to init ipc client");
    auto c = std::unique_ptr<EngineClient>(new EngineClient);
    c->port_ = ipc_bind(0, 4096);
    if (!c->port_) return error_null("failed to bind a client port");
    // Ids start anywhere: a late reply meant for an earlier holder of this
    // port number must never pass for the answer to our first request.
    plat::MutexLock g(c->lock_);
    if (random_bytes(&c->next_id_, sizeof c->next_id_) != 0)
        c->next_id_ = plat::current_pid() << 16;
    return c;
}

EngineClient::~EngineClient() {
    ipc_close(port_);
}

json::Ref EngineClient::request(const json::Value* req, bool reply, uint32_t timeout_ms) {
    plat::MutexLock g(lock_);
    uint32_t id = next_id_++;
    std::vector<uint8_t> packet = ipc_command_packet(kEnginePort, id, json::write(req));

    // The owner is read before the packet goes: whatever reaches a
    // published port is read by that owner, so watching it is enough.
    uint32_t start = tick_count();
    std::unique_ptr<plat::Process> engine;
    for (;;) {
        if (uint32_t pid = ipc_port_owner(kEnginePort)) engine = plat::open_process(pid);
        if (engine && engine->wait(0) == plat::WaitResult::timeout &&
            ipc_send(port_, 1, packet.data(), static_cast<uint32_t>(packet.size())) >= 0)
            break;
        engine.reset();
        if (tick_elapsed(tick_count(), start, ready_wait_ms_))
            return error_null("no engine serves requests"), json::Ref();
        plat::sleep_ms(20);
    }
    if (!reply) return json::object();

    std::vector<uint8_t> answer;
    for (;;) {
        int n = ipc_recv_reply(port_, answer, 1000);
        if (n < 0) return json::Ref();
        if (n == 0) {
            if (engine->wait(0) != plat::WaitResult::timeout) {
                // A last look: the reply may have come just before the end.
                n = ipc_recv_reply(port_, answer, 1);
                if (n <= 0) return error_null("the engine ended before it answered"), json::Ref();
            } else {
                if (timeout_ms != 0 && tick_elapsed(tick_count(), start, timeout_ms))
                    return error_null("no answer from the engine within %u ms", timeout_ms),
                           json::Ref();
                continue;
            }
        }
        if (n < 16) {
            error("reply too short");
            continue;
        }
        uint32_t got;
        std::memcpy(&got, answer.data() + 12, 4);
        if (got != id) continue;  // a late reply to an earlier request
        int err;
        json::Ref v = json::parse(std::string_view(reinterpret_cast<char*>(answer.data() + 16),
                                                   static_cast<size_t>(n - 16)),
                                  &err);
        if (err != json::kSuccess)
            return error_null("bad reply: %s", json::parse_error_text(err)), json::Ref();
        return v;
    }
}

int start_engine(const std::string& program) {
    std::vector<std::string> args = {program, "-ui_pid", std::to_string(plat::current_pid())};
    // A second start that finds the engine ending waits for it to go and
    // becomes the engine; an ending engine may still finish a long request
    // first, hence the generous bound.
    constexpr uint32_t kStartMs = 120000;
    uint32_t start = tick_count();
    // A start killed before it could tell whether its hand-over took is
    // simply made again: being watched twice is harmless.
    for (int attempt = 0;; ++attempt) {
        uint32_t child = plat::start_process(program, args);
        if (child == 0) return error("cannot start %s: %s", program, errno_text(errno));
        int code = 0;
        for (;;) {
            if (plat::child_exited(child, &code)) break;
            if (ipc_port_owner(kEnginePort) == child) return 0;  // it is the engine
            if (tick_elapsed(tick_count(), start, kStartMs))
                return error("the engine did not start");
            plat::sleep_ms(10);
        }
        if (code == 0) return 0;  // handed over: the engine watches us now
        if (code != -1 || attempt == 2)
            return error("%s ended with %d before it served", program, code);
    }
}

std::unique_ptr<EngineClient> start_engine_and_connect(const std::string& program) {
    if (start_engine(program) != 0) return nullptr;
    return EngineClient::connect();
}

}  // namespace pm
