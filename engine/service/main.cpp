#include <cstdio>
#include <cstdlib>

#include "engine/service/engine.h"

int main(int argc, char** argv) {
    int code = pm::engine_main(argc, argv);
    // The worker threads are never joined: ending the process ends them, and
    // static destructors must not run under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}
