// Real file systems for tests: a small image formatted and mounted through a
// loop device. Needs root (CI runs as root); `skip_reason` says why a machine
// cannot do it, for GTEST_SKIP.
#pragma once

#include <string>

namespace pm::test {

// Whether this process may mount (root on Linux; never on Windows).
bool can_mount();
// A size-limited tmpfs at `where` ("4600k"): a small device that fills up.
// False where the machine cannot mount.
bool mount_tmpfs(const std::string& where, const std::string& size);
// Detaches what is mounted at `where` at once, busy or not, as a stick
// pulled out.
void detach_mount(const std::string& where);

class MountedImage {
  public:
    // kind: "ext4" (kernel) or "exfat" (the FUSE driver from Debian).
    MountedImage(const std::string& kind, const std::string& image_dir, int size_mb = 16);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool mount_at(const std::string& where);
    void unmount();
    const std::string& skip_reason() const { return skip_; }
    const std::string& mount_point() const { return where_; }

  private:
    std::string kind_, image_, where_, loop_, skip_;
};

}  // namespace pm::test
