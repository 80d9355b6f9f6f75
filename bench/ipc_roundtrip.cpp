// Round trips between two processes through the messaging layer: a server
// process (port 1, routing thread, echo handler) and a client that sends a
// request and waits for its reply, as the desktop client does. Prints round
// trips per second and the time of one, for 100-byte and 4 KiB packets.
//
//   build/release/bench/ipc_roundtrip [seconds per size]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/leakcheck.h"
#include "engine/ipc/ipc.h"
#include "tests/support/world.h"

using namespace pm;

namespace {

void echo(ipc_port* port, const uint8_t* packet, uint32_t length, int) {
    std::vector<uint8_t> reply(packet, packet + length);
    ipc_header(reply.data(), kIpcRequest, ipc_port_number(port),
               static_cast<uint16_t>(packet[0] | packet[1] << 8));
    ipc_send(port, 1, reply.data(), length);
}

[[noreturn]] void serve(int ready_fd, int quit_fd) {
    if (ipc_init(1) != 0) _exit(1);
    ipc_port* port = ipc_bind(kEnginePort, 4096);
    if (!port) _exit(1);
    ipc_register(port, kIpcRequest, 0, echo);
    ipc_start(port);
    (void)!write(ready_fd, "r", 1);
    char c;
    (void)!read(quit_fd, &c, 1);  // returns when the client closes the pipe
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    leakcheck_init();
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    test::make_world("bench", false);
    int ready[2], quit[2];
    if (pipe(ready) != 0 || pipe(quit) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        close(quit[1]);
        serve(ready[1], quit[0]);
    }
    close(ready[1]);
    close(quit[0]);
    char c;
    if (read(ready[0], &c, 1) != 1 || ipc_init(0) != 0) return 1;
    ipc_port* port = ipc_bind(0, 4096);
    if (!port) return 1;
    std::printf("%-10s %14s %12s\n", "packet", "round trips/s", "us each");
    for (uint32_t size : {100u, 4096u}) {
        std::vector<uint8_t> req(size, 0x5A), reply;
        ipc_header(req.data(), kIpcRequest, 0, kEnginePort);
        long n = 0;
        auto start = std::chrono::steady_clock::now();
        auto end = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (ipc_send(port, 1, req.data(), size) != static_cast<int>(size) ||
                ipc_recv_reply(port, reply) != static_cast<int>(size))
                return 1;
            ++n;
        }
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-10s %14.0f %12.1f\n", (std::to_string(size) + " B").c_str(), n / took,
                    took / n * 1e6);
    }
    close(quit[1]);
    waitpid(server, nullptr, 0);
    return 0;
}
