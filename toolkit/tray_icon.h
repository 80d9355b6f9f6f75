// One icon in the desktop's notification area: the record the area is given
// and the rules for when it is given again. The area itself (the desktop's
// tray protocol) is the desktop client's: it derives from t_trayIcon and
// delivers each record in `deliver`. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

class t_trayIcon {
  public:
    // What the record carries in a delivery (its `flags`).
    static constexpr uint32_t nifMessage = 0x1, nifIcon = 0x2, nifTip = 0x4, nifInfo = 0x10;
    // Why it is delivered.
    static constexpr uint32_t nimAdd = 0, nimModify = 1, nimDelete = 2;
    // The texts' fields and the characters each holds besides its end.
    static constexpr size_t tipSize = 128, infoSize = 256, infoTitleSize = 64;

    // An icon as the client names it (the design's resource numbers: 108 idle,
    // 109 no device, ...); 0 is none.
    using t_icon = uintptr_t;

    struct t_record {
        uint32_t size = 936;
        plat::ui::Window window = plat::ui::Window::none;
        uint32_t id = 0;
        uint32_t flags = 0;
        uint32_t callbackMessage = 0;
        t_icon icon = 0;
        std::u16string tip;        // at most tipSize - 1 characters
        std::u16string info;       // at most infoSize - 1
        std::u16string infoTitle;  // at most infoTitleSize - 1
        uint32_t infoFlags = 0;
    };

    // Takes the next icon id of the program (the first icon gets 1).
    explicit t_trayIcon(uint32_t callbackMessage);
    virtual ~t_trayIcon() = default;
    t_trayIcon(const t_trayIcon&) = delete;
    t_trayIcon& operator=(const t_trayIcon&) = delete;

    bool add(t_icon icon, plat::ui::Window window);
    bool remove();
    // Nothing when the icon is already shown.
    bool setIcon(t_icon icon);
    // Nothing when the tip is already shown.
    bool setTip(std::u16string_view text);
    // title may be null.
    bool showBalloon(std::u16string_view text, const char16_t* title, uint32_t infoFlags);

    const t_record& record() const { return data_; }

  protected:
    // Hands the record to the notification area; true when it took it.
    virtual bool deliver(uint32_t message, const t_record& record) = 0;

  private:
    t_record data_;
};
