/*
 * Wraps malloc, realloc and free so that live memory can be traced to the source line that asked
 * for it. Allocation stores a digest of the call site in the block's header; resizing and freeing
 * find the same record again through that digest. All counting goes through the table that
 * leakcheck_init creates, and until then blocks are handed out uncounted. Records are never
 * removed singly, so a site whose blocks are all freed keeps one with zero blocks.
 */
#include "engine/base/leakcheck.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/base/digest.h"
#include "engine/base/keyed_table.h"

namespace pm {
namespace {

constexpr uint32_t kGuard1 = 0x87654321;
constexpr uint32_t kGuard2 = 0x12345678;

struct Header {
    uint32_t seq;
    uint32_t size;
    uint32_t guard1;
    uint32_t guard2;
    unsigned char site[16];
};
// Callers get the address just past the header, so a 32-byte header keeps malloc's 16-byte
// alignment.
static_assert(sizeof(Header) == 32);

struct SiteRecord {
    std::string file;
    uint32_t line;
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
};

std::atomic<uint32_t> g_seq{0};
KTable* g_sites = nullptr;
std::once_flag g_once;

void site_digest(const SourceSite& site, unsigned char out[16]) {
    std::string key = site.file_name();
    key += ':';
    key += std::to_string(site.line());
    md5(key.data(), key.size(), out);
}

// With a null site this only looks up: a slot created for an unknown digest stays null and
// ktable_create_done drops it. The record is used after the table's lock is released, hence its
// atomic counters.
SiteRecord* record_for(const unsigned char digest[16], const SourceSite* site) {
    if (!g_sites) return nullptr;
    KCreate h;
    void** slot = ktable_get_or_create(g_sites, digest, &h);
    if (!slot) return nullptr;
    if (!*slot && site) {
        // Plain new: the record must not come from this allocator itself.
        auto* r = new SiteRecord;
        r->file = site->file_name();
        r->line = site->line();
        *slot = r;
    }
    auto* r = static_cast<SiteRecord*>(*slot);
    ktable_create_done(&h);
    return r;
}

void account(const Header* h, int64_t blocks, int64_t bytes, const SourceSite* site) {
    if (SiteRecord* r = record_for(h->site, site)) {
        r->blocks += blocks;
        r->bytes += bytes;
    }
}

Header* header_of(void* p) {
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - sizeof(Header));
    return h->guard1 == kGuard1 && h->guard2 == kGuard2 ? h : nullptr;
}

}  // namespace

int leakcheck_init() {
    std::call_once(g_once, [] {
        g_sites =
            ktable_create(16, 640, SIZE_MAX, [](void* v) { delete static_cast<SiteRecord*>(v); });
    });
    return g_sites ? 0 : -1;
}

void* leak_alloc(size_t n, SourceSite site) {
    // Keeps header plus n within 32 bits, so the size field cannot truncate: the largest n is
    // 4294967263.
    if (n > UINT32_MAX - sizeof(Header)) return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + n));
    if (!h) return nullptr;
    h->seq = ++g_seq;
    h->size = static_cast<uint32_t>(n);
    h->guard1 = kGuard1;
    h->guard2 = kGuard2;
    site_digest(site, h->site);
    account(h, 1, static_cast<int64_t>(n), &site);
    return h + 1;
}

void* leak_realloc(void* p, size_t n, SourceSite site) {
    if (!p) return leak_alloc(n, site);
    Header* h = header_of(p);
    if (!h || n > UINT32_MAX - sizeof(Header)) return nullptr;
    // Read before realloc, which may move the block and overwrites nothing here until the new size
    // is stored. Shrinking 100 to 40 accounts -60 bytes and 0 blocks.
    int64_t old = h->size;
    auto* nh = static_cast<Header*>(std::realloc(h, sizeof(Header) + n));
    if (!nh) return nullptr;
    nh->size = static_cast<uint32_t>(n);
    account(nh, 0, static_cast<int64_t>(n) - old, nullptr);  // stays with its first call site
    return nh + 1;
}

void leak_free(void* p) {
    if (!p) return;
    Header* h = header_of(p);
    if (!h) return;
    // Must precede the free, since digest and size live in the block.
    account(h, -1, -static_cast<int64_t>(h->size), nullptr);
    h->guard1 = h->guard2 = 0;  // a stale copy of the pointer no longer passes the check
    std::free(h);
}

std::vector<LeakSite> leakcheck_sites() {
    std::vector<LeakSite> out;
    if (!g_sites) return out;
    KTableIter* it = ktable_iter_open(g_sites);
    void* v;
    while (ktable_iter_next(it, &v)) {
        auto* r = static_cast<SiteRecord*>(v);
        if (r && r->blocks.load() != 0)
            out.push_back({r->file, r->line, r->bytes.load(), r->blocks.load()});
    }
    ktable_iter_close(it);
    return out;
}

}  // namespace pm
