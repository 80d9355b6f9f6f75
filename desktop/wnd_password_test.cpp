// The password prompt on the real window system: what the caller reads
// after each way of ending it.
#include "desktop/wnd_password.h"

#include "desktop/dialog_test_support.h"

namespace dialogs_test {
namespace {

using Prompt = DialogTest;

// "确定" gives 1 with the password and the remember flag, "取消" 2, and the
// close box 1 with nothing typed kept (the caller then sends no password).
TEST_F(Prompt, TheResultsAndWhatTheCallerReads) {
    const std::u16string prompt = u"设备 n(/media/ann/n) 受密码保护，请输入密码：";
    enum class End { ok, cancel, closeBox };
    struct Case {
        End end;
        bool tick;
        int result;
        std::u16string password;
        bool remember;
    } cases[] = {
        {End::ok, true, 1, u"秘密 口令", true},
        {End::ok, false, 1, u"秘密 口令", false},
        {End::cancel, true, 2, u"", false},
        {End::closeBox, true, 1, u"", false},
    };
    bool first = true;
    for (const Case& c : cases) {
        t_wndPassword d(prompt);
        person->then([&] {
            uit::pump(30);
            EXPECT_EQ(ui::get_text(d.window), u"输入密码");
            EXPECT_NE(findControl(d, prompt), nullptr);
            EXPECT_FALSE(d.rememberBox->isChecked());
            typeInto(d.passwordBox, u"秘密 口令");
            if (c.tick) clickControl(d.rememberBox);
            EXPECT_EQ(d.rememberBox->isChecked(), c.tick);
            if (first) {
                uit::park_pointer();
                std::string detail;
                EXPECT_TRUE(uit::matches_kept_screenshot(d.window, "password-prompt", &detail))
                    << detail;
                first = false;
            }
            switch (c.end) {
                case End::ok:
                    uit::click_button(windowOf(findControl(d, u"确定")));
                    break;
                case End::cancel:
                    uit::click_button(windowOf(findControl(d, u"取消")));
                    break;
                case End::closeBox:
                    uit::close_box(d.window);
                    break;
            }
        });
        person->start();
        EXPECT_EQ(d.doModal(person.get(), ui::style::overlapped_window, 229, 130), c.result);
        EXPECT_TRUE(person->stop());
        EXPECT_EQ(d.password, c.password);
        EXPECT_EQ(d.remember, c.remember);
    }
    EXPECT_TRUE(person->boxes.empty());
}

}  // namespace
}  // namespace dialogs_test
