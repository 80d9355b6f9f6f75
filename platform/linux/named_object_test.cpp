#include "platform/named_object.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/linux/named_object_impl.h"
#include "tests/support/test_env.h"

namespace plat {
namespace {

class NamedMutexTest : public testing::Test {
  protected:
    void SetUp() override { pm::test::isolate(); }
};

// Runs body in a child that then waits to be killed; returns its pid once the
// body is done (signalled through a pipe).
pid_t child_holding(void (*body)()) {
    int p[2];
    if (pipe(p) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        body();
        (void)!write(p[1], "x", 1);
        for (;;) pause();
    }
    char c;
    (void)!read(p[0], &c, 1);
    close(p[0]);
    close(p[1]);
    return pid;
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

TEST_F(NamedMutexTest, ExistsExactlyWhileSomeoneHoldsIt) {
    bool existed = true;
    auto first = create_named_mutex("Local\\mutex.a", false, &existed);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(existed);
    auto second = create_named_mutex("Local\\mutex.a", false, &existed);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(existed);
    auto other = create_named_mutex("Local\\mutex.b", false, &existed);
    EXPECT_FALSE(existed);
    first.reset();
    second.reset();
    auto again = create_named_mutex("Local\\mutex.a", false, &existed);
    EXPECT_FALSE(existed);
}

// An object is made whole before anyone else can open it: a mutex or an
// event met with its bytes still zero would be a mutex of another kind or
// an event of the wrong sort. Another opener waits while the maker is
// still setting it up, however long that takes.
TEST_F(NamedMutexTest, NobodyOpensAnObjectBeforeItIsMade) {
    std::atomic<bool> made{false};
    std::atomic<bool> openedBeforeMade{false};
    std::thread other;
    auto obj =
        detail::ObjectFile::open("mutex", "Local\\mutex.making", 64, true, nullptr, [&](void*) {
            other = std::thread([&] {
                auto seen =
                    detail::ObjectFile::open("mutex", "Local\\mutex.making", 64, false, nullptr);
                EXPECT_NE(seen, nullptr);
                openedBeforeMade = !made.load();
            });
            // Long enough for the other thread to get to its open.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            made = true;
            return true;
        });
    ASSERT_NE(obj, nullptr);
    other.join();
    EXPECT_FALSE(openedBeforeMade.load());
}

TEST_F(NamedMutexTest, AKilledHolderLeavesNothingBehind) {
    pid_t holder = child_holding(
        [] { static auto m = create_named_mutex("PellomarLoaderMutex", false, nullptr); });
    bool existed = false;
    auto seen = create_named_mutex("PellomarLoaderMutex", false, &existed);
    EXPECT_TRUE(existed);
    seen.reset();
    kill_and_reap(holder);
    auto fresh = create_named_mutex("PellomarLoaderMutex", false, &existed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
}

TEST_F(NamedMutexTest, AMutexWhoseOwnerDiedIsHandedOnAsAbandoned) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model robust mutexes taken over from a dead
    // process and reports the hand-over itself; the other presets test it.
    GTEST_SKIP() << "not meaningful under ThreadSanitizer";
#endif
    pid_t owner = child_holding([] {
        static auto m =
            create_named_mutex("Local\\mutex.port_1", true, nullptr);  // owned, never released
    });
    bool existed = false;
    auto m = create_named_mutex("Local\\mutex.port_1", false, &existed);
    ASSERT_TRUE(existed);
    EXPECT_EQ(m->lock(50), WaitResult::timeout);
    kill_and_reap(owner);
    EXPECT_EQ(m->lock(2000), WaitResult::abandoned);
    m->unlock();
    EXPECT_EQ(m->lock(0), WaitResult::signaled);
    // Recursive for its owning thread, like the mutexes it stands in for.
    EXPECT_EQ(m->lock(0), WaitResult::signaled);
    m->unlock();
    m->unlock();
}

TEST_F(NamedMutexTest, SessionsAreSeparateAndForeignFoldersRefused) {
    auto mine = create_named_mutex("shared-name", false, nullptr);
    std::string saved = getenv("PELLOMAR_SESSION");
    setenv("PELLOMAR_SESSION", (saved + "-other").c_str(), 1);
    bool existed = true;
    auto theirs = create_named_mutex("shared-name", false, &existed);
    EXPECT_FALSE(existed);
    // A namespace folder anyone may write to is not ours to trust.
    setenv("PELLOMAR_SESSION", (saved + "-open").c_str(), 1);
    std::string dir = detail::namespace_dir();
    ASSERT_FALSE(dir.empty());
    chmod(dir.c_str(), 0777);
    EXPECT_EQ(create_named_mutex("x", false, nullptr), nullptr);
    EXPECT_EQ(errno, EACCES);
    chmod(dir.c_str(), 0700);
    setenv("PELLOMAR_SESSION", saved.c_str(), 1);
}

}  // namespace
}  // namespace plat
