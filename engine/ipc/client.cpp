#include "engine/ipc/client.h"

#include <cstring>

#include "engine/base/error.h"
#include "engine/ipc/ipc.h"
#include "platform/clock.h"

namespace pm {

std::unique_ptr<EngineClient> EngineClient::connect() {
    if (ipc_init(0) != 0) return error_null("failed to init ipc client");
    auto c = std::unique_ptr<EngineClient>(new EngineClient);
    c->port_ = ipc_bind(0, 4096);
    if (!c->port_) return error_null("failed to bind a client port");
    return c;
}

EngineClient::~EngineClient() { ipc_close(port_); }

uint16_t EngineClient::port_number() const { return ipc_port_number(port_); }

json::Ref EngineClient::request(const json::Value* req, bool reply, uint32_t timeout_ms) {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t id = next_id_++;
    std::string text = json::write(req);
    std::vector<uint8_t> packet(17 + text.size());
    ipc_header(packet.data(), kIpcRequest, 0, kEnginePort);
    std::memcpy(packet.data() + 12, &id, 4);
    std::memcpy(packet.data() + 16, text.data(), text.size());
    packet.back() = 0;
    // An engine just started may not have bound its port yet: give it a few
    // seconds rather than failing the first request.
    int sent = -1;
    for (int attempt = 0; attempt < 50 && sent < 0; ++attempt) {
        sent = ipc_send(port_, 1, packet.data(), static_cast<uint32_t>(packet.size()));
        if (sent < 0 && attempt + 1 < 50) plat::sleep_ms(100);
    }
    if (sent < 0) return error_null("failed to send request"), json::Ref();
    if (!reply) return json::object();
    std::vector<uint8_t> answer;
    for (;;) {
        int n = ipc_recv_reply(port_, answer, timeout_ms);
        if (n < 0) return json::Ref();
        if (n < 16) {
            error("reply too short");
            continue;
        }
        uint32_t got;
        std::memcpy(&got, answer.data() + 12, 4);
        if (got != id) continue;  // a late reply to an earlier request
        int err;
        json::Ref v = json::parse(std::string_view(reinterpret_cast<char*>(answer.data() + 16), static_cast<size_t>(n - 16)), &err);
        if (err != json::kSuccess) return error_null("bad reply: %s", json::parse_error_text(err)), json::Ref();
        return v;
    }
}

}  // namespace pm
