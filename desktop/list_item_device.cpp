#include "desktop/list_item_device.h"

#include "toolkit/file_icons.h"

t_listItemDevice::t_listItemDevice(const t_deviceRecord& record) : t_itemDevice_base(record) {
    // The desktop's picture of a removable drive: every backup device is one
    // (folder-backed drives count as removable too).
    icons[0] = themeIcon("drive-removable-media", 16);
    icons[1] = themeIcon("drive-removable-media", 32);
    if (!icons[0] || !icons[1]) {
        t_fileTypeInfo folder = fileTypeInfo(pathText, true);
        if (!icons[0]) icons[0] = folder.smallIcon;
        if (!icons[1]) icons[1] = folder.largeIcon;
    }
}

t_str t_listItemDevice::columnText(int column) {
    switch (column) {
        case 0:
            return displayText();
        case 1:
            return local ? t_str(u"本地") : t_str();
        case 2:
            return hasPassword ? t_str(u"是") : t_str();
        case 3: {
            // A record without the volume's size says nothing about its space:
            // no text rather than a full disk.
            if (totalBytes == 0) return {};
            const uint64_t free = usedBytes >= totalBytes ? 0 : totalBytes - usedBytes;
            if (free == 0) return t_str(u"磁盘满");
            return t_str().appendSizeText(int64_t(free));
        }
        default:
            return {};
    }
}
