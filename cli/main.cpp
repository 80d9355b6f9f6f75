// pellomar-cli: the engine's command protocol for terminals and scripts.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "engine/base/leakcheck.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    using namespace pm::cli;
    pm::leakcheck_init();
    int rc = kFailed;
    try {
        Invocation call;
        std::vector<std::string> args = plat::program_arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        rc = parse_command_line(static_cast<int>(args.size()), pointers.data(), call);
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
