// t_wndSkipped, "未能备份的文件": what the last backup pass of each device
// left out (symbolic links, special files, files that could not be read,
// paths too long), one row per file with its host path and the reason in
// words, and how many more there are when a device left out more than its
// list holds. Opened by the main window from the status row's notice and
// the "备份" menu with runModal(owner, 0, 0x80CC0000, 0, 640, 400, 0); its
// destruction ends the modal run. UI thread.
#pragma once

#include <memory>

#include "desktop/kernal.h"
#include "toolkit/frame.h"
#include "toolkit/listview.h"
#include "toolkit/static.h"

class t_wndSkipped : public t_frame {
  public:
    explicit t_wndSkipped(t_kernal& kernal);
    ~t_wndSkipped();

    t_result onCreate(t_errorChain& chain) override;
    void onDestroy() override;
    bool onCommand(int code, int id) override;

    // Asks the engine again and shows what it says; a failure is shown and
    // the rows go.
    void refreshList();

    // What a person reads for a file's reason: "符号链接", "特殊文件（管道）",
    // "无法读取：Permission denied", ...
    static t_str reasonText(const t_skippedFile& file);

    t_kernal& kernal;
    t_listviewStd* fileList = nullptr;
    t_static* heading = nullptr;   // the devices and their passes
    t_static* moreLine = nullptr;  // "另有 N 个文件未列出", hidden when none

  private:
    struct t_parts;
    std::unique_ptr<t_parts> parts_;
};
