// t_listItemDevice: one row of the device manager, made from a device
// record: its name and mount point, whether this host made it, whether it
// has a password, and its free space. UI thread.
#pragma once

#include "desktop/item_device.h"
#include "toolkit/listview.h"

class t_listItemDevice : public t_listview_item, public t_itemDevice_base {
  public:
    explicit t_listItemDevice(const t_deviceRecord& record);

    // 0 the display text, 1 "本地" for a device of this host, 2 "是" for
    // one with a password, 3 the free space ("磁盘满" when there is none).
    t_str columnText(int column) override;
};
