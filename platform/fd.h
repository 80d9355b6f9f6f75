// An open file descriptor with one owner: closed when the owner goes (on
// every return, early ones included) unless handed on with release().
// plat::Fd closes with the system's close, for descriptors the platform layer
// opens for itself; plat::fs::Fd (fs.h) with fs::close, so that its close
// counts as a file operation of the engine.
#pragma once

#include <cerrno>
#include <utility>

namespace plat {

template <int (*Close)(int)>
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The descriptor, no longer owned.
    int release() { return std::exchange(fd_, -1); }
    // Closes the one held (if any) and owns fd. errno stays as it was: a
    // failure being reported is not overwritten by the close.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            int saved = errno;
            Close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    // Closes now with the close's own result (0, or -1 with errno set), for
    // a writer that must know whether its data reached the file.
    int close() { return fd_ >= 0 ? Close(release()) : 0; }

  private:
    int fd_ = -1;
};

// The system's close.
int close_descriptor(int fd);
using Fd = UniqueFd<close_descriptor>;

}  // namespace plat
