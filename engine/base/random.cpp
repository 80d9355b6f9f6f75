/*
 * Fills a buffer from the platform's random source and reports failures with errno's text.
 */
#include "engine/base/random.h"

#include <cerrno>

#include "engine/base/error.h"
#include "platform/random.h"

namespace pm {

int random_bytes(void* out, size_t n) {
    if (plat::random_fill(out, n) != 0) return error("random bytes: %s", errno_text(errno));
    return 0;
}

}  // namespace pm
