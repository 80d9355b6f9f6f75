// HTTP for the updater, over the platform's transfers (platform/http.h:
// libcurl on Linux, WinHTTP on Windows): one POST per version check and the
// download of an installer. "http://" and "https://" addresses only;
// certificates are checked against the system's authorities. Nothing here
// waits for ever: a connection that does not open within 30 s, or a
// transfer that moves nothing for 60 s, fails, and so does every transfer
// once the engine is ending (g_running 0). One handle per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http.h"

namespace pm {

// The process-wide set-up, once, before any other thread may use libcurl
// (the Basic module). 0, or -1 ("curl_global_init() failed").
int curl_init();

class HttpHandle {
  public:
    // Null (reported "curl_easy_init()") when libcurl cannot make a handle.
    static std::unique_ptr<HttpHandle> create();
    ~HttpHandle();
    HttpHandle(const HttpHandle&) = delete;
    HttpHandle& operator=(const HttpHandle&) = delete;

    // POSTs body (application/x-www-form-urlencoded) and collects the answer
    // body, at most limit bytes. 0, or -1 (reported "curl error: %d", also
    // for an HTTP status of 400 and above).
    int post(const std::string& url, const std::string& body, std::string& answer, size_t limit);

    // GETs url into the open descriptor fd, at most limit bytes. 0, or -1:
    // "curl error: %d" for the transfer, "%s: %s" (name, system error) when
    // writing fails, "%s: larger than %I64d bytes" past the limit.
    int download(const std::string& url, int fd, const std::string& name, uint64_t limit);

  private:
    HttpHandle() = default;
    std::unique_ptr<plat::http::Session> session_;
};

}  // namespace pm
