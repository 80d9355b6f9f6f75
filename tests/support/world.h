// A private world for a test, a fuzzer or a benchmark: a session of its own
// (named objects, the engine's port), a profile folder (host id, state
// folder, data-protection secret, and the registry in its "registry"
// folder, PELLOMAR_REGISTRY) and, when wanted, a folder as removable drive
// E:. Nothing in it meets a user's engine or data; desktop notifications are
// off, and the update service is an address where nothing listens. The programs a process starts
// inherit its world.
#pragma once

#include <string>

#include "tests/support/session_processes.h"

namespace pm::test {

// Points this process at the world; no drive E: when stick is empty.
void enter_world(const std::string& session, const std::string& profile, const std::string& stick);
// Whether this process has entered a world.
bool in_world();

struct World {
    std::string root;     // removed with everything in it when the process exits
    std::string profile;  // root/home
    std::string stick;    // root/stick, or empty
    std::string session;  // tag-pid
};

// A fresh folder, owner-only, in TMPDIR or the system's folder for
// temporary files: "pellomar-TAG-N".
std::string make_temp_folder(const std::string& tag);

// Removes a world's folder with everything in it, folders a test made
// unreadable included.
void remove_world_folder(const std::string& root);

// Makes a fresh world under TMPDIR and enters it. Once per process; when the
// process exits, the world's processes end and its folder is removed.
const World& make_world(const std::string& tag, bool with_stick = true);

}  // namespace pm::test
