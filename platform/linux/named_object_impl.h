// Shared by the Linux named objects: one file per object in the session's
// private folder, mapped into memory, alive while some process holds it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace plat::detail {

// The login session the objects belong to: PELLOMAR_SESSION when set (a
// test's or the demo's world), else the kernel's session id. The desktop's
// one-program-per-session claim uses it too (ui_single_instance.cpp).
std::string session_name();

// The session's private folder, created on first use; empty with errno set
// when it cannot be made or belongs to someone else.
std::string namespace_dir();

class ObjectFile {
  public:
    // Opens (create: or creates) the object; `existed` tells whether another
    // holder had it already. A new object's bytes are all zero until `init`
    // has set them up: it runs before any other process can open the object,
    // which would otherwise use a mutex or an event half made (all-zero
    // bytes are a valid mutex of another kind). A failed init fails the open.
    static std::unique_ptr<ObjectFile> open(std::string_view kind, std::string_view name,
                                            size_t size, bool create, bool* existed,
                                            const std::function<bool(void*)>& init = {});
    ~ObjectFile();
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;

    void* data() const { return map_; }
    size_t size() const { return size_; }
    bool fresh() const { return fresh_; }

  private:
    ObjectFile(std::string dir, std::string path, Fd fd, void* map, size_t size, bool fresh)
        : dir_(std::move(dir)),
          path_(std::move(path)),
          fd_(std::move(fd)),
          map_(map),
          size_(size),
          fresh_(fresh) {}
    std::string dir_;
    std::string path_;
    Fd fd_;
    void* map_;
    size_t size_;
    bool fresh_;
};

}  // namespace plat::detail
