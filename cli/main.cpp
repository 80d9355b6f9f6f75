// pellomar-cli: the engine's command protocol for terminals and scripts.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "engine/base/leakcheck.h"

int main(int argc, char** argv) {
    using namespace pm::cli;
    pm::leakcheck_init();
    int rc = kFailed;
    try {
        Invocation call;
        rc = parse_command_line(argc, argv, call);
        if (rc < 0) {
            Engine engine;  // started by the command's first request
            rc = call.run(engine, call.options);
            engine.close();  // gives the port back to the session's registry
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = kFailed;
    }
    std::fflush(nullptr);
    std::_Exit(rc);
}
