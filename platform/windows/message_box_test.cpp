#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

constexpr const char16_t* kTitle = u"沛洛备份 - 存储空间不足";
constexpr const char16_t* kText = u"存储空间不足：\n\n    备份设备(E:)中的剩余空间不足";

// Child role "message-box": shows the engine's box and exits at once.
[[maybe_unused]] const bool kChild = [] {
    auto role = test::child_role();
    if (role.size() != 1 || role[0] != "message-box") return false;
    show_message_box(kTitle, kText, MessageIcon::error);
    ExitProcess(5);
    return true;
}();

// Tests never show a box (PELLOMAR_NO_NOTIFY): the call returns at once and
// the line on the error stream is all there is.
TEST(EngineMessageBox, TestsGetTheLineAndNoBox) {
    std::string err = test::temp_path("message-box");
    test::set_env("PELLOMAR_NO_NOTIFY", "1");
    uint32_t pid = test::start_child({"message-box"}, {.err = err});
    ASSERT_NE(pid, 0u);
    int code = 0;
    ASSERT_TRUE(wait_child(pid, &code));
    EXPECT_EQ(code, 5);
    // The line goes through the descriptor the engine's log lines use, whose
    // line ends are the C runtime's business (text mode writes "\r\n").
    std::string line = test::read_whole(err);
    std::erase(line, '\r');
    EXPECT_EQ(
        line,
        "message: 沛洛备份 - 存储空间不足: 存储空间不足：\n\n    备份设备(E:)中的剩余空间不足\n");
    DeleteFileW(win::wide(err).c_str());
}

}  // namespace
}  // namespace plat
