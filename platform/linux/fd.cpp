/*
 * Closes a descriptor through the system call and returns its result unchanged.
 */
#include "platform/fd.h"

#include <unistd.h>

namespace plat {

int close_descriptor(int fd) {
    return ::close(fd);
}

}  // namespace plat
