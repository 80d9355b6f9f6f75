/*
 * Computes MD5 through the platform layer, over one piece or two.
 */
#include "engine/base/digest.h"

#include "platform/crypto.h"
#include "platform/thread_slot.h"

namespace pm {

void md5(const void* data, size_t n, uint8_t out[16]) {
    plat::crypto::md5(data, n, out);
}

void md5_2(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16]) {
    // One context per thread: hashing allocates nothing.
    static plat::PerThread<plat::crypto::Md5> contexts;
    // The context is reused without a reset here, so it relies on finish leaving it ready for the
    // next message.
    plat::crypto::Md5& h = contexts.get();
    h.update(a, na);
    h.update(b, nb);
    h.finish(out);
}

}  // namespace pm
