// The rows and drop-down entries of the main window: a file of a version, a
// backup device, one version of a day, one view style of the file list.
// What a person reads in them is host paths (hostText). UI thread.
#pragma once

#include <cstdint>

#include "desktop/item_device.h"
#include "desktop/kernal_records.h"
#include "toolkit/dropdown.h"
#include "toolkit/listview.h"

// One row of the file list, made from a file entry of the engine client.
class t_listItemFile : public t_listview_item {
  public:
    explicit t_listItemFile(const t_fileEntry& entry);

    // 0 the display name, 1 the size, 2 the type name, 3 the modification
    // time (relative within 30 days); "未知" for any other column.
    t_str columnText(int column) override;

    t_str path;  // as the window keeps it: "/C/docs/a.txt", "C:", "\自动备份列表"
    bool isFolder;
    bool subscription;
    bool stored;
    int64_t size;
    int64_t time;
    t_str displayName;
    t_str typeName;
};

// A backup device in the device drop-down: its volume's name and where a
// person finds it on this host.
class t_dropdownItemDevice : public t_dropdown::t_item, public t_itemDevice_base {
  public:
    explicit t_dropdownItemDevice(const t_deviceRecord& record) : t_itemDevice_base(record) {}

    // name + "(" + the drive's host folder + ")".
    t_str titleText() override;
    // "*" for a device of this host, else " ", then the title.
    t_str menuText() override;
};

// One version of the day picked: its time of day, or its full date and time
// when it is not of that day (the version in effect at the day's start).
class t_itemPacketTime : public t_dropdown::t_item {
  public:
    t_itemPacketTime(int64_t date, int64_t dayStart) : date(date), dayStart(dayStart) {}

    t_str titleText() override { return text(); }
    t_str menuText() override { return text(); }
    t_str text() const;

    int64_t date;
    int64_t dayStart;
};

// A view style of the file list: the control shows only its picture.
class t_itemListStyle : public t_dropdown::t_item {
  public:
    t_itemListStyle(std::u16string_view text, int mode) : text(text), mode(mode) {}

    t_str titleText() override { return {}; }
    t_str menuText() override { return text; }

    t_str text;
    int mode;  // the list view's mode number
};
