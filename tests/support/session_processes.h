// Our programs (the engine, the client, the wizard, the CLI) that a test's
// session started, found the way each system allows: on Linux by the
// session in their environment, on Windows through the job that holds the
// test process and everything it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::test {

// Running engines (PellomarEngine) of the session.
std::vector<uint32_t> engine_pids(const std::string& session);

// Ends a process at once, as a crash would.
void kill_process(uint32_t pid);

// Ends our programs running in the session and in the sessions below it
// ("session-N"): politely first, then at once for one that does not end
// within five seconds.
void end_session(const std::string& session);

// Called once when a process makes its world: on Windows, puts it in a job
// of its own so everything it starts can be found and ended.
void hold_started_programs();

// Removes what the session left behind outside the world's folder (the
// named objects' folder on Linux).
void remove_session_leftovers(const std::string& session);

}  // namespace pm::test
