/*
 * Fills the page entirely in its constructor, before any window exists: the new controls go to the
 * layout manager in order, which owns them and creates them with the page.
 */
#include "wizard/page_welcome.h"

#include "toolkit/static.h"
#include "toolkit/wnd_bmp.h"

namespace {
t_static* text(std::u16string_view s) {
    return new t_static(-1, s, skin::none);
}
}  // namespace

t_wizardDevice_Welcome::t_wizardDevice_Welcome(t_wizard* wizard)
    : t_wizardPage(wizard, u"欢迎使用沛洛备份v1.0") {
    addLine(side::top,
            text(u"在使用沛洛备份v1.0前，您需要首先指定一个备份设备用于存储您的备份内容。"));
    addLine(side::right, new t_wndBmp(u"disks.bmp", -1));
    addLine(side::top, text(u"您可以使用一个移动硬盘或者U盘作为您的备份设备。"));
    addLine(side::top, text(u"不必担心，设备上已有的资料不会被破坏。"));
    addLine(side::top, text(u"请确认可用的移动硬盘或者U盘已经插入。"));
}
