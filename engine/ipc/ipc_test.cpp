// The shared memory block, the mailbox ring and the ordered array, in one
// process (the tests between processes are in tests/ipc_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "engine/ipc/order_array.h"
#include "engine/ipc/shared_memory.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

class SharedMemory : public testing::Test {
  protected:
    void SetUp() override { test::isolate(); }
};

TEST_F(SharedMemory, BlocksAreMadeOnceAndOpenedByName) {
    SmBlock a = sm_create("blk", 4096);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->usable, 4088u);
    EXPECT_FALSE(a->opened);
    EXPECT_FALSE(sm_create("blk", 4096));  // creation never attaches
    SmBlock b = sm_open("blk");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->opened);
    EXPECT_FALSE(sm_open("no such block"));
    sm_close(a);
    sm_close(b);
    EXPECT_FALSE(sm_open("blk"));  // gone with its last holder
}

TEST_F(SharedMemory, MailboxRingRecordsWrapAndEvents) {
    SmBlock a = sm_create("mbx", 4096);
    SmBlock b = sm_open("mbx");
    std::string big(4083, 'x');
    EXPECT_EQ(mailbox_put(*a, big.data(), 4084), -1);
    EXPECT_EQ(mailbox_put(*a, big.data(), 4083), 4083);  // the largest record an empty ring takes
    EXPECT_EQ(sm_wait(*b, 0), 1);
    std::vector<char> buf(5000);
    EXPECT_EQ(mailbox_get(*b, buf.data(), 5000), 4083);
    EXPECT_EQ(sm_wait(*b, 50), 0);  // reset once empty

    // Records running past the end of the ring come back intact.
    std::string rec(1500, '\0');
    for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<char>(i * 7 + round);
        ASSERT_EQ(mailbox_put(*a, rec.data(), 1500), 1500);
        ASSERT_EQ(mailbox_put(*a, "tail", 4), 4);
        ASSERT_EQ(mailbox_get(*b, buf.data(), 5000), 1500);
        EXPECT_EQ(std::memcmp(buf.data(), rec.data(), 1500), 0) << round;
        ASSERT_EQ(mailbox_get(*b, buf.data(), 5000), 4);
    }
    // A buffer too small loses that record; the next one reads normally.
    mailbox_put(*a, "0123456789", 10);
    mailbox_put(*a, "ok", 2);
    EXPECT_EQ(mailbox_get(*b, buf.data(), 4), -1);
    EXPECT_EQ(mailbox_get(*b, buf.data(), 100), 2);
    EXPECT_EQ(mailbox_get(*b, buf.data(), 100), 0);

    // A wait wakes at once when a record arrives.
    auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mailbox_put(*a, "wake", 4);
    });
    EXPECT_EQ(sm_wait(*b, 5000), 1);
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));

    // Damaged offsets (a writer that died mid-update) are not followed.
    std::memset(a->view, 0xFF, 8);
    EXPECT_EQ(mailbox_get(*b, buf.data(), 100), 0);
    EXPECT_EQ(mailbox_put(*a, "again", 5), 5);
}

int compare_ints(const void* e, const void* k) {
    int a = *static_cast<const int*>(e), b = *static_cast<const int*>(k);
    return a < b ? -1 : a > b ? 1 : 0;
}

TEST(OrderArrayTest, SearchCodesAndGrowth) {
    OrderArray* a = order_array_create(16, 16, compare_ints, nullptr);
    int v[] = {5, 1, 3, 3};
    uint32_t idx = 99;
    EXPECT_EQ(order_array_search(a, &v[0], &idx), kOrderEmpty);
    EXPECT_EQ(idx, 0u);
    for (int i = 0; i < 3; ++i) ASSERT_NE(order_array_add(a, &v[i]), nullptr);
    void** again = order_array_add(a, &v[3]);
    EXPECT_EQ(*again, &v[2]);
    EXPECT_EQ(a->count, 3u);
    EXPECT_EQ(*static_cast<int*>(a->items[0]), 1);
    EXPECT_EQ(*static_cast<int*>(a->items[2]), 5);
    int probe;
    struct Case {
        int key;
        int code;
        uint32_t index;
    } cases[] = {{0, kOrderBeforeFirst, 0},
                 {9, kOrderAfterLast, 3},
                 {4, kOrderNotFound, 2},
                 {3, kOrderFound, 1}};
    for (const Case& c : cases) {
        probe = c.key;
        EXPECT_EQ(order_array_search(a, &probe, &idx), c.code) << c.key;
        EXPECT_EQ(idx, c.index) << c.key;
    }
    EXPECT_EQ(order_array_add(a, nullptr), nullptr);

    // Growth past the capacity and a search by halving over many elements.
    static int many[100];
    OrderArray* b = order_array_create(16, 16, compare_ints, nullptr);
    for (int i = 99; i >= 0; --i) {
        many[i] = i * 2;
        ASSERT_NE(order_array_add(b, &many[i]), nullptr);
    }
    EXPECT_EQ(b->capacity, 112u);
    for (int i = 0; i < 100; ++i) {
        probe = i * 2;
        ASSERT_NE(order_array_find(b, &probe), nullptr) << i;
        probe = i * 2 + 1;
        EXPECT_EQ(order_array_find(b, &probe), nullptr);
    }
    order_array_free(a);
    order_array_free(b);
}

}  // namespace
}  // namespace pm
