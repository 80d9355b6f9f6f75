// HTTP transfers for the updater: libcurl on Linux, WinHTTP on Windows.
// "http://" and "https://" addresses only; certificates are always checked,
// against the system's authorities (Windows: its certificate store). No
// transfer waits for ever: a connection that does not open within 30 s, or
// a transfer that moves nothing for 60 s, fails. One Session per thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace plat::http {

// What ended a transfer, numbered as libcurl numbers its faults: the
// engine's messages show the number ("curl error: %d") on every system.
enum Fault : int {
    kOk = 0,
    kUnsupportedProtocol = 1,
    kBadUrl = 3,
    kCannotResolve = 6,
    kCannotConnect = 7,
    kHttpError = 22,   // the server answered with a status of 400 or above
    kWriteError = 23,  // the sink refused data
    kTimedOut = 28,
    kSslConnect = 35,
    kAborted = 42,  // keep_going said stop
    kTooManyRedirects = 47,
    kSendError = 55,
    kReceiveError = 56,
    kBadCertificate = 60,  // not trusted, expired, or for another name
};

struct Transfer {
    std::string url;
    // POSTed as application/x-www-form-urlencoded when set; GET otherwise.
    const std::string* post_body = nullptr;
    // Up to 5 redirects, to "http://" and "https://" addresses only.
    bool follow_redirects = false;
    // The whole transfer's limit in seconds; 0 for none.
    int total_timeout_s = 0;
    // Receives the body piece by piece; false stops the transfer (kWriteError).
    std::function<bool(const char* data, size_t n)> sink;
    // Asked about once a second while the transfer runs, from any thread;
    // false stops it (kAborted). Unset: never stopped.
    std::function<bool()> keep_going;
};

// The process-wide set-up, once, before any other thread makes a Session.
// 0, or -1.
int init();

class Session {
  public:
    // Null when the system cannot make one.
    static std::unique_ptr<Session> create();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // kOk, or the Fault that ended the transfer.
    int perform(const Transfer& t);

  private:
    Session() = default;
    void* handle_ = nullptr;  // the library's handle
};

}  // namespace plat::http
