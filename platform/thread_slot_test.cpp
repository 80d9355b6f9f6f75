// Per-thread values: each thread sees its own, and a thread's value is
// destroyed when the thread ends, after other per-thread objects of the
// thread have come and gone (the order that broke thread_local objects
// with the Windows cross compiler's run-time).
#include "platform/thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

std::atomic<int> g_alive{0};

struct Counted {
    Counted() { ++g_alive; }
    ~Counted() { --g_alive; }
    std::vector<std::string> held = std::vector<std::string>(20, std::string(200, 'x'));
};

TEST(ThreadSlot, EachThreadHasItsOwnAndItGoesWithTheThread) {
    static PerThread<Counted> values;
    static PerThread<std::vector<int>> others;
    std::vector<std::thread> threads;
    std::atomic<int> distinct{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            others.get().assign(1000, i);
            Counted& c = values.get();
            if (&c == &values.get()) ++distinct;
            c.held.push_back(std::to_string(i));
            EXPECT_EQ(values.get().held.back(), std::to_string(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(distinct.load(), 8);
    EXPECT_EQ(g_alive.load(), 0);  // every thread's value destroyed at its end
    values.get();                  // this thread's own, kept until the process ends
    EXPECT_EQ(g_alive.load(), 1);
}

}  // namespace
}  // namespace plat
