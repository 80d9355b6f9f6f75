/*
 * A mutex-guarded first-in, first-out queue; popping an empty one returns nullopt at once instead
 * of waiting.
 */
#include "engine/base/notice.h"

#include <deque>

#include "platform/mutex.h"

namespace pm {
namespace {

plat::Mutex g_lock;
std::deque<std::u16string> g_queue GUARDED_BY(g_lock);

}  // namespace

void notice_push(std::u16string text) {
    plat::MutexLock g(g_lock);
    g_queue.push_back(std::move(text));
}

std::optional<std::u16string> notice_pop() {
    plat::MutexLock g(g_lock);
    if (g_queue.empty()) return std::nullopt;
    // Moved out first, because pop_front destroys the element.
    std::u16string t = std::move(g_queue.front());
    g_queue.pop_front();
    return t;
}

}  // namespace pm
