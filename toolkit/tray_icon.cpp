/*
 * Keeps one record for the icon: a change is written into the record, flags names the fields that
 * matter, and the whole record goes to deliver. setIcon and setTip first compare with the record
 * and return true without a delivery when nothing would change.
 */
#include "toolkit/tray_icon.h"

namespace {

// Program-wide, UI thread only.
uint32_t g_lastId = 0;

// field counts the end mark too, so a tipSize of 128 leaves 127 characters.
std::u16string cut(std::u16string_view text, size_t field) {
    return std::u16string(text.substr(0, field - 1));
}

}  // namespace

t_trayIcon::t_trayIcon(uint32_t callbackMessage) {
    data_.callbackMessage = callbackMessage;
    data_.id = ++g_lastId;
}

bool t_trayIcon::add(t_icon icon, plat::ui::Window window) {
    data_.window = window;
    data_.icon = icon;
    data_.flags = nifMessage | nifIcon;
    return deliver(nimAdd, data_);
}

bool t_trayIcon::remove() {
    bool ok = deliver(nimDelete, data_);
    // Delivered before the window and id are cleared, because the area needs them to find the
    // icon.
    data_.window = plat::ui::Window::none;
    data_.id = 0;
    return ok;
}

bool t_trayIcon::setIcon(t_icon icon) {
    if (icon == data_.icon) return true;
    data_.icon = icon;
    data_.flags = nifIcon;
    return deliver(nimModify, data_);
}

bool t_trayIcon::setTip(std::u16string_view text) {
    std::u16string tip = cut(text, tipSize);
    if (tip == data_.tip) return true;
    data_.tip = std::move(tip);
    data_.flags = nifTip;
    return deliver(nimModify, data_);
}

bool t_trayIcon::showBalloon(std::u16string_view text, const char16_t* title, uint32_t infoFlags) {
    data_.info = cut(text, infoSize);
    // A null title keeps the one from the last balloon.
    if (title) data_.infoTitle = cut(title, infoTitleSize);
    data_.infoFlags = infoFlags;
    data_.flags = nifInfo;
    return deliver(nimModify, data_);
}
