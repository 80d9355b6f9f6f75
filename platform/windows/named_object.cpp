// Named objects are the kernel's own mutexes, events and page-file-backed
// mappings: the kernel ends each one when its last handle closes, a holder
// that dies included, and hands a mutex whose owner died to the next waiter
// as abandoned. What Linux had to build with lock files is the system's
// promise here; what remains ours is the name and who may use the object.
//
// Names are the design's ("Local\mutex.<name>", "Local\event.<name>",
// "Local\filemap.<name>", "PellomarLoaderMutex"): the kind is part of the
// name the caller gives, and the three kinds share the kernel's namespace.
// With PELLOMAR_SESSION set, the name is followed by "@" and the session
// ("Local\mutex.x@tests-42"), every "\" in the session written as "/"
// (a name may hold no "\" after its namespace), so test runs never meet
// each other or a user's engine.
//
// Every object is made with a descriptor that grants the current user alone
// any access; an existing object the user does not own is refused (EACCES),
// whoever made it first.
#include "platform/named_object.h"

#include <cerrno>
#include <string>

#include "platform/windows/security.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

using win::Handle;

std::wstring kernel_name(std::string_view name) {
    std::wstring n = win::wide(name);
    wchar_t session[256];
    DWORD len = GetEnvironmentVariableW(L"PELLOMAR_SESSION", session, 256);
    if (len > 0 && len < 256) {
        n += L'@';
        for (DWORD i = 0; i < len; ++i) n += session[i] == L'\\' ? L'/' : session[i];
    }
    return n;
}

// The error of a failed create or open, as errno. A name held by an object
// of another kind exists already; it is not a bad handle of ours.
void set_errno(DWORD error) {
    errno = error == ERROR_INVALID_HANDLE ? EEXIST : win::errno_of(error);
}

// Runs make (a Create... call given the owner-only attributes) and checks
// whose object came back.
template <class Make>
Handle created(Make make, bool* existed) {
    SECURITY_ATTRIBUTES* sa = win::owner_only(false);
    if (!sa) return {};
    SetLastError(ERROR_SUCCESS);
    Handle h(make(sa));
    DWORD error = GetLastError();
    if (!h) {
        set_errno(error);
        return {};
    }
    bool was = error == ERROR_ALREADY_EXISTS;
    if (was && !win::owned_by_user(h.get())) return {};
    if (existed) *existed = was;
    return h;
}

Handle opened(HANDLE raw) {
    Handle h(raw);
    if (!h) {
        set_errno(GetLastError());
        return {};
    }
    if (!win::owned_by_user(h.get())) return {};
    return h;
}

WaitResult wait_on(HANDLE h, uint32_t timeout_ms) {
    switch (WaitForSingleObject(h, timeout_ms == kWaitForever ? INFINITE : timeout_ms)) {
        case WAIT_OBJECT_0:
            return WaitResult::signaled;
        case WAIT_ABANDONED:
            return WaitResult::abandoned;
        case WAIT_TIMEOUT:
            return WaitResult::timeout;
        default:
            win::fail();
            return WaitResult::failed;
    }
}

// Recursive for its owning thread, like the Linux mutexes made to match.
class WinMutex final : public NamedMutex {
  public:
    explicit WinMutex(Handle h) : h_(std::move(h)) {}
    WaitResult lock(uint32_t timeout_ms) override { return wait_on(h_.get(), timeout_ms); }
    void unlock() override { ReleaseMutex(h_.get()); }

  private:
    Handle h_;
};

class WinEvent final : public NamedEvent {
  public:
    explicit WinEvent(Handle h) : h_(std::move(h)) {}
    void set() override { SetEvent(h_.get()); }
    void reset() override { ResetEvent(h_.get()); }
    WaitResult wait(uint32_t timeout_ms) override { return wait_on(h_.get(), timeout_ms); }

  private:
    Handle h_;
};

class WinMapping final : public SharedMapping {
  public:
    WinMapping(Handle h, void* view, size_t size) : h_(std::move(h)), view_(view), size_(size) {}
    ~WinMapping() override { UnmapViewOfFile(view_); }
    uint8_t* data() override { return static_cast<uint8_t*>(view_); }
    size_t size() const override { return size_; }

  private:
    Handle h_;
    void* view_;
    size_t size_;
};

size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Maps the whole section; its size is what the kernel made, whole pages,
// which for an existing mapping may be more than the caller asked for but
// never less.
std::unique_ptr<SharedMapping> mapped(Handle h, size_t at_least) {
    if (!h) return nullptr;
    void* view = MapViewOfFile(h.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        win::fail();
        return nullptr;
    }
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < at_least) {
        UnmapViewOfFile(view);
        errno = EINVAL;
        return nullptr;
    }
    return std::make_unique<WinMapping>(std::move(h), view, info.RegionSize);
}

}  // namespace

std::unique_ptr<NamedMutex> create_named_mutex(std::string_view name, bool initially_owned,
                                               bool* existed) {
    std::wstring n = kernel_name(name);
    Handle h = created(
        [&](SECURITY_ATTRIBUTES* sa) { return CreateMutexW(sa, initially_owned, n.c_str()); },
        existed);
    if (!h) return nullptr;
    return std::make_unique<WinMutex>(std::move(h));
}

std::unique_ptr<NamedMutex> open_named_mutex(std::string_view name) {
    Handle h = opened(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kernel_name(name).c_str()));
    if (!h) return nullptr;
    return std::make_unique<WinMutex>(std::move(h));
}

std::unique_ptr<NamedEvent> create_named_event(std::string_view name, bool manual_reset,
                                               bool initially_set, bool* existed) {
    std::wstring n = kernel_name(name);
    Handle h = created(
        [&](SECURITY_ATTRIBUTES* sa) {
            return CreateEventW(sa, manual_reset, initially_set, n.c_str());
        },
        existed);
    if (!h) return nullptr;
    return std::make_unique<WinEvent>(std::move(h));
}

std::unique_ptr<NamedEvent> open_named_event(std::string_view name) {
    Handle h = opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, kernel_name(name).c_str()));
    if (!h) return nullptr;
    return std::make_unique<WinEvent>(std::move(h));
}

std::unique_ptr<SharedMapping> create_shared_mapping(std::string_view name, size_t size,
                                                     bool* existed) {
    // A section cannot be empty: the smallest is one page.
    size_t page = page_size();
    size_t whole = size == 0 ? page : (size + page - 1) / page * page;
    uint64_t bytes = whole;
    std::wstring n = kernel_name(name);
    bool was = false;
    Handle h = created(
        [&](SECURITY_ATTRIBUTES* sa) {
            return CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE,
                                      static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                      n.c_str());
        },
        &was);
    auto m = mapped(std::move(h), size);
    if (m && existed) *existed = was;
    return m;
}

std::unique_ptr<SharedMapping> open_shared_mapping(std::string_view name) {
    return mapped(opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kernel_name(name).c_str())),
                  0);
}

}  // namespace plat
