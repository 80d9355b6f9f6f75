// Named shared blocks and mailboxes. A block is a shared mapping guarded by
// a named mutex, with a named manual-reset event that is set exactly while
// records wait in its mailbox. Blocks are visible to the processes of one
// user and session.
//
// Threads: any; every access to a mailbox holds the block's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/named_object.h"

namespace pm {

struct sm_handle {
    bool opened = false;  // false: this process created the block
    std::unique_ptr<plat::NamedMutex> mutex;
    std::unique_ptr<plat::NamedEvent> event;
    std::unique_ptr<plat::SharedMapping> mapping;
    uint8_t* view = nullptr;
    uint32_t usable = 0;  // the mapped region minus the 8 bytes of offsets
};
using SmBlock = std::unique_ptr<sm_handle>;

// Null when the name exists already (creation never attaches) or fails.
SmBlock sm_create(std::string_view name, uint32_t size);
// Null when no block of that name exists.
SmBlock sm_open(std::string_view name);
void sm_close(SmBlock& h);
// 0 when the mutex is now held (also when its last holder died holding it).
int sm_lock(sm_handle& h, int32_t timeout_ms);
void sm_unlock(sm_handle& h);
void sm_signal(sm_handle& h);
void sm_unsignal(sm_handle& h);
// 1 signalled, 0 time-out, -1 failed.
int sm_wait(sm_handle& h, uint32_t timeout_ms);

// L, or -1 when the ring has no room for a record of L bytes.
int mailbox_put(sm_handle& h, const void* bytes, uint32_t length);
// Whether no record waits.
bool mailbox_empty(sm_handle& h);
// The record's length, 0 when empty, -1 when it was longer than the buffer
// (it is consumed all the same).
int mailbox_get(sm_handle& h, void* buffer, uint32_t size);

}  // namespace pm
