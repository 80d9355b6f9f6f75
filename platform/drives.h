// The drive table: which letters exist and which host folder each names.
//
// On Linux C: is the whole local tree, and mounted external volumes get
// letters from D: on that stay theirs across plug-ins and across processes;
// on Windows the letters are the system's. PELLOMAR_DRIVES ("E=/path;F=/path",
// on Windows "E=C:\\path;F=...") adds or overrides letters; a mapped folder
// counts as a removable drive and is present only while the folder exists.
// Every call re-reads the table, so drives come and go as the system changes.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class DriveType { fixed, removable, remote, cdrom };

struct Drive {
    char letter;       // 'C'..'Z'
    std::string root;  // host folder, no trailing slash except "/"
    DriveType type;
};

struct VolumeInfo {
    std::u16string label;
    uint32_t serial = 0;
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
};

// Present drives, in letter order.
std::vector<Drive> list_drives();
std::optional<Drive> find_drive(char letter);
// 0, or -1 with errno set (ENOENT when the drive is not present).
int volume_info(char letter, VolumeInfo& out);

// A path of the programs to the host path it names. Two forms:
// - engine form, "/E/a/b" ("/E" for the drive's root): a leading "/", the
//   drive letter (upper case) as the first component, then names separated by
//   "/" alone, each taken as it is ("\\" and ":" are parts of names here);
// - drive form, "E:\\a\\b" or "E:": "\\" and "/" both separate. The engine
//   writes device roots this way; it cannot carry a name holding "\\".
// "." and ".." are resolved lexically, never above the drive root. A path
// with neither a leading "/" nor a drive is taken relative to the current
// folder. Fails (ENOENT) for a drive that is not present, (EINVAL) for a path
// the host cannot name.
std::optional<std::string> native_to_host(std::u16string_view native);
// Host path from outside (command line, HOME) to drive form, through the
// drive whose folder is the longest prefix. Relative paths are made absolute.
// Only for paths whose names hold no "\\" (program folders): the rest use
// host_to_engine.
std::optional<std::u16string> host_to_native(std::string_view host);
// The same to engine form ("/C/home/ann/log 10:30.txt"), every name as it is.
std::optional<std::u16string> host_to_engine(std::string_view host);

// The physical disks that hold a drive's volume, by their kernel names
// ("sda", "nvme0n1", "loop3"), from sysfs: a partition counts as its disk, a
// mapped or RAID volume as every disk beneath it. Empty for a folder-mapped
// drive (it stands for a stick of its own), a drive that is not present and
// a volume on no block device (network, overlay). Sorted, no duplicates.
// On Windows the names are "PhysicalDrive0" and so on, from the volume's
// extents.
std::vector<std::string> volume_disks(char letter);
// The letter of the drive holding the system (on Windows the drive of
// WINDIR; on Linux C:, the whole local tree): the disks under it are the
// ones a backup device must not be on.
char system_drive();

}  // namespace plat
