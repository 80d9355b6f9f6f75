#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include "engine/service/engine.h"

int main(int argc, char** argv) {
    // Objects are read and sealed in buffers of a few MiB on every core.
    // Taken from the heap and reused, they cost no page faults; the
    // allocator's default maps each one afresh once freed blocks have been
    // given back, and faulting 2 MiB in again per object took as long as
    // decrypting it. Freed memory above 8 MiB still goes back.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    int code = pm::engine_main(argc, argv);
    // The worker threads are never joined: ending the process ends them, and
    // static destructors must not run under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}
