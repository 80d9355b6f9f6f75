// A small program for the messaging tests: each run is one real process
// playing one part (server, client, flooder, misbehaving peer). It reports on
// standard output, one line at a time, and ends when its standard input
// closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "engine/base/leakcheck.h"
#include "engine/ipc/ipc.h"
#include "engine/ipc/shared_memory.h"

using namespace pm;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void wait_for_eof() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

void echo(ipc_port* port, const uint8_t* packet, uint32_t length, int) {
    std::vector<uint8_t> reply(packet, packet + length);
    uint16_t from = static_cast<uint16_t>(packet[0] | packet[1] << 8);
    ipc_header(reply.data(), kIpcRequest, ipc_port_number(port), from);
    ipc_send(port, 1, reply.data(), length);
}

std::vector<uint8_t> request(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> p(size);
    for (uint32_t i = 12; i < size; ++i) p[i] = static_cast<uint8_t>(i * 31 + seed);
    ipc_header(p.data(), kIpcRequest, 0, kEnginePort);
    return p;
}

int server(bool route) {
    int rc = ipc_init(1);
    ipc_port* port = rc == 0 ? ipc_bind(kEnginePort, 4096) : nullptr;
    if (!port) {
        say("init " + std::to_string(rc));
        return 1;
    }
    ipc_register(port, kIpcRequest, 0, echo);
    if (route) ipc_start(port);
    say("ready");
    wait_for_eof();
    ipc_close(port);
    return 0;
}

int client(uint32_t size, int count) {
    int rc = ipc_init(0);
    ipc_port* port = rc == 0 ? ipc_bind(0, 4096) : nullptr;
    if (!port) {
        say("init " + std::to_string(rc));
        return 1;
    }
    say("port " + std::to_string(ipc_port_number(port)));
    int good = 0;
    for (int i = 0; i < count; ++i) {
        auto req = request(size, static_cast<uint32_t>(i));
        if (ipc_send(port, 1, req.data(), size) != static_cast<int>(size)) break;
        std::vector<uint8_t> reply;
        if (ipc_recv_reply(port, reply) != static_cast<int>(size)) break;
        if (std::memcmp(reply.data() + 12, req.data() + 12, size - 12) == 0) ++good;
    }
    say("good " + std::to_string(good) + " pending " +
        std::to_string(ipc_pending(port, kEnginePort)));
    wait_for_eof();
    ipc_close(port);
    return 0;
}

int flood(int count) {
    ipc_init(0);
    ipc_port* port = ipc_bind(0, 4096);
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        auto req = request(kLargePacket, static_cast<uint32_t>(i));
        if (ipc_send(port, 1, req.data(), kLargePacket) > 0) ++sent;
    }
    say("sent " + std::to_string(sent));
    wait_for_eof();
    ipc_close(port);
    return 0;
}

// Writes malformed records straight into the engine's mailbox, then asks a
// proper question: the server must still answer it.
int misbehave() {
    ipc_init(0);
    ipc_port* port = ipc_bind(0, 4096);
    SmBlock engine = sm_open("port_1");
    if (!port || !engine) return 1;
    uint16_t me = ipc_port_number(port);
    uint8_t p[64] = {};
    mailbox_put(*engine, p, 5);  // too short
    ipc_header(p, kIpcRequest, me, 7);
    mailbox_put(*engine, p, 20);  // for another port
    ipc_header(p, kIpcLargeNotice, me, 1);
    p[12] = 0x34;
    p[13] = 0x12;
    mailbox_put(*engine, p, 14);  // names a block that does not exist
    mailbox_put(*engine, p, 13);  // a notice too short
    // A block holding a packet that claims more than the block has.
    SmBlock fake = sm_create(std::to_string(me) + "_to_1_4660", 64);
    uint32_t huge = 1u << 30;
    std::memcpy(fake->view, &huge, 4);
    ipc_header(fake->view + 4, kIpcRequest, me, 1);
    mailbox_put(*engine, p, 14);
    auto req = request(100, 9);
    std::vector<uint8_t> reply;
    bool ok = ipc_send(port, 1, req.data(), 100) == 100 && ipc_recv_reply(port, reply) == 100;
    say(ok ? "answered" : "silent");
    wait_for_eof();
    ipc_close(port);
    return 0;
}

int ping() {
    ipc_init(0);
    ipc_port* port = ipc_bind(0, 4096);
    auto req = request(100, 1);
    std::vector<uint8_t> reply;
    ipc_send(port, 1, req.data(), 100);
    ipc_recv_reply(port, reply);  // the engine now has a slot for us
    uint8_t p[16];
    ipc_header(p, kIpcPing, 0, 1);
    std::memcpy(p + 12, "abcd", 4);
    ipc_send(port, 0, p, 16);
    int n = ipc_recv(port, reply, 3000);
    bool ok =
        n == 16 && reply[8] == kIpcPingReply && std::memcmp(reply.data() + 12, "abcd", 4) == 0;
    say(ok ? "pong" : "no pong");
    wait_for_eof();
    ipc_close(port);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    leakcheck_init();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "server") return server(true);
    if (mode == "mute-server") return server(false);
    if (mode == "client" && argc == 4)
        return client(static_cast<uint32_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    if (mode == "flood" && argc == 3) return flood(std::atoi(argv[2]));
    if (mode == "misbehave") return misbehave();
    if (mode == "ping") return ping();
    std::fprintf(stderr,
                 "usage: ipc_peer server|mute-server|client SIZE COUNT|flood N|misbehave|ping\n");
    return 2;
}
