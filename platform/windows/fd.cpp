#include "platform/fd.h"

#include <io.h>

namespace plat {

// The C runtime's descriptors: those the platform layer opens for itself
// (plat::fs keeps a table of its own).
int close_descriptor(int fd) {
    return ::_close(fd);
}

}  // namespace plat
