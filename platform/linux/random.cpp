/*
 * Fills a buffer from getrandom, going on after short reads and interrupting signals until n
 * reaches zero; other errors return -1.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace plat {

int random_fill(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace plat
