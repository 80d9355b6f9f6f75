// Who may use what this layer makes: the current user, and nobody else.
// Named kernel objects and the files a started program writes get a
// security descriptor that names the user as owner and grants the user
// alone every right; an existing object is trusted only when the user owns
// it. Internal to platform/windows. Thread-safe.
#pragma once

#include <windows.h>

namespace plat::win {

// The current user's SID (from the process token), or null (errno set).
PSID user_sid();

// Attributes for a new object or file that only the current user may use;
// inherit: whether a started program may inherit the handle. Null (errno
// set) when the user's SID cannot be found out.
SECURITY_ATTRIBUTES* owner_only(bool inherit);

// Whether the kernel object behind h is owned by the current user. False
// with errno EACCES when it belongs to someone else (or its owner cannot be
// read).
bool owned_by_user(HANDLE h);

}  // namespace plat::win
