#include "toolkit/tray_area.h"

#include "platform/drives.h"
#include "toolkit/program_path.h"

namespace ui = plat::ui;

t_trayArea::t_trayArea(uint32_t callbackMessage, std::u16string title)
    : t_trayIcon(callbackMessage), title_(std::move(title)) {}

t_trayArea::~t_trayArea() {
    ui::remove_tray_icon(shown_);
}

t_result t_trayArea::setPicture(t_errorChain& chain, t_icon icon, std::u16string_view fileName) {
    t_str path;
    if (failed(programRelativePath(chain, path, u"image", fileName))) return failure();
    pictures_[icon] = plat::native_to_host(path).value_or("");
    return success();
}

std::string t_trayArea::pictureOf(t_icon icon) const {
    auto it = pictures_.find(icon);
    return it == pictures_.end() ? std::string() : it->second;
}

bool t_trayArea::deliver(uint32_t message, const t_record& record) {
    switch (message) {
        case nimAdd:
            // Added again while shown: a host came back and the window
            // answers its taskbarCreated. The icon is there already; it
            // shows what the record holds, its tip included.
            if (shown_ != ui::TrayIcon::none) {
                ui::set_tray_tip(shown_, record.tip);
                return ui::set_tray_picture(shown_, pictureOf(record.icon));
            }
            shown_ = ui::add_tray_icon({title_, pictureOf(record.icon), record.tip, this});
            return shown_ != ui::TrayIcon::none;
        case nimModify: {
            bool ok = shown_ != ui::TrayIcon::none;
            // A balloon is shown once, when it is given: later records
            // still carry its text but not the flag.
            if ((record.flags & nifInfo) && !record.info.empty()) {
                uint32_t kind = record.infoFlags & 0xF;  // none 0, info 1, warning 2, error 3
                ui::show_notification(record.infoTitle.empty() ? title_ : record.infoTitle,
                                      record.info,
                                      kind == 3   ? ui::mb::icon_error
                                      : kind == 2 ? ui::mb::icon_warning
                                                  : ui::mb::icon_information);
                ok = true;
            }
            if (!ok) return false;
            if (record.flags & nifIcon) ok = ui::set_tray_picture(shown_, pictureOf(record.icon));
            if (record.flags & nifTip) ui::set_tray_tip(shown_, record.tip);
            return ok;
        }
        case nimDelete: {
            bool was = shown_ != ui::TrayIcon::none;
            ui::remove_tray_icon(shown_);
            shown_ = ui::TrayIcon::none;
            return was;
        }
    }
    return false;
}

void t_trayArea::click(ui::Point screen, uint32_t down, uint32_t up) {
    click_ = screen;
    // Copies: the window may end this object while it handles the press.
    const ui::Window window = record().window;
    const uint32_t message = record().callbackMessage, id = record().id;
    ui::send_message(window, message, id, down);
    ui::send_message(window, message, id, up);
}

void t_trayArea::tray_activate(ui::TrayIcon, ui::Point screen) {
    click(screen, ui::msg::left_down, ui::msg::left_up);
}

void t_trayArea::tray_menu(ui::TrayIcon, ui::Point screen) {
    click(screen, ui::msg::right_down, ui::msg::right_up);
}

void t_trayArea::tray_host_appeared(ui::TrayIcon) {
    ui::send_message(record().window, taskbarCreated, 0, 0);
}
