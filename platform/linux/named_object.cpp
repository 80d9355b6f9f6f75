// Named objects live as small files in a per-user, per-session folder.
//
// Lifetime: every handle holds a shared flock on its object's file. Under the
// namespace guard lock, a creator that can take an exclusive flock knows that
// nobody holds the object, so it starts it afresh whatever an earlier crashed
// holder left in the file; the kernel drops a dead holder's flock for us. The
// last handle to close removes the file.
//
// Mutexes are robust, process-shared, recursive pthread mutexes in the file's
// mapping, so a waiter gets the mutex of an owner that died (reported as
// abandoned) instead of waiting forever.
#include "platform/named_object.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

#include "platform/linux/named_object_impl.h"

namespace plat::detail {

std::string session_name() {
    if (const char* s = std::getenv("PELLOMAR_SESSION"); s && *s) return s;
    std::ifstream in("/proc/self/sessionid");
    unsigned long id = 0;
    if (in >> id && id != 4294967295UL) return std::to_string(id);
    return "0";
}

namespace {

// Keeps names flat and harmless as file names: "Local\mutex.x" stays readable,
// anything outside a small safe set is written as %XX.
std::string escape(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool owned_private(int fd, bool dir) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0) return false;
    return dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

std::string namespace_dir() {
    // Objects are small files made and removed at every large packet: they
    // belong on a memory file system (the session's runtime folder, else
    // /dev/shm), not on a disk.
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string root =
        (base && *base) ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string dir = root + "/pellomar-" + std::to_string(getuid()) + "-" + escape(session_name());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {};
    if (!owned_private(fd.get(), true)) {
        errno = EACCES;  // someone else made this folder: never share objects with them
        return {};
    }
    return dir;
}

std::unique_ptr<ObjectFile> ObjectFile::open(std::string_view kind, std::string_view name,
                                             size_t size, bool create, bool* existed,
                                             const std::function<bool(void*)>& init) {
    std::string dir = namespace_dir();
    if (dir.empty()) return nullptr;
    Fd guard(::open((dir + "/.guard").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (guard.get() < 0) return nullptr;
    while (flock(guard.get(), LOCK_EX) != 0)
        if (errno != EINTR) return nullptr;

    std::string path = dir + "/" + std::string(kind) + "." + escape(name);
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    Fd fd(::open(path.c_str(), flags, 0600));
    if (fd.get() < 0) return nullptr;
    if (!owned_private(fd.get(), false)) {
        errno = EACCES;
        return nullptr;
    }
    bool fresh = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (fresh && !create) {
        // Nobody holds it: the object does not exist, only a stale file.
        ::unlink(path.c_str());
        errno = ENOENT;
        return nullptr;
    }
    if (fresh) {
        if (ftruncate(fd.get(), 0) != 0 || ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
            return nullptr;
    } else {
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return nullptr;
        if (static_cast<size_t>(st.st_size) < size) {
            errno = EINVAL;
            return nullptr;
        }
        size = static_cast<size_t>(st.st_size);
    }
    // Converting our exclusive lock is safe: every creator holds the guard.
    if (flock(fd.get(), LOCK_SH) != 0) return nullptr;
    void* map =
        size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0) : nullptr;
    if (map == MAP_FAILED) return nullptr;
    auto obj =
        std::unique_ptr<ObjectFile>(new ObjectFile(dir, path, std::move(fd), map, size, fresh));
    // Still under the guard: nobody opens the object before it is made.
    if (fresh && init && !init(map)) {
        guard.reset();  // the object's end takes the guard itself
        return nullptr;
    }
    if (existed) *existed = !fresh;
    return obj;
}

ObjectFile::~ObjectFile() {
    if (map_) munmap(map_, size_);
    Fd guard(::open((dir_ + "/.guard").c_str(), O_RDWR | O_CLOEXEC));
    if (guard) {
        while (flock(guard.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
        ::unlink(path_.c_str());  // we were the last holder
    fd_.reset();
}

namespace {

struct MutexBlock {
    pthread_mutex_t mutex;
};

class LinuxMutex final : public NamedMutex {
  public:
    explicit LinuxMutex(std::unique_ptr<ObjectFile> file) : file_(std::move(file)) {}

    WaitResult lock(uint32_t timeout_ms) override {
        int r;
        if (timeout_ms == kWaitForever) {
            r = pthread_mutex_lock(&block()->mutex);
        } else {
            timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            ts.tv_sec += timeout_ms / 1000;
            ts.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
            if (ts.tv_nsec >= 1000000000) ts.tv_sec += 1, ts.tv_nsec -= 1000000000;
            r = pthread_mutex_timedlock(&block()->mutex, &ts);
        }
        if (r == 0) return WaitResult::signaled;
        if (r == EOWNERDEAD) {
            pthread_mutex_consistent(&block()->mutex);
            return WaitResult::abandoned;
        }
        if (r == ETIMEDOUT) return WaitResult::timeout;
        errno = r;
        return WaitResult::failed;
    }

    void unlock() override { pthread_mutex_unlock(&block()->mutex); }

  private:
    MutexBlock* block() { return static_cast<MutexBlock*>(file_->data()); }
    std::unique_ptr<ObjectFile> file_;
};

}  // namespace
}  // namespace plat::detail

namespace plat::detail {
namespace {

// An event is one word in shared memory, waited on with a futex: a set wakes
// sleepers in every process at once.
struct EventBlock {
    std::atomic<uint32_t> state;  // 1 set, 0 not
    uint32_t manual;
};

long futex(std::atomic<uint32_t>* word, int op, uint32_t val, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, val, timeout, nullptr, 0);
}

class LinuxEvent final : public NamedEvent {
  public:
    explicit LinuxEvent(std::unique_ptr<ObjectFile> file) : file_(std::move(file)) {}

    void set() override {
        block()->state.store(1);
        futex(&block()->state, FUTEX_WAKE, block()->manual ? INT32_MAX : 1, nullptr);
    }
    void reset() override { block()->state.store(0); }

    WaitResult wait(uint32_t timeout_ms) override {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        uint64_t end_ns = static_cast<uint64_t>(deadline.tv_sec) * 1000000000ull +
                          static_cast<uint64_t>(deadline.tv_nsec) +
                          static_cast<uint64_t>(timeout_ms) * 1000000ull;
        for (;;) {
            uint32_t v = block()->state.load();
            if (v == 1) {
                if (block()->manual) return WaitResult::signaled;
                uint32_t expected = 1;
                if (block()->state.compare_exchange_strong(expected, 0))
                    return WaitResult::signaled;
                continue;
            }
            timespec rel, *prel = nullptr;
            if (timeout_ms != kWaitForever) {
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                uint64_t now_ns = static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                                  static_cast<uint64_t>(now.tv_nsec);
                if (now_ns >= end_ns) return WaitResult::timeout;
                uint64_t left = end_ns - now_ns;
                rel.tv_sec = static_cast<time_t>(left / 1000000000ull);
                rel.tv_nsec = static_cast<long>(left % 1000000000ull);
                prel = &rel;
            }
            if (futex(&block()->state, FUTEX_WAIT, 0, prel) != 0 && errno != EAGAIN &&
                errno != EINTR && errno != ETIMEDOUT)
                return WaitResult::failed;
        }
    }

  private:
    EventBlock* block() { return static_cast<EventBlock*>(file_->data()); }
    std::unique_ptr<ObjectFile> file_;
};

class LinuxMapping final : public SharedMapping {
  public:
    explicit LinuxMapping(std::unique_ptr<ObjectFile> file) : file_(std::move(file)) {}
    uint8_t* data() override { return static_cast<uint8_t*>(file_->data()); }
    size_t size() const override { return file_->size(); }

  private:
    std::unique_ptr<ObjectFile> file_;
};

size_t whole_pages(size_t n) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

}  // namespace
}  // namespace plat::detail

namespace plat {

std::unique_ptr<NamedEvent> create_named_event(std::string_view name, bool manual_reset,
                                               bool initially_set, bool* existed) {
    bool was = false;
    auto file = detail::ObjectFile::open("event", name, sizeof(detail::EventBlock), true, &was,
                                         [&](void* data) {
                                             auto* b = static_cast<detail::EventBlock*>(data);
                                             b->manual = manual_reset ? 1 : 0;
                                             b->state.store(initially_set ? 1 : 0);
                                             return true;
                                         });
    if (!file) return nullptr;
    if (existed) *existed = was;
    return std::make_unique<detail::LinuxEvent>(std::move(file));
}

std::unique_ptr<NamedEvent> open_named_event(std::string_view name) {
    auto file = detail::ObjectFile::open("event", name, sizeof(detail::EventBlock), false, nullptr);
    if (!file) return nullptr;
    return std::make_unique<detail::LinuxEvent>(std::move(file));
}

std::unique_ptr<SharedMapping> create_shared_mapping(std::string_view name, size_t size,
                                                     bool* existed) {
    auto file = detail::ObjectFile::open("filemap", name, detail::whole_pages(size), true, existed);
    if (!file) return nullptr;
    return std::make_unique<detail::LinuxMapping>(std::move(file));
}

std::unique_ptr<SharedMapping> open_shared_mapping(std::string_view name) {
    auto file = detail::ObjectFile::open("filemap", name, 0, false, nullptr);
    if (!file) return nullptr;
    return std::make_unique<detail::LinuxMapping>(std::move(file));
}

std::unique_ptr<NamedMutex> open_named_mutex(std::string_view name) {
    auto file = detail::ObjectFile::open("mutex", name, sizeof(detail::MutexBlock), false, nullptr);
    if (!file) return nullptr;
    return std::make_unique<detail::LinuxMutex>(std::move(file));
}

std::unique_ptr<NamedMutex> create_named_mutex(std::string_view name, bool initially_owned,
                                               bool* existed) {
    bool was = false;
    // Made and, when asked, taken before another process can see it, so an
    // initially owned mutex is never someone else's first.
    auto file = detail::ObjectFile::open(
        "mutex", name, sizeof(detail::MutexBlock), true, &was, [&](void* data) {
            auto* block = static_cast<detail::MutexBlock*>(data);
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
            int r = pthread_mutex_init(&block->mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            if (r == 0 && initially_owned) r = pthread_mutex_lock(&block->mutex);
            if (r != 0) errno = r;
            return r == 0;
        });
    if (!file) return nullptr;
    auto m = std::make_unique<detail::LinuxMutex>(std::move(file));
    if (existed) *existed = was;
    return m;
}

}  // namespace plat
