#include "engine/service/wait_ui.h"

#include <memory>
#include <vector>

#include "engine/base/clock.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace pm {
namespace {

plat::Mutex g_lock;
std::vector<std::unique_ptr<plat::Process>> g_list GUARDED_BY(g_lock);
bool g_ending GUARDED_BY(g_lock) = false;

constexpr uint32_t kWaitMs = 5000;

}  // namespace

int wait_ui_init() {
    plat::MutexLock g(g_lock);
    g_list.clear();
    g_ending = false;
    return 0;
}

bool wait_ui_add(uint32_t pid) {
    auto p = plat::open_process(pid);
    plat::MutexLock g(g_lock);
    if (g_ending) return false;
    if (!p) return true;
    for (const auto& e : g_list)
        if (e->pid() == pid) return true;  // the new handle closes as p goes
    g_list.push_back(std::move(p));
    return true;
}

void wait_ui_wait() {
    for (;;) {
        plat::Process* first;
        {
            plat::MutexLock g(g_lock);
            // Decided under the lock a hand-over takes: none is accepted
            // and then dropped by an engine on its way out.
            if (g_list.empty()) {
                g_ending = true;
                return;
            }
            first = g_list.front().get();  // only this thread ever removes entries
        }
        if (first->wait(kWaitMs) == plat::WaitResult::timeout) continue;
        {
            plat::MutexLock g(g_lock);
            g_list.front() = std::move(g_list.back());
            g_list.pop_back();
        }
        sleep_seconds(1);
    }
}

}  // namespace pm
