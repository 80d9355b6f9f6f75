/*
 * Keeps the registered modules in one list and walks it in registration order, calling the chosen
 * step and stopping at the first negative result.
 */
#include "engine/base/module.h"

#include <vector>

#include "engine/base/error.h"

namespace pm {
namespace {

std::vector<const Module*>& registry() {
    // Built on first use, so registering works however early it happens.
    static std::vector<const Module*> modules;
    return modules;
}

int run_all(int (*Module::*step)()) {
    for (const Module* m : registry()) {
        int (*fn)() = m->*step;
        if (fn && fn() < 0) return error("Init module(%s) failed", m->name);
    }
    return 0;
}

}  // namespace

void module_register(const Module* m) {
    registry().push_back(m);
}
int module_init_all() {
    return run_all(&Module::init);
}
int module_start_all() {
    return run_all(&Module::start);
}
void module_reset() {
    registry().clear();
}

}  // namespace pm
