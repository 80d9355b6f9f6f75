#include "desktop/wnd_password.h"

#include "desktop/dialog_fit.h"
#include "toolkit/static.h"

namespace {

enum command { ok = 0, cancel = 1 };

}  // namespace

t_wndPassword::t_wndPassword(std::u16string_view prompt) : prompt(prompt) {
    title = u"输入密码";
    addLine(side::top, new t_static(-1, prompt, skin::none));
    passwordBox = new t_edit(-1, 100, 20, plat::ui::style::edit_password);
    addLine(side::top, passwordBox);
    rememberBox = new t_checkbox(-1, u"将该设备的密码保存到本地", skin::none);
    addLine(side::top, rememberBox);

    addLine(side::bottom);
    addItem(side::right, new t_buttonStd(cancel, u"取消", 64, 24));
    addItem(side::right, new t_buttonStd(ok, u"确定", 64, 24));
}

t_result t_wndPassword::onCreate(t_errorChain& chain) {
    if (failed(t_dialog::onCreate(chain))) return failure();
    growToFit(*this);
    return success();
}

bool t_wndPassword::onCommand(int, int id) {
    switch (id) {
        case ok:
            remember = rememberBox->isChecked();
            password = passwordBox->getText();
            endDialog(1);
            return true;
        case cancel:
            endDialog(2);
            return true;
        default:
            return false;
    }
}
