/*
 * Keeps one process-wide fault hook in an atomic; faulted() loads it once per check, so a
 * concurrent reset cannot null it before the call.
 */
#include "platform/fs_fault.h"

#include <atomic>
#include <cerrno>

namespace plat::fs {
namespace {

std::atomic<FaultHook> g_hook{nullptr};

}  // namespace

bool faulted(Op op) {
    FaultHook h = g_hook.load(std::memory_order_relaxed);
    if (!h) return false;
    int err = h(op);
    if (err == 0) return false;
    errno = err;
    return true;
}

void set_fault_hook(FaultHook hook) {
    g_hook.store(hook);
}

}  // namespace plat::fs
