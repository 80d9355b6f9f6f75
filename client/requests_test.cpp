// The requests as they go on the wire, and the one rule for the version in
// effect at a time.
#include "client/requests.h"

#include <gtest/gtest.h>

#include "client/replies.h"
#include "engine/ipc/commands.h"

namespace pm::client {
namespace {

std::string wire(const Request& r) {
    return json::write(r.body.get());
}

TEST(Requests, KeysAsTheProtocolNamesThem) {
    FID f;
    f.b.fill(0xab);
    struct Case {
        Request request;
        std::string text;
    } cases[] = {
        {request::status(), "{ \"cmdid\": 1 }"},
        {request::delete_device(u"/E/"), "{ \"cmdid\": 13, \"root\": L\"\\w002f\\w0045\\w002f\" }"},
        {request::unlock(u"/E/", std::nullopt, true),
         "{ \"cmdid\": 11, \"root\": L\"\\w002f\\w0045\\w002f\", \"save\": 1 }"},
        {request::list_versions(u"/E/", -5, 3000000000),
         "{ \"cmdid\": 7, \"root\": L\"\\w002f\\w0045\\w002f\", \"timeBegin\": 0, \"timeEnd\": "
         "2147483647 }"},
    };
    for (const Case& c : cases) EXPECT_EQ(wire(c.request), c.text);
    json::Ref restore = request::restore(u"/E/", f, u"/C/t", 5).body;
    EXPECT_EQ(json::as_int(json::object_get(restore.get(), "cmdid").get()), CMD_CHECKOUT);
    EXPECT_TRUE(json::object_get(restore.get(), "mtime"));
    EXPECT_TRUE(json::object_get(restore.get(), "path"));
    EXPECT_FALSE(json::object_get(request::restore(u"/E/", f, u"/C/t", -1).body.get(), "mtime"));
    // A password travels as its digest, never as text.
    std::string unlock = wire(request::unlock(u"/E/", std::string("secret"), false));
    EXPECT_EQ(unlock.find("secret"), std::string::npos);
    EXPECT_NE(unlock.find("\"passwd\": \"5ebe2294ecd0e0f08eab7690d2a6ee69\""), std::string::npos)
        << unlock;
    EXPECT_FALSE(request::check_update().answered);
    EXPECT_TRUE(request::backup_now().answered);
}

// The version in effect at T is asked as begin = end = T, which the engine
// answers with that one version; nothing precedes 0 (which the engine would
// read as no bound), and the newest is the one in effect at the last time
// the wire carries.
TEST(Requests, TheVersionInEffectAtATime) {
    EXPECT_FALSE(request::version_at(u"/E/", 0));
    EXPECT_FALSE(request::version_at(u"/E/", -1));
    auto at = request::version_at(u"/E/", 1700000000);
    ASSERT_TRUE(at);
    EXPECT_EQ(json::as_int(json::object_get(at->body.get(), "timeBegin").get()), 1700000000);
    EXPECT_EQ(json::as_int(json::object_get(at->body.get(), "timeEnd").get()), 1700000000);
    json::Ref newest = request::newest_version(u"/E/").body;
    EXPECT_EQ(json::as_int(json::object_get(newest.get(), "timeBegin").get()), kTimeMax);
    EXPECT_EQ(json::as_int(json::object_get(newest.get(), "timeEnd").get()), kTimeMax);

    FID a, b, c;
    a.b.fill(1);
    b.b.fill(2);
    c.b.fill(3);
    reply::Versions list{0, {{300, c, c}, {200, b, b}, {100, a, a}}};
    struct Case {
        int64_t at;
        int64_t date;  // 0: none
    } cases[] = {{99, 0}, {100, 100}, {150, 100}, {200, 200}, {299, 200}, {kTimeMax, 300}};
    for (const Case& k : cases) {
        auto v = reply::in_effect(list, k.at);
        EXPECT_EQ(v ? v->date : 0, k.date) << k.at;
    }
}

TEST(Requests, PasswordBytes) {
    std::optional<std::string> out;
    EXPECT_TRUE(password_bytes(u"", out));
    EXPECT_FALSE(out);
    EXPECT_TRUE(password_bytes(u"密码", out));
    EXPECT_EQ(out, std::string("密码"));
    EXPECT_TRUE(password_bytes(u"\xd83d\xde00", out));  // a pair is one character
    EXPECT_FALSE(password_bytes(std::u16string(1, u'\xd800'), out));
}

}  // namespace
}  // namespace pm::client
