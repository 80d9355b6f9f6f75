// Messaging between real processes: each part is a run of tests/ipc_peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

using test::Peer;

const std::string kPeer = PELLOMAR_IPC_PEER;

class Messaging : public testing::Test {
  protected:
    void SetUp() override {
        test::isolate();
        // A session of its own per test: no registry survives from another.
        session_ = "ipc-" + std::to_string(getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name();
        pm::test::set_env("PELLOMAR_SESSION", session_);
    }
    std::string session_;
};

TEST_F(Messaging, PacketsOfEverySizeTravel) {
    Peer server({kPeer, "server"});
    ASSERT_EQ(server.line(), "ready");
    for (const char* size : {"100", "1023", "1024", "1048576"}) {
        Peer client({kPeer, "client", size, "3"});
        EXPECT_EQ(client.line(), "port 1025") << size;
        // Large requests are acknowledged before the reply; nothing stays pending.
        EXPECT_EQ(client.line(), "good 3 pending 0") << size;
    }
}

TEST_F(Messaging, ClientPortsAreHandedOutAndReused) {
    Peer server({kPeer, "server"});
    ASSERT_EQ(server.line(), "ready");
    auto first = std::make_unique<Peer>(std::vector<std::string>{kPeer, "client", "100", "1"});
    EXPECT_EQ(first->line(), "port 1025");
    Peer second({kPeer, "client", "100", "1"});
    EXPECT_EQ(second.line(), "port 1026");
    EXPECT_EQ(first->line(), "good 1 pending 0");
    first->close_input();
    EXPECT_EQ(first->wait(5000), 0);
    first.reset();
    Peer third({kPeer, "client", "100", "1"});
    EXPECT_EQ(third.line(), "port 1025");
}

TEST_F(Messaging, CrashedPeersAreSurvived) {
    auto server = std::make_unique<Peer>(std::vector<std::string>{kPeer, "server"});
    ASSERT_EQ(server->line(), "ready");
    auto client = std::make_unique<Peer>(std::vector<std::string>{kPeer, "client", "2000", "2"});
    EXPECT_EQ(client->line(), "port 1025");
    EXPECT_EQ(client->line(), "good 2 pending 0");
    client->kill_hard();
    client.reset();
    // Still serving after a client vanished.
    auto after_client =
        std::make_unique<Peer>(std::vector<std::string>{kPeer, "client", "100", "1"});
    after_client->line();
    EXPECT_EQ(after_client->line(), "good 1 pending 0");
    after_client->kill_hard();
    after_client.reset();

    // The server killed too: nothing of the session is left, and a new one
    // makes the registry and port 1 again.
    server->kill_hard();
    server.reset();
    Peer again({kPeer, "server"});
    EXPECT_EQ(again.line(), "ready");
    Peer fresh({kPeer, "client", "5000", "1"});
    fresh.line();
    EXPECT_EQ(fresh.line(), "good 1 pending 0");
}

// Ports of clients killed without closing are taken again, and a server
// that has met more than its 127 peer slots' worth of clients still answers
// every new one (the quietest slot makes room).
TEST_F(Messaging, KilledClientsPortsAndPeerSlotsAreReused) {
    Peer server({kPeer, "server"});
    ASSERT_EQ(server.line(), "ready");
    {
        Peer doomed({kPeer, "client", "100", "1"});
        EXPECT_EQ(doomed.line(), "port 1025");
        EXPECT_EQ(doomed.line(), "good 1 pending 0");
        doomed.kill_hard();
    }
    Peer next({kPeer, "client", "100", "1"});
    EXPECT_EQ(next.line(), "port 1025");
    EXPECT_EQ(next.line(), "good 1 pending 0");

#if defined(__SANITIZE_THREAD__)
    // 130 peer processes at once are too heavy under ThreadSanitizer; the
    // slot table is single-threaded code, covered by the debug build.
    GTEST_SKIP() << "the crowd of clients runs in the debug build";
#endif
    std::vector<std::unique_ptr<Peer>> crowd;
    for (int i = 0; i < 130; ++i) {
        crowd.push_back(
            std::make_unique<Peer>(std::vector<std::string>{kPeer, "client", "100", "1"}));
        ASSERT_EQ(crowd.back()->line(), "port " + std::to_string(1026 + i));
        ASSERT_EQ(crowd.back()->line(), "good 1 pending 0") << "client " << i;
    }
}

TEST_F(Messaging, SessionsDoNotMeet) {
    Peer server({kPeer, "server"});
    ASSERT_EQ(server.line(), "ready");
    pm::test::set_env("PELLOMAR_SESSION", session_ + "-other");
    Peer stranger({kPeer, "client", "100", "1"});
    EXPECT_EQ(stranger.line(), "init -1");  // no registry in that session
    pm::test::set_env("PELLOMAR_SESSION", session_);
    // And a second server in the same session finds the registry taken.
    Peer rival({kPeer, "server"});
    EXPECT_EQ(rival.line(), "init -107");
}

TEST_F(Messaging, UnacknowledgedLargePacketsAreBounded) {
    Peer server({kPeer, "mute-server"});  // never reads its mailbox... but large notices are small
    ASSERT_EQ(server.line(), "ready");
    // The pending ring keeps 127 large packets (full when tail + 1 = head);
    // the mailbox of 4096 bytes holds 4088 / 18 = 227 notices, so the ring
    // is what refuses the 128th.
    Peer flood({kPeer, "flood", "128"});
    EXPECT_EQ(flood.line(), "sent 127");
}

TEST_F(Messaging, MisbehavingPeersDoNotStopTheServer) {
    Peer server({kPeer, "server"});
    ASSERT_EQ(server.line(), "ready");
    Peer bad({kPeer, "misbehave"});
    EXPECT_EQ(bad.line(), "answered");
    Peer pinger({kPeer, "ping"});
    EXPECT_EQ(pinger.line(), "pong");
}

}  // namespace
}  // namespace pm
