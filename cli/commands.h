// The commands of pellomar-cli: each sends its requests to the engine, reads
// the replies and prints the result. Each gives the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/connection.h"
#include "client/requests.h"
#include "engine/json/json.h"

namespace pm::cli {

enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2, kNoEngine = 3 };

// What the command line gave, checked and converted where it could be
// without the engine.
struct Options {
    std::string root;          // "/E/"
    std::string path, target;  // local paths as typed
    std::optional<int64_t> at, day;
    int64_t time = 0;  // of delete-version
    bool password = false, remember = false, wait = false, json = false, overwrite = false;
};

// The engine, started at the first request: a command that refuses its
// arguments has sent nothing.
class Engine {
  public:
    // The reply; null when there is none, reported (the exit code is then
    // kNoEngine).
    json::Ref ask(const client::Request& request);
    // Gives the port back to the session's registry.
    void close() { connection_.close(); }

  private:
    client::Connection connection_;
    bool started_ = false;
};

using CommandFn = int (*)(Engine&, const Options&);

int cmd_status(Engine& e, const Options& o);
int cmd_watch(Engine& e, const Options& o);
int cmd_devices(Engine& e, const Options& o);
int cmd_create_device(Engine& e, const Options& o);
int cmd_delete_device(Engine& e, const Options& o);
int cmd_subscribe(Engine& e, const Options& o);
int cmd_unsubscribe(Engine& e, const Options& o);
int cmd_subscriptions(Engine& e, const Options& o);
int cmd_versions(Engine& e, const Options& o);
int cmd_ls(Engine& e, const Options& o);
int cmd_restore(Engine& e, const Options& o);
int cmd_delete_version(Engine& e, const Options& o);
int cmd_unlock(Engine& e, const Options& o);
int cmd_passwd(Engine& e, const Options& o);
int cmd_backup_now(Engine& e, const Options& o);
int cmd_skipped(Engine& e, const Options& o);

}  // namespace pm::cli
