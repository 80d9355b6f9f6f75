/*
 * Passes records between processes through a ring in a shared mapping. The mapping starts with two
 * 32-bit offsets, first where the next write goes, then where the next read starts; the ring fills
 * the rest. Each record is a 4-byte length followed by its bytes, and equal offsets mean an empty
 * ring. Putting and getting work under the mutex and set or clear the event as records come and
 * go, so a reader can wait on the event and then get.
 */
#include "engine/ipc/shared_memory.h"

#include <algorithm>
#include <cstring>

#include "engine/base/format.h"

namespace pm {
namespace {

std::string object_name(const char* kind, std::string_view name) {
    std::string n = strformat("Local\\%s.%s", kind, name);
    if (n.size() > 260) n.resize(260);
    return n;
}

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint32_t& field(sm_handle& h, int i) {
    return *reinterpret_cast<uint32_t*>(h.view + 4 * i);
}

// Copies into the ring at offset, wrapping at its end; the new offset.
uint32_t ring_write(sm_handle& h, uint32_t off, const uint8_t* src, uint32_t n) {
    uint8_t* ring = h.view + 8;
    // The part that fits before the ring's end; the rest goes to its start. With usable 100,
    // offset 98 and 4 bytes, two land at 98 and two at 0, and the new offset is 2.
    uint32_t first = std::min(n, h.usable - off);
    std::memcpy(ring + off, src, first);
    std::memcpy(ring, src + first, n - first);
    return (off + n) % h.usable;
}

uint32_t ring_read(sm_handle& h, uint32_t off, uint8_t* dst, uint32_t n, uint32_t keep) {
    const uint8_t* ring = h.view + 8;
    // Only `keep` bytes go to dst, but the offset moves past all n.
    uint32_t first = std::min(n, h.usable - off);
    if (dst) {
        std::memcpy(dst, ring + off, std::min(first, keep));
        // With usable 100, offset 95, n 10 and keep 7, five bytes come from the end and two from
        // the start, yet the offset moves on by ten to 5.
        if (keep > first) std::memcpy(dst + first, ring, std::min(n - first, keep - first));
    }
    return static_cast<uint32_t>((static_cast<uint64_t>(off) + n) % h.usable);
}

bool attach(sm_handle& h) {
    // Offsets are 32-bit, so a larger mapping is refused; 16 bytes leave a ring of 8 after the two
    // offsets.
    if (!h.mapping || h.mapping->size() < 16 || h.mapping->size() > UINT32_MAX) return false;
    h.view = h.mapping->data();
    h.usable = static_cast<uint32_t>(h.mapping->size() - 8);
    return true;
}

}  // namespace

SmBlock sm_create(std::string_view name, uint32_t size) {
    bool existed = false;
    // The mutex comes first and is held from its creation, so a process that opens the block waits
    // until both offsets are zero.
    auto mutex = plat::create_named_mutex(object_name("mutex", name), true, &existed);
    if (!mutex) return nullptr;
    if (existed) return nullptr;  // creation never attaches to an existing block
    auto h = std::make_unique<sm_handle>();
    h->mutex = std::move(mutex);
    h->event = plat::create_named_event(object_name("event", name), true, false, nullptr);
    bool map_existed = false;
    h->mapping = plat::create_shared_mapping(object_name("filemap", name),
                                             std::max<uint32_t>(size, 16), &map_existed);
    if (!h->event || !attach(*h)) {
        h->mutex->unlock();
        return nullptr;
    }
    h->event->reset();
    put32(h->view, 0);
    put32(h->view + 4, 0);
    h->mutex->unlock();
    return h;
}

SmBlock sm_open(std::string_view name) {
    auto mutex = plat::open_named_mutex(object_name("mutex", name));
    if (!mutex) return nullptr;
    // The creator holds the mutex until the block is set up.
    mutex->lock(plat::kWaitForever);
    auto h = std::make_unique<sm_handle>();
    h->opened = true;
    h->mutex = std::move(mutex);
    h->event = plat::open_named_event(object_name("event", name));
    h->mapping = plat::open_shared_mapping(object_name("filemap", name));
    bool ok = h->event && attach(*h);
    h->mutex->unlock();
    return ok ? std::move(h) : nullptr;
}

void sm_close(SmBlock& h) {
    h.reset();
}

int sm_lock(sm_handle& h, int32_t timeout_ms) {
    auto r = h.mutex->lock(timeout_ms < 0 ? plat::kWaitForever : static_cast<uint32_t>(timeout_ms));
    // A holder that died mid-update may leave the offsets inconsistent; the
    // mailbox code checks them before use.
    return r == plat::WaitResult::signaled || r == plat::WaitResult::abandoned ? 0 : -1;
}

void sm_unlock(sm_handle& h) {
    h.mutex->unlock();
}
void sm_signal(sm_handle& h) {
    h.event->set();
}
void sm_unsignal(sm_handle& h) {
    h.event->reset();
}

// Waiting does not clear the event; draining the mailbox does. Don't hold the mutex here, since a
// writer needs it to put the record that sets the event.
int sm_wait(sm_handle& h, uint32_t timeout_ms) {
    switch (h.event->wait(timeout_ms)) {
        case plat::WaitResult::signaled:
            return 1;
        case plat::WaitResult::timeout:
            return 0;
        default:
            return -1;
    }
}

int mailbox_put(sm_handle& h, const void* bytes, uint32_t length) {
    sm_lock(h, -1);
    uint32_t w = field(h, 0), r = field(h, 1);
    if (w >= h.usable || r >= h.usable)
        w = r = field(h, 0) = field(h, 1) = 0;  // damaged: start afresh
    uint64_t free = r > w ? r - w : static_cast<uint64_t>(r) + h.usable - w;
    // The ring may never fill up, because equal offsets mean empty. With usable 100, write offset
    // 90 and read offset 10, 20 bytes are free: 16 bytes plus the length are refused, while 15 fit
    // and leave the write offset at 9.
    if (free <= static_cast<uint64_t>(length) + 4) {
        sm_unlock(h);
        return -1;
    }
    uint8_t len[4];
    put32(len, length);
    w = ring_write(h, w, len, 4);
    w = ring_write(h, w, static_cast<const uint8_t*>(bytes), length);
    // Stored only after the bytes are in place, so a writer that dies while copying leaves no
    // half-written record visible.
    field(h, 0) = w;
    sm_signal(h);
    sm_unlock(h);
    return static_cast<int>(length);
}

bool mailbox_empty(sm_handle& h) {
    sm_lock(h, -1);
    bool empty = field(h, 0) == field(h, 1);
    sm_unlock(h);
    return empty;
}

int mailbox_get(sm_handle& h, void* buffer, uint32_t size) {
    sm_lock(h, -1);
    uint32_t w = field(h, 0), r = field(h, 1);
    if (w >= h.usable || r >= h.usable) w = r = field(h, 0) = field(h, 1) = 0;
    if (r == w) {
        sm_unsignal(h);
        sm_unlock(h);
        return 0;
    }
    uint8_t len[4];
    r = ring_read(h, r, len, 4, 4);
    uint32_t length = get32(len);
    // Bytes between the end of the length field and the write offset. With usable 100, write
    // offset 9 and read offset 94, that is 9 + 100 - 94 = 15.
    uint32_t stored = w >= r ? w - r : w + h.usable - r;
    if (length > stored) {
        // A length the ring cannot hold: a damaged mailbox. Drop everything.
        field(h, 1) = w;
        sm_unsignal(h);
        sm_unlock(h);
        return -1;
    }
    r = ring_read(h, r, static_cast<uint8_t*>(buffer), length, std::min(length, size));
    field(h, 1) = r;
    // The event stays set while further records wait, so a reader that takes one record per
    // wake-up still gets the rest.
    if (r != w)
        sm_signal(h);
    else
        sm_unsignal(h);
    sm_unlock(h);
    return length <= size ? static_cast<int>(length) : -1;
}

}  // namespace pm
