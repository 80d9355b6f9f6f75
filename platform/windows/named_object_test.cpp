/*
 * Exercises the create and open calls for named mutexes, events and shared mappings against real
 * kernel objects. The same binary doubles as a child process that holds a mutex, so that tests can
 * kill an owner and look at what remains. Parent and child meet through a named event, which works
 * only while both use the same PELLOMAR_SESSION. Most checks turn on which handles are still open
 * at that point, so the order of resets and kills is part of each test.
 */
#include "platform/named_object.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide.h"

// <sddl.h> needs <windows.h> (from wide.h) before it.
// clang-format off
#include <sddl.h>
// clang-format on

namespace plat {
namespace {

// Child role "hold-mutex NAME OWNED READY": makes the mutex (owned or not),
// sets the event READY and waits to be ended.
[[maybe_unused]] const bool kHolder = [] {
    // Runs during static initialization: a process without this role gets false and goes on to the
    // tests, while the child stays in here.
    auto role = test::child_role();
    if (role.size() != 4 || role[0] != "hold-mutex") return false;
    // The mutex comes before the signal, so a parent woken by READY knows that it exists and, if
    // asked for, is already owned.
    auto m = create_named_mutex(role[1], role[2] == "1", nullptr);
    auto ready = open_named_event(role[3]);
    // A child that exits here never sets the event, so holder() reports it as 0 once its wait runs
    // out.
    if (!m || !ready) ExitProcess(2);
    ready->set();
    Sleep(INFINITE);
    return true;
}();

class NamedObjectTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps simultaneous runs apart; the value is kept because one test
        // switches sessions and must return to it.
        session_ = "named-object-test-" + std::to_string(current_pid());
        test::set_env("PELLOMAR_SESSION", session_);
    }

    // A child holding the mutex, once it does.
    uint32_t holder(const std::string& name, bool owned) {
        // Made before the child starts, since the child only opens it.
        auto ready = create_named_event("Local\\event.ready", false, false, nullptr);
        if (!ready) return 0;
        uint32_t pid =
            test::start_child({"hold-mutex", name, owned ? "1" : "0", "Local\\event.ready"});
        if (pid != 0 && ready->wait(20000) != WaitResult::signaled) {
            end(pid);
            return 0;
        }
        return pid;
    }
    static void end(uint32_t pid) {
        // The kernel closes the child's handles as it ends, so callers may test the name only
        // after this wait.
        terminate_process(pid);
        int code = 0;
        wait_child(pid, &code);
    }

    std::string session_;
};

