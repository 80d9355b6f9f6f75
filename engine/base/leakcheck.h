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
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <vector>

namespace pm {

#if defined(__cpp_lib_source_location)
using SourceSite = std::source_location;
#else
// Compilers whose library lacks std::source_location (clang 14 with
// libstdc++ 12, the fuzzing build) still have the builtins underneath.
struct SourceSite {
    static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE()) {
        return SourceSite{file, static_cast<uint_least32_t>(line)};
    }
    constexpr const char* file_name() const { return file_; }
    constexpr uint_least32_t line() const { return line_; }
    const char* file_;
    uint_least32_t line_;
};
#endif

// Sets the allocator up; once per process, later calls do nothing. 0 or -1.
int leakcheck_init();

void* leak_alloc(size_t n, SourceSite site = SourceSite::current());
// Null p allocates; on failure the old block stays valid and null is returned.
void* leak_realloc(void* p, size_t n, SourceSite site = SourceSite::current());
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
