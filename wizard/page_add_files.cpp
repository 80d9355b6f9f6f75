/*
 * Collects paths in a list box and later hands them to the engine for automatic backup. Commands
 * from the page's controls append rows, and those rows are the only record of what was chosen.
 * Subscribing walks them with the device root as it stands at that moment, since the page holds it
 * by reference.
 */
#include "wizard/page_add_files.h"

#include <sys/stat.h>

#include "platform/unicode.h"
#include "toolkit/static.h"

namespace ui = plat::ui;

t_wizardDevice_AddFiles::t_itemFile::t_itemFile(std::u16string_view path) : path(path) {
    struct stat st;
    // Only a regular file gets a size; a folder or a failed stat leaves 0.
    if (::stat(plat::narrow(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
}

t_str t_wizardDevice_AddFiles::t_itemFile::displayText() {
    t_str text = path;
    // An empty file has size 0 too, so it shows as a bare path, like a folder.
    if (size > 0) {
        text += u" (";
        text.appendSizeText(size);
        text += u")";
    }
    return text;
}

t_wizardDevice_AddFiles::t_wizardDevice_AddFiles(t_wizard* wizard, t_str& deviceRoot,
                                                 t_kernal& kernal)
    : t_wizardPage(wizard, u"添加备份文件"), deviceRoot(deviceRoot), kernal(kernal) {
    // Docked right one after the other: read from the left they are the
    // button, "桌面", "我的文档".
    addLine(side::top, new t_static(-1, u"请加入需要自动备份的文件：", skin::none));
    addItem(side::right, new t_checkbox(documentsId, u"我的文档", skin::none));
    addItem(side::right, new t_checkbox(desktopId, u"桌面", skin::none));
    addItem(side::right, new t_buttonStd(addId, u"添加自动备份", 96, 18));
    fileList = new t_listbox(listId, 200, 50);
    addLine(side::top, fileList);
}

void t_wizardDevice_AddFiles::addSpecialFolder(ui::SpecialFolder which) {
    std::u16string path = plat::widen(ui::special_folder(which));
    if (path.empty() || fileList->contains(path)) return;
    fileList->addItem(std::make_unique<t_itemFile>(path));
}

// An empty list succeeds without a request. After a failure this loop undoes nothing: if the
// second of three rows fails, the first was already accepted and the third is not tried.
t_result t_wizardDevice_AddFiles::subscribe(t_errorChain& chain) {
    for (int i = 0; i < fileList->count(); ++i) {
        auto* item = static_cast<t_itemFile*>(fileList->itemAt(i));
        if (item && failed(kernal.addAutoBackup(chain, deviceRoot, item->path))) return failure();
    }
    return success();
}

bool t_wizardDevice_AddFiles::onCommand(int, int id) {
    switch (id) {
        // When the picker returns nothing no row is added, yet the command still counts as
        // handled.
        case addId:
            // Picked items are taken as they come, twice if picked twice.
            if (auto picked = ui::pick_file_or_folder(window, u"请选择需要加入自动备份的文件："))
                fileList->addItem(std::make_unique<t_itemFile>(plat::widen(*picked)));
            return true;
        case desktopId:
            addSpecialFolder(ui::SpecialFolder::desktop);
            return true;
        case documentsId:
            addSpecialFolder(ui::SpecialFolder::documents);
            return true;
        default:
            return false;
    }
}
