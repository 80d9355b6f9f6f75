/*
 * Runs the updater's two kinds of transfer, a small POST collected in memory and a download
 * written to a descriptor. Both hand the session a sink that enforces the size limit as data
 * arrives, and both poll still_running so that an ending engine is not held up. The sinks note
 * their own reason for stopping in local flags, which are looked at before the session's result.
 */
#include "engine/service/update_http.h"

#include <cerrno>

#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_io.h"

namespace pm {
namespace {

// A transfer ends when the engine does.
bool still_running() {
    return g_running.load() != 0;
}

}  // namespace

int curl_init() {
    if (plat::http::init() != 0) return error("curl_global_init() failed");
    return 0;
}

std::unique_ptr<HttpHandle> HttpHandle::create() {
    auto session = plat::http::Session::create();
    if (!session) return error_null("curl_easy_init()");
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<HttpHandle> h(new HttpHandle);
    h->session_ = std::move(session);
    return h;
}

HttpHandle::~HttpHandle() = default;

int HttpHandle::post(const std::string& url, const std::string& body, std::string& answer,
                     size_t limit) {
    answer.clear();
    bool too_large = false;
    plat::http::Transfer t;
    t.url = url;
    t.post_body = &body;
    t.total_timeout_s = 300;  // a check is small: one that trickles on is given up
    t.keep_going = still_running;
    t.sink = [&](const char* data, size_t n) {
        // A piece that would pass the limit is dropped whole: with a limit of 10 and 8 bytes held,
        // 3 more are refused and 2 are taken.
        if (answer.size() + n > limit) {
            too_large = true;
            return false;
        }
        answer.append(data, n);
        return true;
    };
    int rc = session_->perform(t);
    // Tested before rc, so that a stop by the sink is reported as the size and not as a curl
    // error.
    if (too_large) return error("answer larger than %d bytes", static_cast<int>(limit));
    if (rc != plat::http::kOk) return error("curl error: %d", rc);
    return 0;
}

// Sets no total timeout, unlike post. After a failure the bytes already written stay in fd.
int HttpHandle::download(const std::string& url, int fd, const std::string& name, uint64_t limit) {
    uint64_t written = 0;
    int write_error = 0;
    bool too_large = false;
    plat::http::Transfer t;
    t.url = url;
    t.follow_redirects = true;  // a download may be handed to a mirror
    t.keep_going = still_running;
    t.sink = [&](const char* data, size_t n) {
        if (written + n > limit) {
            too_large = true;
            return false;
        }
        if (write_all(fd, data, n) != static_cast<ssize_t>(n)) {
            // A short write may leave errno at 0, which would read below as no write error.
            write_error = errno ? errno : EIO;
            return false;
        }
        written += n;
        return true;
    };
    int rc = session_->perform(t);
    if (write_error) return error("%s: %s", name, errno_text(write_error));
    if (too_large) return error("%s: larger than %I64d bytes", name, static_cast<int64_t>(limit));
    if (rc != plat::http::kOk) return error("curl error: %d", rc);
    return 0;
}

}  // namespace pm
