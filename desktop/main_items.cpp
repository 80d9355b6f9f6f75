#include "desktop/main_items.h"

#include "desktop/kernal_paths.h"
#include "toolkit/file_icons.h"

namespace {

// "C:": a whole drive at a version's root.
bool isDriveRow(const t_str& path) {
    return path.size() == 2 && path[1] == u':';
}

}  // namespace

t_listItemFile::t_listItemFile(const t_fileEntry& entry)
    : path(entry.path),
      isFolder(entry.isFolder),
      subscription(entry.subscription),
      stored(entry.stored),
      size(entry.size),
      time(entry.time) {
    // From the name alone: the file itself exists only in the backup.
    t_fileTypeInfo info = fileTypeInfo(entry.name, entry.isFolder);
    // The name as it is: the type lookup cuts at a "\", which is a part of
    // a name here ("back\slash.txt").
    displayName = entry.name;
    typeName = info.typeName;
    icons[0] = info.smallIcon;
    icons[1] = info.largeIcon;
    if (isDriveRow(path)) {
        // A person knows a drive by the host folder it maps ("/" for C:).
        displayName = hostText(path);
        if (t_icon small = themeIcon("drive-harddisk", 16)) icons[0] = small;
        if (t_icon large = themeIcon("drive-harddisk", 32)) icons[1] = large;
    }
}

t_str t_listItemFile::columnText(int column) {
    t_str s;
    switch (column) {
        case 0:
            return displayName;
        case 1:
            return s.appendSizeText(size);
        case 2:
            return typeName;
        case 3:
            return s.appendRelativeTimeText(time, 2592000);
        default:
            return t_str(u"未知");
    }
}

t_str t_dropdownItemDevice::titleText() {
    t_str s = nameText;
    s += u"(";
    s += mountPoint.empty() ? hostText(pathText) : mountPoint;
    s += u")";
    return s;
}

t_str t_dropdownItemDevice::menuText() {
    t_str s(local ? u"*" : u" ");
    s += titleText();
    return s;
}

t_str t_itemPacketTime::text() const {
    t_str s;
    const int64_t d = date - dayStart;
    if (d >= 0 && d <= 86399)
        return s.format(u"%02d时%02d分%02d秒", int(d / 3600), int(d % 3600 / 60), int(d % 60));
    return s.appendTimeText(date);
}
