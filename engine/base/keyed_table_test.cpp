#include "engine/base/keyed_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string_view>
#include <vector>

namespace pm {
namespace {

std::vector<int> g_released;
void record_release(void* v) {
    g_released.push_back(*static_cast<int*>(v));
}

std::array<uint8_t, 2> key(int k) {
    return {static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
}

class KTableTest : public testing::Test {
  protected:
    void SetUp() override {
        g_released.clear();
        for (int i = 0; i < 1000; ++i) values[i] = i;
    }
    int values[1000];
};

TEST_F(KTableTest, InsertGetAndIterate) {
    KTable* t = ktable_create(2, 0, 1024, record_release);
    for (int k : {3, 1, 2}) ASSERT_TRUE(ktable_insert(t, key(k).data(), &values[k], false));
    std::set<int> seen;
    KTableIter* it = ktable_iter_open(t);
    void* v;
    while (ktable_iter_next(it, &v)) seen.insert(*static_cast<int*>(v));
    ktable_iter_close(it);
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
    for (int k : {1, 2, 3}) {
        void* got = ktable_get(t, key(k).data());
        ASSERT_EQ(got, &values[k]);
        EXPECT_EQ(ktable_stats(t).pins, 1u);
        ktable_release(t, got);
    }
    EXPECT_EQ(ktable_get(t, key(9).data()), nullptr);
    EXPECT_EQ(ktable_stats(t).pins, 0u);
    EXPECT_EQ(ktable_destroy(t, nullptr), 1);  // it has a release function: deferred
    ktable_run_deferred();
    EXPECT_EQ(g_released.size(), 3u);
}

TEST_F(KTableTest, ReplaceReleasesTheOldValueOnlyAtReorganisation) {
    KTable* t = ktable_create(2, 640, 1024, record_release);
    ASSERT_TRUE(ktable_insert(t, key(5).data(), &values[5], false));
    EXPECT_FALSE(ktable_insert(t, key(5).data(), &values[6], false));
    ASSERT_TRUE(ktable_insert(t, key(5).data(), &values[7], true));
    EXPECT_TRUE(g_released.empty());
    void* got = ktable_get(t, key(5).data());
    EXPECT_EQ(got, &values[7]);
    ktable_release(t, got);
    // Enough insertions to make the log worth sorting; then the old value goes.
    for (int k = 100; k < 300; ++k) ASSERT_TRUE(ktable_insert(t, key(k).data(), &values[k], false));
    got = ktable_get(t, key(100).data());
    ktable_release(t, got);
    EXPECT_EQ(g_released, std::vector<int>{5});
    for (int k = 100; k < 300; ++k) {
        void* v = ktable_get(t, key(k).data());
        ASSERT_EQ(v, &values[k]) << k;
        ktable_release(t, v);
    }
    ktable_destroy(t, nullptr);
    ktable_run_deferred();
}

TEST_F(KTableTest, RemovalDuringIterationHidesAndDefersRelease) {
    KTable* t = ktable_create(2, 640, 1024, record_release);
    for (int k = 0; k < 10; ++k) ktable_insert(t, key(k).data(), &values[k], false);
    int callbacks = 0;
    static int* counter;
    counter = &callbacks;
    KTableIter* it = ktable_iter_open(t);
    void* v;
    while (KEntry* e = ktable_iter_next(it, &v)) {
        if (*static_cast<int*>(v) % 2 == 0) {
            EXPECT_EQ(ktable_iter_remove(it, e, [](void*) { ++*counter; }), v);
        }
        if (*static_cast<int*>(v) == 4) {
            EXPECT_EQ(ktable_iter_remove(it, e, nullptr), nullptr);  // already removed
        }
    }
    EXPECT_EQ(ktable_get(t, key(4).data()), nullptr);
    EXPECT_TRUE(g_released.empty());  // the iteration still pins the table
    ktable_iter_close(it);
    EXPECT_EQ(callbacks, 5);
    EXPECT_EQ(ktable_stats(t).live, 5u);
    // A pinned table cannot go yet; the deferred list waits for the pin.
    void* held = ktable_get(t, key(1).data());
    ASSERT_NE(held, nullptr);
    ktable_destroy(t, nullptr);
    ktable_run_deferred();
    EXPECT_TRUE(g_released.empty());
    ktable_release(t, held);
    ktable_run_deferred();
    EXPECT_EQ(g_released.size(), 10u);
}

TEST_F(KTableTest, BucketsSplitAndEveryKeyIsStillFound) {
    KTable* t = ktable_create(2, 640, 100000, nullptr);
    // Several rounds so buckets split, merge and receive sorted logs.
    for (int k = 999; k >= 0; --k) {
        ASSERT_TRUE(ktable_insert(t, key(k * 7 % 1000).data(), &values[k * 7 % 1000], false));
        if (k % 97 == 0) ktable_release(t, ktable_get(t, key(0).data()));
    }
    for (int round = 0; round < 20; ++round) ktable_release(t, ktable_get(t, key(round).data()));
    EXPECT_GT(ktable_stats(t).buckets, 1u);
    for (int k = 0; k < 1000; ++k) {
        void* v = ktable_get(t, key(k).data());
        ASSERT_EQ(v, &values[k]) << k;
        ktable_release(t, v);
    }
    // Without a release function a table with live entries is refused.
    EXPECT_EQ(ktable_destroy(t, nullptr), -2);
    KTableIter* it = ktable_iter_open(t);
    EXPECT_EQ(ktable_destroy(t, nullptr), -1);
    void* v;
    while (KEntry* e = ktable_iter_next(it, &v)) ktable_iter_remove(it, e, nullptr);
    ktable_iter_close(it);
    EXPECT_EQ(ktable_destroy(t, nullptr), 0);
}

TEST_F(KTableTest, FullLogRefusesUntilReorganised) {
    KTable* t = ktable_create(2, 640, 100000, nullptr);
    void* pin = nullptr;
    ASSERT_TRUE(ktable_insert(t, key(0).data(), &values[0], false));
    pin = ktable_get(t, key(0).data());  // no reorganisation while pinned
    int k = 1;
    while (ktable_insert(t, key(k).data(), &values[k % 1000], false)) ++k;
    EXPECT_EQ(k, 640);
    ktable_release(t, pin);  // the last pin goes: the log is sorted away
    EXPECT_EQ(ktable_stats(t).log, 0u);
    EXPECT_TRUE(ktable_insert(t, key(k).data(), &values[1], false));
    ktable_destroy(t, [](void*) {});
    ktable_run_deferred();
}

TEST_F(KTableTest, GetOrCreateHoldsTheLockUntilDone) {
    KTable* t = ktable_create(16, 640, 1024, nullptr);
    uint8_t k[16] = {1};
    KCreate h;
    void** slot = ktable_get_or_create(t, k, &h);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(h.created);
    *slot = &values[42];
    ktable_create_done(&h);
    slot = ktable_get_or_create(t, k, &h);
    EXPECT_FALSE(h.created);
    EXPECT_EQ(*slot, &values[42]);
    ktable_create_done(&h);
    // A created slot left empty does not stay in the table.
    uint8_t other[16] = {2};
    ktable_get_or_create(t, other, &h);
    ktable_create_done(&h);
    EXPECT_EQ(ktable_get(t, other), nullptr);
    int out = 0;
    EXPECT_EQ(
        ktable_with(
            t, k, [](void* v, void* o) { *static_cast<int*>(o) = *static_cast<int*>(v); }, &out),
        &values[42]);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(ktable_stats(t).live, 1u);
    ktable_destroy(t, [](void*) {});
    ktable_run_deferred();
}

// The scoped holders give back their pin, iteration or lock on leaving the
// scope, also after a move.
TEST_F(KTableTest, ScopedHoldersLeaveNothingBehind) {
    KTable* t = ktable_create(2, 640, 1024, nullptr);
    ASSERT_TRUE(ktable_insert(t, key(1).data(), &values[1], false));
    {
        KPin<int> pin(t, ktable_get(t, key(1).data()));
        KPin<int> moved = std::move(pin);
        EXPECT_FALSE(pin);
        EXPECT_EQ(*moved, 1);
        KPin<int> missing(t, ktable_get(t, key(2).data()));
        EXPECT_FALSE(missing);
        KIteration it(t);
        EXPECT_EQ(ktable_stats(t).pins, 2u);
    }
    EXPECT_EQ(ktable_stats(t).pins, 0u);
    {
        KCreate h;
        ASSERT_NE(ktable_get_or_create(t, key(2).data(), &h), nullptr);
    }
    // The lock is free again (stats takes it) and the slot left empty is gone.
    EXPECT_EQ(ktable_stats(t).live, 1u);
    EXPECT_EQ(ktable_get(t, key(2).data()), nullptr);
    ktable_destroy(t, [](void*) {});
    ktable_run_deferred();
}

// Release functions take a device's lock; run under the table's lock they
// would deadlock against a thread that holds a device's lock and looks
// something up. Each way a reorganisation can be started must release the
// dropped value with the table's lock free: another thread reaches the table
// while the release runs.
KTable* g_probed;
std::atomic<int> g_free_releases, g_locked_releases;
std::vector<std::future<size_t>> g_probes;  // ended after the call, never inside a release

void release_probing(void*) {
    g_probes.push_back(std::async(std::launch::async, [] { return ktable_stats(g_probed).live; }));
    if (g_probes.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        ++g_free_releases;
    else
        ++g_locked_releases;
}

TEST_F(KTableTest, ReleasesRunOutsideTheTablesLock) {
    enum class Pin { none, lookup, iteration };
    struct Case {
        const char* name;
        Pin pin;  // held while the log fills; the call under test may drop it
        void (*call)(KTable* t, void* pin, int* values);
    };
    const Case cases[] = {
        {"lookup", Pin::none,
         [](KTable* t, void*, int*) { ktable_release(t, ktable_get(t, key(1).data())); }},
        {"insertion", Pin::none,
         [](KTable* t, void*, int* v) { ktable_insert(t, key(900).data(), &v[900], false); }},
        {"ktable_with", Pin::none,
         [](KTable* t, void*, int*) { ktable_with(t, key(1).data(), nullptr, nullptr); }},
        {"iteration", Pin::none,
         [](KTable* t, void*, int*) { ktable_iter_close(ktable_iter_open(t)); }},
        {"get_or_create", Pin::none,
         [](KTable* t, void*, int* v) {
             KCreate h;
             if (void** slot = ktable_get_or_create(t, key(901).data(), &h)) *slot = &v[901];
             ktable_create_done(&h);
         }},
        {"last lookup pin", Pin::lookup,
         [](KTable* t, void* pin, int*) { ktable_release(t, pin); }},
        {"end of iteration", Pin::iteration,
         [](KTable*, void* pin, int*) { ktable_iter_close(static_cast<KTableIter*>(pin)); }},
        {"deferred destruction", Pin::none,
         [](KTable* t, void*, int*) {
             ktable_destroy(t, nullptr);
             ktable_run_deferred();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTable* t = ktable_create(2, 640, 1024, release_probing);
        g_probed = t;
        g_free_releases = g_locked_releases = 0;
        // Key 0 replaced: its first value is due at the next reorganisation.
        ASSERT_TRUE(ktable_insert(t, key(0).data(), &values[0], false));
        ASSERT_TRUE(ktable_insert(t, key(0).data(), &values[1], true));
        void* pin = nullptr;
        if (c.pin == Pin::lookup) pin = ktable_get(t, key(0).data());
        if (c.pin == Pin::iteration) pin = ktable_iter_open(t);
        // A log just long enough that the next call reorganises.
        for (int k = 1; k <= 126; ++k)
            ASSERT_TRUE(ktable_insert(t, key(k).data(), &values[k], false));
        EXPECT_EQ(g_free_releases + g_locked_releases, 0);
        c.call(t, pin, values);
        g_probes.clear();
        EXPECT_GE(g_free_releases.load(), 1);
        EXPECT_EQ(g_locked_releases.load(), 0);
        if (std::string_view(c.name) != "deferred destruction") {
            ktable_destroy(t, [](void*) {});
            ktable_run_deferred();
        }
    }
}

}  // namespace
}  // namespace pm
