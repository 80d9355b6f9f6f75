// The device data the main window's device drop-down and the device
// manager's rows share: copied from a device record of the engine client.
#pragma once

#include <cstdint>

#include "desktop/kernal_records.h"

class t_itemDevice_base {
  public:
    t_itemDevice_base() = default;
    explicit t_itemDevice_base(const t_deviceRecord& r)
        : pathText(r.path),
          nameText(r.name),
          mountPoint(r.mountPoint),
          usedBytes(r.usedBytes),
          totalBytes(r.totalBytes),
          hasPassword(r.hasPassword),
          local(r.local) {}
    virtual ~t_itemDevice_base() = default;

    // name + "(" + where + ")": how a person recognises the device. Where
    // is the drive's host folder, which a person knows, rather than a
    // drive letter of ours; the root when the folder is unknown.
    t_str displayText() const {
        t_str s = nameText;
        s += u"(";
        s += mountPoint.empty() ? pathText : mountPoint;
        s += u")";
        return s;
    }

    t_str pathText;  // "E:\"
    t_str nameText;
    t_str mountPoint;  // the host folder of the drive; empty when unknown
    uint64_t usedBytes = 0;
    uint64_t totalBytes = 0;
    bool hasPassword = true;
    bool local = false;
};
