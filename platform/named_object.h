// Named objects shared by the processes of one user and one login session.
//
// The namespace is a folder only the user can enter; PELLOMAR_SESSION, when
// set, names the session so test runs never meet a user's own engine. An
// object exists exactly while some process holds a handle to it: a holder that
// crashes leaves nothing stale behind. Handles are owned; closing the last one
// ends the object. Thread-safe.
#pragma once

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

}  // namespace plat
