// The device wizard's device page: the drives that can become a backup
// device, the filter that keeps to removable ones (every volume on the disk
// that holds "/" left out), and an optional password typed twice. Next is
// enabled only for a chosen drive that holds no backup device yet and, with
// the password box checked, two equal texts. The drive set is watched every
// second; a change rebuilds the list and clears the choice. Which drives hold
// a device is what the engine last said (t_engineDevices): the watch asks for
// the engine's status and lists its devices only when its device number
// moved, and so does a person's act; drawing a row or checking the choice
// asks nothing. At finish the page makes the chosen drive a backup device
// through the engine. UI thread.
#pragma once

#include <cstdint>

#include "desktop/kernal.h"
#include "toolkit/checkbox.h"
#include "toolkit/listbox.h"
#include "toolkit/static.h"
#include "toolkit/system_controls.h"
#include "wizard/engine_devices.h"
#include "wizard/wizard.h"

class t_wizardDevice_NewDevice : public t_wizardPage {
  public:
    // One drive of the list.
    class t_itemDriver : public t_listbox::t_item {
      public:
        // root: "E:\"; devices: what the engine last said of its devices.
        t_itemDriver(std::u16string_view root, const t_engineDevices& devices);
        // label + " (" + the drive's host folder + ")", and " <已初始化>"
        // when the engine knows a backup device on its letter.
        t_str displayText() override;

        t_str root;
        t_str label;
        // A removable or fixed drive with a readable volume.
        bool eligible = false;
        // The engine listed a backup device on its letter when the item was
        // made (false when the engine could not be asked).
        bool initialised = false;
    };

    t_wizardDevice_NewDevice(t_wizard* wizard, t_str& deviceRoot, t_kernal& kernal,
                             t_engineDevices& devices);

    // Rebuilds the list from the drive table and what the engine last said,
    // and clears the choice unless keepChoice (kept anyway while another page
    // is shown); a kept choice stays while the drive is still there.
    t_result refresh(t_errorChain& chain, bool keepChoice = false);
    // The texts under the list and beside the passwords, and Next.
    void validate();
    // The password rows follow the use-password box.
    void updatePasswordControls();
    // Makes the chosen drive a backup device (with the password when the box
    // is checked) and remembers its root in the wizard.
    t_result createDevice(t_errorChain& chain);

    // Lays the page out with the drive column no wider than leaves the
    // password rows their room.
    void onSize() override;
    void onPageCreated() override;
    void onPageShown() override;
    void onTimer(uintptr_t id) override;
    bool onCommand(int code, int id) override;

    static constexpr int listId = 0, onlyRemovableId = 1, usePasswordId = 2, passwordId = 3,
                         verifyId = 4;
    static constexpr uintptr_t watchTimer = 0;

    // A text above the list that is cut (with an ellipsis) rather than
    // widen the column beyond maxWidth.
    class t_prompt : public t_static {
      public:
        t_prompt() : t_static(-1, u"", skin::none) {}
        t_size preferredSize() override;
        void paint(plat::ui::DrawContext& dc) override;
        int maxWidth = 0;  // 0: no limit
    };

    // Owned by the page's layout manager.
    t_listbox* driveList;
    t_prompt* prompt;
    t_checkbox* onlyRemovable;
    t_static* status;
    t_edit* verifyEdit;
    t_static* verifyLabel;
    t_edit* passwordEdit;
    t_static* passwordLabel;
    t_checkbox* usePassword;

    // The letters present at the last refresh, bit 0 for A:.
    uint32_t lastDriveMask = 0;
    t_str& deviceRoot;
    t_kernal& kernal;
    t_engineDevices& engineDevices;

  private:
    void refreshShowingErrors(bool keepChoice = false);
    // Asks the engine what changed since it was last asked (listAnyway: its
    // device list whatever its status says); true when the drives holding a
    // device changed. The rows follow only at the next rebuild.
    bool askEngine(bool listAnyway = false);
    void validateNow();
    void relayout();
    // Set while the list is rebuilt or the engine is asked: a window that
    // keeps painting during a request may see the watch fire inside, and a
    // rebuild there would free the items the outer one uses.
    bool busy_ = false;
};

// The letters the drive table has now, bit 0 for A:.
uint32_t logicalDriveMask();
