// The connection's stand-in: requests answered in the engine's place, with
// no engine started, the way an exchange with the engine goes.
#include "client/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/replies.h"
#include "engine/ipc/commands.h"

namespace pm::client {
namespace {

int command(const Request& r) {
    return json::as_int(json::object_get(r.body.get(), "cmdid").get());
}

// Each request reaches the stand-in through the runner and its return is the
// reply, null a failed exchange; start() starts nothing meanwhile. Unset,
// the connection is the one never started that it was.
TEST(Connection, AStandInAnswersInTheEnginesPlaceThroughTheRunner) {
    Connection c;
    std::vector<int> ran, answered;
    c.set_runner([&](const std::function<void()>& exchange) {
        ran.push_back(int(answered.size()));
        exchange();
    });
    c.set_stand_in([&](const Request& r) {
        answered.push_back(command(r));
        if (command(r) != CMD_STATUS) return json::Ref();
        json::Ref status = json::object();
        json::object_add(status.get(), "code", json::integer(0));
        json::object_add(status.get(), "summary", json::wstring(u"沛洛备份：就绪"));
        json::object_add(status.get(), "pass", json::integer(3));
        json::object_add(status.get(), "devices", json::integer(9));
        return status;
    });
    EXPECT_EQ(c.start(), 0);
    EXPECT_FALSE(c.started());

    json::Ref status = c.ask(request::status());
    ASSERT_TRUE(status);
    auto read = reply::status(status.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->summary, u"沛洛备份：就绪");
    EXPECT_EQ(read->devices, 9);
    EXPECT_FALSE(c.ask(request::list_devices()));
    EXPECT_EQ(answered, (std::vector<int>{CMD_STATUS, CMD_LIST_DEVICES}));
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));  // each before the stand-in had it

    c.set_stand_in(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.ask(request::status()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no engine started"), std::string::npos);
    EXPECT_EQ(answered.size(), 2u);
    EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace pm::client
