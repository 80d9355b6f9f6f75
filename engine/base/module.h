// The module registry: the engine is assembled from modules that are
// initialised, then started, in registration order. Called from the main
// thread during start-up only.
#pragma once

namespace pm {

struct Module {
    const char* name;
    int (*init)();  // each may be null; negative on failure
    int (*start)();
    int (*stop)();
};

void module_register(const Module* m);
// 0, or -1 after reporting "Init module(%s) failed" for the first failure;
// later modules are not touched.
int module_init_all();
int module_start_all();
// Forgets every module (tests).
void module_reset();

}  // namespace pm
