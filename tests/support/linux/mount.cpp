/*
 * Gives tests small file systems: a tmpfs mounted by system call, or an ext4 or exfat image built
 * and mounted through shell tools. The image is formatted on construction and deleted on
 * destruction, so between the two it can be unmounted and mounted elsewhere with its contents
 * kept. The first failure leaves its reason in skip_, after which mount_at returns false at once.
 */
#include "tests/support/mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pm::test {
namespace {

bool sh(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// Trailing line feeds and spaces are cut so the output can go into another command; a failed popen
// gives an empty string.
std::string sh_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

bool can_mount() {
    return geteuid() == 0;
}

bool mount_tmpfs(const std::string& where, const std::string& size) {
    return can_mount() && ::mount("none", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

void detach_mount(const std::string& where) {
    ::umount2(where.c_str(), MNT_DETACH);
}

MountedImage::MountedImage(const std::string& kind, const std::string& image_dir, int size_mb)
    : kind_(kind) {
    static int counter = 0;
    image_ = image_dir + "/" + kind + "-" + std::to_string(getpid()) + "-" +
             std::to_string(++counter) + ".img";
    if (geteuid() != 0) {
        skip_ = "mounting a file-system image needs root";
        return;
    }
    std::string mkfs = kind == "exfat" ? "mkfs.exfat " : "mkfs.ext4 -q -F ";
    if (!sh("truncate -s " + std::to_string(size_mb) + "M " + image_) || !sh(mkfs + image_))
        skip_ = "cannot make a " + kind + " image (" + mkfs + "missing?)";
}

bool MountedImage::mount_at(const std::string& where) {
    if (!skip_.empty()) return false;
    std::filesystem::create_directories(where);
    bool ok;
    if (kind_ == "exfat") {
        // The FUSE helper gets an explicit loop device, which must be detached separately; for
        // ext4, "-o loop" leaves loop_ empty.
        loop_ = sh_out("losetup -f --show " + image_);
        ok = !loop_.empty() && sh("mount.exfat-fuse " + loop_ + " " + where);
    } else {
        ok = sh("mount -o loop " + image_ + " " + where);
    }
    if (!ok) {
        skip_ = "cannot mount a " + kind_ + " image here (no loop device or driver)";
        if (!loop_.empty()) sh("losetup -d " + loop_);
        loop_.clear();
        return false;
    }
    where_ = where;
    return true;
}

void MountedImage::unmount() {
    if (!where_.empty()) {
        // A busy mount falls back to a lazy unmount.
        sh("umount " + where_) || sh("umount -l " + where_);
        std::error_code ec;
        std::filesystem::remove(where_, ec);
    }
    if (!loop_.empty()) sh("losetup -d " + loop_);
    // Cleared, so the destructor's call after an explicit unmount does nothing.
    where_.clear();
    loop_.clear();
}

MountedImage::~MountedImage() {
    unmount();
    std::error_code ec;
    std::filesystem::remove(image_, ec);
}

}  // namespace pm::test
