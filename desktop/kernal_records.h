// What the engine client hands to the windows: plain records read from the
// engine's replies, with the defaults the windows rely on when a reply leaves
// a member out. Paths in them are in the form the windows keep ("E:\",
// "/C/docs/a.txt", "C:" and "\" at a version's root; kernal_paths.h); what a
// person reads is made from them with hostText.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/fid.h"
#include "toolkit/str.h"

// One backup device the engine has open.
struct t_deviceRecord {
    t_str path;  // its root, "E:\"
    // The volume's name: the reply's "name" when the engine gives one, else
    // the label of the drive (a folder-mapped drive: the folder's name).
    t_str name;
    t_str mountPoint;  // the host folder of the drive, "/media/ann/stick"; empty when unknown
    // Both stay 0 unless the reply gives the volume's size and free space.
    uint64_t usedBytes = 0;
    uint64_t totalBytes = 0;
    bool hasPassword = true;  // a reply without "has_passwd" counts as protected
    bool local = false;       // always set by the listing
    int64_t skipped = 0;      // files its last backup pass left out
};

// The engine's state for the tray and the progress display.
struct t_statusRecord {
    enum { idle = 0, backingUp = 1, noDevice = 2 };
    int state = noDevice;  // also when the engine cannot be reached
    t_str summary;
    t_str bubble;           // a notice to show once, or empty
    t_str progressMessage;  // "正在备份(完成42.5%)" while backing up
    t_str processing;       // "正在备份：/home/ann/a.txt ... -" while a file is stored
    int progress = 0;       // per mille, 0..1000
    // Files the latest pass of each device left out, summed; 0 when none.
    int64_t skipped = 0;
    // The engine's device change number and its completed backup passes:
    // the device list and the file list are asked for again only when
    // these move. -1 when the engine does not say.
    int64_t devices = -1;
    int64_t pass = -1;
};

// One version of a device.
struct t_versionRecord {
    int64_t date = 0;  // seconds since 1970
    pm::FID commit;
    pm::FID tree;
};

// One path in automatic backup (the host's list, asked through a device).
struct t_subscriptionRecord {
    t_str alias;
    t_str localPath;   // as the engine keeps it, "/C/home/ann/docs"
    t_str devicePath;  // the path it is recorded under, same form
    bool isFolder = false;
};

// One row of a folder listing.
struct t_fileEntry {
    t_str path;  // "/C/docs/a.txt", "C:" for a drive at a version's root
    t_str name;
    bool isFolder = false;
    int64_t size = 0;
    int64_t time = 0;           // modification time, seconds since 1970
    bool subscription = false;  // a row of the auto-backup list folder
    bool stored = false;        // a stored object that can be opened or restored
};

// One file a backup pass left out.
struct t_skippedFile {
    t_str path;    // the engine's form, "/C/home/ann/x"
    t_str reason;  // "symlink", "pipe", "socket", "device", "unreadable", "too_long"
    t_str error;   // the system's text, with "unreadable"
};

// What the last completed backup pass over a device left out.
struct t_skippedList {
    int64_t count = 0;  // all of them; files holds at most the first 10,000
    int64_t time = 0;   // when the pass ended, seconds since 1970; 0: no pass yet
    std::vector<t_skippedFile> files;
};