TEST_F(NamedObjectTest, ExistsExactlyWhileSomeoneHoldsIt) {
    // Starts as the opposite of the expected answer, so a call that fails to write it is caught.
    bool existed = true;
    auto first = create_named_mutex("Local\\mutex.a", false, &existed);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(existed);
    auto second = create_named_mutex("Local\\mutex.a", false, &existed);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(existed);
    auto other = create_named_mutex("Local\\mutex.b", false, &existed);
    EXPECT_FALSE(existed);
    EXPECT_NE(open_named_mutex("Local\\mutex.a"), nullptr);
    // Both handles must go, as either one alone would keep the name alive; the one opened above
    // closed with its own statement.
    first.reset();
    second.reset();
    errno = 0;
    EXPECT_EQ(open_named_mutex("Local\\mutex.a"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // Kept open to the end, so that the name belongs to a mutex when an event asks for it below.
    auto again = create_named_mutex("Local\\mutex.a", false, &existed);
    EXPECT_FALSE(existed);

    errno = 0;
    EXPECT_EQ(open_named_event("Local\\event.none"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(open_shared_mapping("Local\\filemap.none"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // The kinds share one namespace: the design's names keep them apart.
    EXPECT_EQ(create_named_event("Local\\mutex.a", true, false, nullptr), nullptr);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(NamedObjectTest, AKilledHolderLeavesNothingBehind) {
    uint32_t pid = holder("PellomarLoaderMutex", false);
    ASSERT_NE(pid, 0u);
    bool existed = false;
    auto seen = create_named_mutex("PellomarLoaderMutex", false, &existed);
    EXPECT_TRUE(existed);
    // Our own handle must close before the kill, or it would keep the mutex alive and the last
    // create would find it.
    seen.reset();
    end(pid);
    auto fresh = create_named_mutex("PellomarLoaderMutex", false, &existed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
}

TEST_F(NamedObjectTest, AMutexWhoseOwnerDiedIsHandedOnAsAbandoned) {
    uint32_t pid = holder("Local\\mutex.port_1", true);  // owned, never released
    ASSERT_NE(pid, 0u);
    bool existed = false;
    // This handle outlives the child on purpose: without it the mutex would vanish with its owner
    // and nothing could be seen as abandoned.
    auto m = create_named_mutex("Local\\mutex.port_1", false, &existed);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(existed);
    EXPECT_EQ(m->lock(50), WaitResult::timeout);
    end(pid);
    EXPECT_EQ(m->lock(2000), WaitResult::abandoned);
    // An abandoned wait still grants ownership, so it needs its unlock; after that the next lock
    // is an ordinary one.
    m->unlock();
    EXPECT_EQ(m->lock(0), WaitResult::signaled);
    // Recursive for its owning thread.
    EXPECT_EQ(m->lock(0), WaitResult::signaled);
    m->unlock();
    m->unlock();
}

TEST_F(NamedObjectTest, EventsWakeAsTheirKindSays) {
    struct Case {
        const char* name;
        bool manual;
        WaitResult second;  // a second wait after one set
    };
    for (const Case& c : {Case{"Local\\event.manual", true, WaitResult::signaled},
                          Case{"Local\\event.auto", false, WaitResult::timeout}}) {
        SCOPED_TRACE(c.name);
        bool existed = true;
        auto made = create_named_event(c.name, c.manual, false, &existed);
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(existed);
        auto seen = open_named_event(c.name);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->wait(0), WaitResult::timeout);
        made->set();
        EXPECT_EQ(seen->wait(0), WaitResult::signaled);
        // Both handles reach one event: the wait through the other has already used up an
        // automatic event's set, while a manual one stays set until reset.
        EXPECT_EQ(made->wait(0), c.second);
        made->reset();
        EXPECT_EQ(seen->wait(0), WaitResult::timeout);
    }
}

TEST_F(NamedObjectTest, AMappingIsWholeZeroedPagesSharedByItsHolders) {
    bool existed = true;
    // 100 bytes round up to one page: (100 + 4095) / 4096 * 4096 = 4096.
    auto made = create_shared_mapping("Local\\filemap.m", 100, &existed);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(made->size(), 4096u);
    EXPECT_EQ(std::memcmp(made->data(), std::string(4096, '\0').data(), 4096), 0);
    std::memcpy(made->data(), "shared", 6);
    auto seen = open_shared_mapping("Local\\filemap.m");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->size(), 4096u);
    EXPECT_EQ(std::memcmp(seen->data(), "shared", 6), 0);
    auto again = create_shared_mapping("Local\\filemap.m", 10, &existed);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again->size(), 4096u);
    // An existing mapping is never smaller than its creator is told.
    errno = 0;
    // The kernel hands back the existing one-page section; mapped() then finds 4096 < 8192 and
    // refuses it.
    EXPECT_EQ(create_shared_mapping("Local\\filemap.m", 8192, &existed), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(NamedObjectTest, SessionsAreSeparateAndForeignObjectsRefused) {
    auto mine = create_named_mutex("shared-name", false, nullptr);
    ASSERT_NE(mine, nullptr);
    // The first mutex is still open, so only the different session can make the same name come out
    // new.
    test::set_env("PELLOMAR_SESSION", session_ + "-other");
    bool existed = true;
    auto theirs = create_named_mutex("shared-name", false, &existed);
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(existed);
    test::set_env("PELLOMAR_SESSION", session_);

    // The documented kernel name, held by an object whose owner is not the
    // user (the Administrators group, which a Wine user belongs to) and
    // which anyone may use.
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // Spells out by hand what kernel_name() builds, so the two must change together.
    std::wstring name = win::wide("Local\\mutex.squatted@" + session_);
    win::Handle squatter(CreateMutexW(&sa, FALSE, name.c_str()));
    // Read before LocalFree, which may overwrite the last error.
    DWORD made = GetLastError();
    LocalFree(sd);
    if (!squatter) GTEST_SKIP() << "this user cannot make an object owned by a group: " << made;
    errno = 0;
    // The descriptor lets everyone in, so the kernel call itself succeeds; the refusal comes from
    // the owner check in created(), and below from the one in opened().
    EXPECT_EQ(create_named_mutex("Local\\mutex.squatted", false, &existed), nullptr);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(open_named_mutex("Local\\mutex.squatted"), nullptr);
    EXPECT_EQ(errno, EACCES);
}

}  // namespace
}  // namespace plat
