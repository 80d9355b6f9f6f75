/*
 * Lets a person set, change or clear the password of one backup device. The constructor lays out
 * the boxes, with one for the old password only when the device has a password. confirm() then
 * compares the two new entries, asks for consent and passes the change to kernal.changePassword;
 * it ends the dialog only when that succeeds.
 */
#include "desktop/wnd_device_create_password.h"

#include "desktop/dialog_fit.h"
#include "toolkit/static.h"

namespace ui = plat::ui;

namespace {

enum command { ok = 0, cancel = 1 };

// A line of a label and a password box.
t_edit* passwordLine(t_dialog& d, std::u16string_view label) {
    auto* box = new t_edit(-1, 128, 20, ui::style::edit_password);
    d.addLine(side::top);
    d.addItem(side::left, new t_static(-1, label, skin::face));
    d.addItem(side::left, box);
    return box;
}

}  // namespace

t_wndDeviceCreatePassword::t_wndDeviceCreatePassword(t_kernal& kernal,
                                                     const t_itemDevice_base& device)
    : kernal(kernal), device(device), hasPassword(device.hasPassword) {
    title = u"设置密码";
    t_str heading(u"为设备 ");
    heading += device.displayText();
    heading += u" 设置密码。";
    addLine(side::top, new t_static(-1, heading, skin::none));
    if (hasPassword) {
        oldBox = passwordLine(*this, u"原始密码：");
    } else {
        addLine(side::top);
        addItem(side::left, new t_static(-1, u"该设备目前没有设置密码保护。", skin::face));
    }
    newBox = passwordLine(*this, u"\u3000新密码：");
    repeatBox = passwordLine(*this, u"验证密码：");

    addLine(side::bottom);
    addItem(side::right, new t_buttonStd(cancel, u"取消", 64, 24));
    addItem(side::right, new t_static(-1, u" ", skin::none));
    addItem(side::right, new t_buttonStd(ok, u"确定", 64, 24));
}

t_result t_wndDeviceCreatePassword::onCreate(t_errorChain& chain) {
    if (failed(t_dialog::onCreate(chain))) return failure();
    growToFit(*this);
    return success();
}

bool t_wndDeviceCreatePassword::onCommand(int, int id) {
    switch (id) {
        case ok:
            confirm();
            return true;
        case cancel:
            // The dialog's results are not its command ids: a cancel has id 1 and ends with 2,
            // while a completed change starts from id 0 and ends with 1.
            endDialog(2);
            return true;
        default:
            return false;
    }
}

void t_wndDeviceCreatePassword::confirm() {
    // No old box means the device had no password when the window was built; an empty string is
    // passed on instead.
    const t_str oldPassword = oldBox ? oldBox->getText() : t_str();
    const t_str newPassword = newBox->getText();
    const t_str repeated = repeatBox->getText();
    // Two empty boxes match too, which is how a password is cleared: they pass here and lead to
    // the second question below.
    if (newPassword != repeated) {
        ui::message_box(window, u"两次输入的新密码不匹配！", u"提示",
                        ui::mb::ok | ui::mb::icon_warning);
        return;
    }
    const t_str shown = device.displayText();
    t_str question;
    if (!newPassword.empty()) {
        question = u"请保管好您所设置的密码！";
        question += u"\n如果遗忘，可能造成备份设备中的数据无法得以恢复。";
        question += u"\n如果泄露，可能导致未被授权的他人通过备份设备取得您的数据。";
        question += u"\n";
        question += u"\n确定要为设备";
        question += shown;
        question += u"设置密码么？";
    } else {
        question = u"您确定要清除设备";
        question += shown;
        question += u"的密码么？";
        question += u"\n";
        question += u"\n密码清除后，其他人将可以自由访问设备上的数据。";
    }
    // Any answer but OK returns before the kernal is called, so the password stays as it was and
    // the dialog remains open.
    if (ui::message_box(window, question, u"确认", ui::mb::ok_cancel | ui::mb::icon_question) !=
        ui::id::ok)
        return;
    t_errorChain chain;
    // The kernal gets the device by pathText; displayText() serves only the texts a person reads.
    if (failed(kernal.changePassword(chain, device.pathText, oldPassword, newPassword))) {
        showErrors(chain, window);
        return;
    }
    t_str done(u"设备");
    done += shown;
    done += u"密码设置成功";
    ui::message_box(window, done, u"操作完成", ui::mb::ok | ui::mb::icon_information);
    endDialog(1);
}
