// The leak-checking allocator for the engine's raw content buffers.
//
// Every block carries a 32-byte header: sequence number, size, two guard
// words and the MD5 of its call site (file and line). Per call site a record
// of live bytes and blocks is kept in a keyed table, so a leak shows where it
// was allocated. Freeing or resizing a block whose guard words do not match
// does nothing. Ordinary C++ objects use RAII and standard containers instead.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

namespace pm {

// Sets the allocator up; once per process, later calls do nothing. 0 or -1.
int leakcheck_init();

void* leak_alloc(size_t n, std::source_location site = std::source_location::current());
// Null p allocates; on failure the old block stays valid and null is returned.
void* leak_realloc(void* p, size_t n, std::source_location site = std::source_location::current());
void leak_free(void* p);

struct LeakSite {
    std::string file;
    uint32_t line = 0;
    int64_t bytes = 0;   // live bytes allocated there
    int64_t blocks = 0;  // live blocks allocated there
};
// Call sites with live blocks, for diagnostics and tests.
std::vector<LeakSite> leakcheck_sites();

// Owner of a block from leak_alloc.
struct LeakFree {
    void operator()(void* p) const { leak_free(p); }
};
template <typename T>
using leak_ptr = std::unique_ptr<T, LeakFree>;

}  // namespace pm
