// What the device wizard knows of the engine's backup devices: the drives
// that hold one and which of them are protected, as the engine last listed
// them. The rows of the drive list and the checks of the device page read
// it; only catchUp and learn ask the engine, so drawing never does. The
// status's device number tells whether a listing would say something new:
// the list is asked for again only when it moves. UI thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/kernal.h"

class t_engineDevices {
  public:
    // One status request, and the device list when the engine's device
    // number moved since the last listing (or the engine does not give
    // one). True when the drives holding a device, or their protection,
    // changed.
    bool catchUp(t_kernal& kernal);
    // The device list, asked now whatever the number says. True on a
    // change as above.
    bool learn(t_kernal& kernal);

    // Whether the engine lists a device on the root's drive letter (any
    // case), as of the last listing. An engine that could not be asked
    // lists none.
    bool holds(std::u16string_view root) const;
    // Whether that device is protected by a password.
    bool isProtected(std::u16string_view root) const;

  private:
    struct t_known {
        char16_t letter;
        bool hasPassword;
        bool operator==(const t_known&) const = default;
    };
    const t_known* find(std::u16string_view root) const;
    bool listNow(t_kernal& kernal, int64_t number);

    std::vector<t_known> devices_;
    // The status's device number at the last listing; -1 before the first
    // or when the engine does not give one.
    int64_t number_ = -1;
    bool listed_ = false;
};
