// A backup device with no free space: a small ext4 image made a device of
// this host, filled to its last block, then mounted at a drive's folder of
// the desktop tests' world (moved in whole: the engine never sees half a
// device). Needs root and loop devices; skipReason says why a machine
// cannot, for GTEST_SKIP.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/store/repository.h"
#include "tests/support/desktop_world.h"
#include "tests/support/mount.h"
#include "tests/support/test_env.h"

namespace pm::test::desktop {

struct FullVolume {
    pm::test::TempDir images;
    pm::test::MountedImage image{"ext4", images.host(), 8};
    std::string skipReason;  // empty when the device is there

    explicit FullVolume(char letter) {
        const std::string stage = images.host() + "/stage";
        if (!image.mount_at(stage)) {
            skipReason = image.skip_reason();
            return;
        }
        pm::repository repo;
        EXPECT_EQ(pm::create_repository(repo, pm::test::engine_path(stage), nullptr), 0);
        pm::close_repository(repo);
        // Large writes until the volume refuses them, then small ones for
        // what is left of the last blocks.
        int fd = ::open((stage + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        for (size_t chunk : {size_t(1) << 16, size_t(512)}) {
            std::string bytes(chunk, 'x');
            while (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) > 0) {
            }
        }
        if (fd >= 0) ::close(fd);
        image.unmount();
        EXPECT_TRUE(image.mount_at(world().drive(letter)));
    }
};

}  // namespace pm::test::desktop
