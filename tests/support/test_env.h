// Helpers shared by the tests: private temporary folders, and a session of
// our own so named objects and drive letters never meet a user's engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/world.h"

namespace pm::test {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& host() const { return path_; }
    // The folder in the engine's form, through drive C: ("/C/tmp/...").
    std::u16string engine() const;
    std::u16string engine(const std::string& child) const;

  private:
    std::string path_;
};

// Whether files carry POSIX modes. Windows keeps a person's files private
// by the profile folder's access list instead, and a test cannot read
// modes there.
#ifdef _WIN32
inline constexpr bool kPosixModes = false;
#else
inline constexpr bool kPosixModes = true;
#endif

// Engine form of a host path under C:.
std::u16string engine_path(const std::string& host);

// Gives this process a world of its own without drive E: (see world.h).
// Idempotent.
void isolate();

// Sets a host file's modification time (seconds since 1970).
void set_host_mtime(const std::string& path, int64_t seconds);

// A host path (UTF-8) for std::filesystem and the streams.
std::filesystem::path host_path(const std::string& path);

// Writes bytes to a host file, creating it; reads a whole host file.
void write_host(const std::string& path, const std::string& bytes);
std::string read_host(const std::string& path);

}  // namespace pm::test

namespace pm::test {

// A folder-backed removable drive E: and a host of our own (profile folder),
// with a way to act as another host (another profile, so another host id,
// state folder and data-protection secret).
class DeviceEnv {
  public:
    DeviceEnv();
    ~DeviceEnv();
    DeviceEnv(const DeviceEnv&) = delete;
    DeviceEnv& operator=(const DeviceEnv&) = delete;

    const std::string& stick() const { return stick_.host(); }
    std::string repo_folder() const { return stick_.host() + "/Pellomar.Backup"; }
    static constexpr const char16_t* root = u"E:/";
    void as_other_host();
    void as_this_host();
    const std::string& profile() const { return current_; }

  private:
    TempDir stick_, home_, other_;
    std::string current_;
};

}  // namespace pm::test
