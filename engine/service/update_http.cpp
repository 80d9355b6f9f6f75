#include "engine/service/update_http.h"

#include <curl/curl.h>

#include <cerrno>

#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_io.h"

namespace pm {
namespace {

CURL* handle(void* p) {
    return static_cast<CURL*>(p);
}

// A transfer ends when the engine does.
int still_running(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_running.load() ? 0 : 1;
}

struct AnswerSink {
    std::string* out;
    size_t limit;
    bool too_large = false;
};

size_t to_answer(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    size_t n = size * count;
    if (sink->out->size() + n > sink->limit) {
        sink->too_large = true;
        return 0;  // stops the transfer
    }
    sink->out->append(data, n);
    return n;
}

struct FileSink {
    int fd;
    uint64_t limit;
    uint64_t written = 0;
    int error = 0;
    bool too_large = false;
};

size_t to_file(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    size_t n = size * count;
    if (sink->written + n > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    if (write_all(sink->fd, data, n) != static_cast<ssize_t>(n)) {
        sink->error = errno ? errno : EIO;
        return 0;
    }
    sink->written += n;
    return n;
}

// What every transfer shares: the address, the schemes, the time limits.
void common_options(CURL* c, const std::string& url) {
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, still_running);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);  // an error page is no answer
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "PellomarEngine");
}

}  // namespace

int curl_init() {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return error("curl_global_init() failed");
    return 0;
}

std::unique_ptr<HttpHandle> HttpHandle::create() {
    CURL* c = curl_easy_init();
    if (!c) return error_null("curl_easy_init()");
    std::unique_ptr<HttpHandle> h(new HttpHandle);
    h->curl_ = c;
    return h;
}

HttpHandle::~HttpHandle() {
    curl_easy_cleanup(handle(curl_));
}

int HttpHandle::post(const std::string& url, const std::string& body, std::string& answer,
                     size_t limit) {
    CURL* c = handle(curl_);
    common_options(c, url);
    answer.clear();
    AnswerSink sink{&answer, limit};
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // A check is small: one that trickles on is given up.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, to_answer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    if (sink.too_large) return error("answer larger than %d bytes", static_cast<int>(limit));
    if (rc != CURLE_OK) return error("curl error: %d", static_cast<int>(rc));
    return 0;
}

int HttpHandle::download(const std::string& url, int fd, const std::string& name, uint64_t limit) {
    CURL* c = handle(curl_);
    common_options(c, url);
    FileSink sink{fd, limit};
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);  // a download may be handed to a mirror
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, to_file);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    if (sink.error) return error("%s: %s", name, errno_text(sink.error));
    if (sink.too_large)
        return error("%s: larger than %I64d bytes", name, static_cast<int64_t>(limit));
    if (rc != CURLE_OK) return error("curl error: %d", static_cast<int>(rc));
    return 0;
}

}  // namespace pm
