// CMD_STATUS answered by an idle engine: starts PellomarEngine (from this
// program's folder) in a private session and profile, and times status
// requests one after the other.
//
//   build/release/bin/status_latency [requests]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/leakcheck.h"
#include "engine/ipc/client.h"
#include "engine/ipc/commands.h"
#include "tests/support/world.h"

using namespace pm;

int main(int argc, char** argv) {
    leakcheck_init();
    int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    test::make_world("bench", false);
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    std::string engine = std::string(self, static_cast<size_t>(len));
    engine = engine.substr(0, engine.rfind('/')) + "/PellomarEngine";
    if (fork() == 0) {
        std::string pid = std::to_string(getppid());
        execl(engine.c_str(), engine.c_str(), "-ui_pid", pid.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::unique_ptr<EngineClient> c;
    for (int i = 0; i < 100 && !c; ++i) {
        usleep(50000);
        c = EngineClient::connect();
    }
    if (!c) return 1;
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(CMD_STATUS));
    c->request(req.get());  // the first one waits for the engine to be ready
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        if (!c->request(req.get())) return 1;
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                n;
    std::printf("CMD_STATUS round trip, idle engine: %.1f us (%d requests)\n", us, n);
    c.reset();
    return 0;
}
