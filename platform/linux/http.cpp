// platform/http.h over libcurl's easy interface. Its error codes are the
// Fault numbers.
#include "platform/http.h"

#include <curl/curl.h>

namespace plat::http {
namespace {

CURL* curl_of(void* p) {
    return static_cast<CURL*>(p);
}

// libcurl takes any count other than n as a write error and ends the transfer. With no sink the
// body is dropped and n is still reported.
size_t to_sink(char* data, size_t size, size_t count, void* user) {
    const auto* t = static_cast<const Transfer*>(user);
    size_t n = size * count;
    return !t->sink || t->sink(data, n) ? n : 0;  // 0 stops the transfer
}

// A nonzero return makes libcurl abort; without a keep_going callback the transfer runs on.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(user);
    return !t->keep_going || t->keep_going() ? 0 : 1;
}

}  // namespace

// Must succeed before sessions are used, since it sets up libcurl's process-wide state.
int init() {
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK ? 0 : -1;
}

std::unique_ptr<Session> Session::create() {
    CURL* c = curl_easy_init();
    if (!c) return nullptr;
    std::unique_ptr<Session> s(new Session);
    s->handle_ = c;
    return s;
}

Session::~Session() {
    curl_easy_cleanup(curl_of(handle_));
}

// Blocks until the transfer ends. libcurl holds plain pointers to t and its post body meanwhile,
// so both must stay alive and unchanged throughout.
int Session::perform(const Transfer& t) {
    CURL* c = curl_of(handle_);
    // Clears options left by the previous transfer, such as a POST body or timeout, while keeping
    // open connections for reuse.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit above, gives up when the speed stays below 1 byte per second for 60
    // seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // libcurl calls the progress function only when this is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);  // an error page is no answer
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "PellomarEngine");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, to_sink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (t.post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.post_body->c_str());
        // The explicit size lets a body containing zero bytes go out whole instead of ending at
        // the first one.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t.post_body->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Without this a 3xx reply is itself the result, as FAILONERROR acts only from 400 up.
    if (t.follow_redirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    }
    // Zero or less leaves the total time unlimited; the connect and stall limits still apply.
    if (t.total_timeout_s > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(t.total_timeout_s));
    return static_cast<int>(curl_easy_perform(c));
}

}  // namespace plat::http
