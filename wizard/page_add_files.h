// The device wizard's files page: the files and folders to take into
// automatic backup on the new device. "桌面" and "我的文档" add the user's
// desktop and documents folders once each; "添加自动备份" adds whatever the
// person picks. The list only grows; at finish every entry is subscribed in
// list order. Paths are host paths, as the person reads them. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/kernal.h"
#include "toolkit/checkbox.h"
#include "toolkit/listbox.h"
#include "toolkit/system_controls.h"
#include "wizard/wizard.h"

class t_wizardDevice_AddFiles : public t_wizardPage {
  public:
    // One file or folder of the list.
    class t_itemFile : public t_listbox::t_item {
      public:
        // A file's size is read now; a folder (or what cannot be read) has
        // none.
        explicit t_itemFile(std::u16string_view path);
        // The path, and " (" + its size text + ")" for a file with a size.
        t_str displayText() override;

        t_str path;
        // 64 bits: a file of 4 GiB or more shows its real size.
        int64_t size = 0;
    };

    t_wizardDevice_AddFiles(t_wizard* wizard, t_str& deviceRoot, t_kernal& kernal);

    // Adds the folder unless the list shows it already.
    void addSpecialFolder(plat::ui::SpecialFolder which);
    // Takes every entry into automatic backup on the wizard's device; the
    // first failure stops.
    t_result subscribe(t_errorChain& chain);

    bool onCommand(int code, int id) override;

    static constexpr int listId = 0, addId = 1, desktopId = 2, documentsId = 3;

    // Owned by the page's layout manager.
    t_listbox* fileList;
    t_str& deviceRoot;
    t_kernal& kernal;
};
