// t_kernal: the desktop programs' only door to the engine. One synchronous
// operation per thing the windows need; each sends one or more requests of
// the command protocol (docs/protocol.md), waits for every reply, and turns
// failures into the Chinese lines the calling window shows with showErrors.
//
// It holds no state of its own: the engine's port belongs to the process's
// one engine connection (engine_link.h, client/connection.h), the status
// spinner to the process, so any window may make one. The requests, the
// reading of the replies and the path forms are the client library's
// (client/); what t_kernal adds is the desktop's own: the Chinese lines, the
// spinner, and the order of the lists. Every
// operation returns a t_result and appends its lines to the caller's chain on
// failure; operations built on others pass the chain on, the inner line first.
// "通讯错误" stands for an exchange that failed: the request could not be sent
// (the engine is gone) or no valid reply came (client/replies.h: a reply
// missing a key the engine always sends is no valid reply).
//
// Roots and folders are in the form the windows keep ("E:\", "\", "C:",
// "/C/docs", "\自动备份列表"; kernal_paths.h); local paths are what a person
// typed or picked (host paths, every name as it is). Lists come in the order
// the windows show them: the reverse of the engine's. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/kernal_records.h"
#include "toolkit/error_chain.h"

class t_kernal {
  public:
    // Starts the engine and binds this process's port.
    // "通讯模块初始化失败" when the engine cannot be started or reached.
    t_result init(t_errorChain& chain);

    // Always succeeds: an engine that cannot be reached shows as state
    // noDevice with the summary "沛洛备份：备份设备未连接".
    t_result getStatus(t_statusRecord& out);

    t_result listDevices(t_errorChain& chain, std::vector<t_deviceRecord>& out);
    // Whether the engine lists a device on the root's drive letter (any case);
    // false on any failure.
    bool isDevicePresent(std::u16string_view root);
    // Makes the drive a backup device, protected by the password unless it is
    // empty (the device wizard). "密码格式错误", "创建设备失败" (also when
    // the drive holds one already).
    t_result createDevice(t_errorChain& chain, std::u16string_view root,
                          std::u16string_view password);
    // Marks the device for erasing. "删除设备失败" when there is none.
    t_result deleteDevice(t_errorChain& chain, std::u16string_view root);

    // Whether the device can be read now (asking also applies a password
    // remembered on this host). "读取密码失败" when the engine cannot tell.
    t_result queryUnlocked(t_errorChain& chain, std::u16string_view root, bool& unlocked);
    // Tries a password (empty: none) for reading; remember keeps it on this
    // host. Succeeds when the device is there, whether the password was right
    // or not: queryUnlocked tells. "密码格式错误", "检查密码失败".
    t_result unlock(t_errorChain& chain, std::u16string_view root, std::u16string_view password,
                    bool remember);
    // An empty old password: the device has none; an empty new one removes
    // it. "密码格式错误", "修改密码失败" (also for a wrong old password).
    t_result changePassword(t_errorChain& chain, std::u16string_view root,
                            std::u16string_view oldPassword, std::u16string_view newPassword);

    // Takes a local file or folder into automatic backup; a path already
    // covered by another subscription succeeds too. "路径太长", "通讯失败",
    // "添加失败". The root may be empty (the list belongs to the host).
    t_result addAutoBackup(t_errorChain& chain, std::u16string_view root,
                           std::u16string_view localPath);
    // Ends the subscription recorded under devicePath. "停止备份失败".
    t_result stopAutoBackup(t_errorChain& chain, std::u16string_view root,
                            std::u16string_view devicePath);
    // The same for a row of the auto-backup list folder; "参数错误" for a
    // folder that is not that one.
    t_result stopAutoBackupItem(t_errorChain& chain, std::u16string_view root,
                                std::u16string_view folder, std::u16string_view itemPath);
    // The host's subscriptions, asked through the device. "订阅列表失败".
    t_result listSubscriptions(t_errorChain& chain, std::u16string_view root,
                               std::vector<t_subscriptionRecord>& out);

    // The versions from begin to end (seconds since 1970; 0: no bound),
    // oldest first. A range holding none gives the version in effect at
    // begin. "查询版本失败".
    t_result listVersions(t_errorChain& chain, std::u16string_view root, int64_t begin, int64_t end,
                          std::vector<t_versionRecord>& out);
    // Removes the version made at exactly that time. "没有找到对应的版本",
    // "版本时间不匹配", "删除版本失败, 不能删除最新版本" (the newest stays).
    t_result deleteVersion(t_errorChain& chain, std::u16string_view root, int64_t date);

    // The rows of a folder of the version in effect at a time: "\" lists the
    // version's root (its hidden names left out) and, last, the auto-backup
    // list folder, which lists the subscriptions. A folder the version does
    // not hold, or no version at all, is an empty list.
    t_result listFolder(t_errorChain& chain, std::u16string_view root, std::u16string_view folder,
                        int64_t time, std::vector<t_fileEntry>& out);
    // A cheap key that changes whenever listFolder would show other rows; the
    // caller compares it with the last one before listing again.
    t_result viewKey(t_errorChain& chain, std::u16string_view root, std::u16string_view folder,
                     int64_t time, std::array<uint8_t, 24>& key);
    // Restores a file or folder of the version in effect at a time to a new
    // local path. "没有找到符合条件的版本", "文件没有找到", "取出内容失败".
    t_result restore(t_errorChain& chain, std::u16string_view root, std::u16string_view path,
                     int64_t time, std::u16string_view target);

    // What the last completed backup pass over the device left out (the
    // first 10,000 in path order, and how many in all). "通讯错误",
    // "查询未能备份的文件失败" (no such device).
    t_result listSkipped(t_errorChain& chain, std::u16string_view root, t_skippedList& out);

    // Asks the engine to look for a new version of the programs.
    t_result checkUpdate();

    // "向上": the folder without its last part; "\" at the top.
    static void parentPath(t_str& folder);
    // "备份列表": the version's root.
    static void homePath(t_str& folder);

  private:
    // The version in effect at a time: the newest not later than it.
    // found stays empty when there is none.
    t_result versionAt(t_errorChain& chain, std::u16string_view root, int64_t time,
                       t_versionRecord& found, bool& any);
};
