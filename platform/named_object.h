// Named objects shared by the processes of one user and one login session.
//
// Names are the design's ("Local\mutex.x", "Local\event.x", "Local\filemap.x",
// "PellomarLoaderMutex"). PELLOMAR_SESSION, when set, names the session so
// test runs never meet each other or a user's own engine. An object exists
// exactly while some process holds a handle to it: a holder that crashes
// leaves nothing stale behind. Handles are owned; closing the last one ends
// the object. Objects are the user's alone: one that belongs to someone else
// is refused (EACCES). Thread-safe.
//
// On Linux the namespace is a folder only the user can enter, per session,
// each kind of object apart. On Windows they are the kernel's objects of
// those names in the session's namespace, the kinds sharing it; with
// PELLOMAR_SESSION set the name is followed by "@" and the session, any "\"
// in it written as "/" ("Local\mutex.x@tests-42").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace plat {

enum class WaitResult { signaled, abandoned, timeout, failed };
inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

class NamedMutex {
  public:
    virtual ~NamedMutex() = default;
    // Waits for ownership. `abandoned` means the previous owner died holding
    // it: the caller owns it now and should treat guarded data with suspicion.
    virtual WaitResult lock(uint32_t timeout_ms) = 0;
    virtual void unlock() = 0;
};

// Creates the mutex or opens the existing one; *existed tells which. When it
// is new and initially_owned is set, the caller owns it. Null with errno set on
// failure (EACCES when the object belongs to someone else).
std::unique_ptr<NamedMutex> create_named_mutex(std::string_view name, bool initially_owned,
                                               bool* existed);

// Opens an existing mutex; null (ENOENT) when nobody holds one of that name.
std::unique_ptr<NamedMutex> open_named_mutex(std::string_view name);

// An event: signalled or not. A manual-reset event stays signalled until
// reset; an auto-reset one lets exactly one waiter through per set.
class NamedEvent {
  public:
    virtual ~NamedEvent() = default;
    virtual void set() = 0;
    virtual void reset() = 0;
    // signaled, timeout or failed; wakes at once when set.
    virtual WaitResult wait(uint32_t timeout_ms) = 0;
};

std::unique_ptr<NamedEvent> create_named_event(std::string_view name, bool manual_reset,
                                               bool initially_set, bool* existed);
std::unique_ptr<NamedEvent> open_named_event(std::string_view name);

// Shared memory of a fixed size, whole pages, zeroed when made.
class SharedMapping {
  public:
    virtual ~SharedMapping() = default;
    virtual uint8_t* data() = 0;
    virtual size_t size() const = 0;  // the mapped region: a whole number of pages
};

std::unique_ptr<SharedMapping> create_shared_mapping(std::string_view name, size_t size,
                                                     bool* existed);
std::unique_ptr<SharedMapping> open_shared_mapping(std::string_view name);

}  // namespace plat
