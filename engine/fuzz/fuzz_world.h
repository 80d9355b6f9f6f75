// A private world for a libFuzzer target: a temporary folder as drive E:,
// a profile and a session nobody else uses, removed when the fuzzer exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pm::fuzz {

// The folder behind drive E:.
inline std::filesystem::path private_world() {
    namespace fs = std::filesystem;
    static fs::path world;
    char tmpl[] = "/tmp/pellomar-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    world = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(world, ec);
    });
    fs::create_directories(world / "stick");
    fs::create_directories(world / "home");
    setenv("HOME", (world / "home").c_str(), 1);
    setenv("USERPROFILE", (world / "home").c_str(), 1);
    setenv("PELLOMAR_DRIVES", ("E=" + (world / "stick").string()).c_str(), 1);
    setenv("PELLOMAR_SESSION", ("fuzz-" + std::to_string(getpid())).c_str(), 1);
    return world / "stick";
}

}  // namespace pm::fuzz
