/*
 * Fills a buffer with the system's random bytes, or returns -1 with errno EIO.
 */
#include "platform/random.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <cerrno>

namespace plat {

int random_fill(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        // The count parameter is a 32-bit ULONG, so 2.5 GiB takes three calls.
        ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            errno = EIO;
            return -1;
        }
        p += chunk;
        n -= chunk;
    }
    return 0;
}

}  // namespace plat
