#include "tests/support/mount.h"

namespace pm::test {

bool can_mount() {
    return false;
}

bool mount_tmpfs(const std::string&, const std::string&) {
    return false;
}

void detach_mount(const std::string&) {}

// File-system images are mounted by the Linux tests (loop devices, FUSE);
// under Windows a volume is whatever the system maps to a letter.
MountedImage::MountedImage(const std::string& kind, const std::string&, int)
    : kind_(kind), skip_("mounting a file-system image is a Linux test") {}

bool MountedImage::mount_at(const std::string&) {
    return false;
}

void MountedImage::unmount() {}

MountedImage::~MountedImage() = default;

}  // namespace pm::test
