// platform/http.h over WinHTTP, synchronously. Certificates are checked by
// the system against its own store: no security flag ever relaxes that.
// A blocked call cannot ask keep_going, so a watcher thread does, once a
// second, and with the whole transfer's deadline; when either trips it
// closes the request, which ends the call in progress (WinHttpCloseHandle's
// documented way to cancel a synchronous request).
#include "platform/http.h"

#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide.h"

namespace plat::http {
namespace {

constexpr int kConnectMs = 30'000;
constexpr int kIdleMs = 60'000;  // nothing moved for this long: the transfer fails
constexpr DWORD kMaxRedirects = 5;

struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET handle = nullptr) : h(handle) {}
    ~Internet() {
        if (h) WinHttpCloseHandle(h);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
};

int fault_of(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT:
            return kTimedOut;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return kCannotResolve;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return kCannotConnect;
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return kUnsupportedProtocol;
        case ERROR_WINHTTP_INVALID_URL:
            return kBadUrl;
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return kTooManyRedirects;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return kBadCertificate;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return kSslConnect;
        default:
            return kReceiveError;
    }
}

// Watches a transfer from a thread of its own; see the top of the file.
class Watcher {
  public:
    Watcher(HINTERNET request, const Transfer& t) : request_(request), t_(t) {
        if (t.total_timeout_s > 0)
            deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(t.total_timeout_s);
        thread_ = std::thread([this] { run(); });
    }
    ~Watcher() { stop(); }

    // Ends the watch; afterwards fault() says whether it closed the request.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    int fault() const { return fault_; }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; });
            if (done_) break;
            if (t_.keep_going && !t_.keep_going())
                fault_ = kAborted;
            else if (deadline_ && std::chrono::steady_clock::now() >= *deadline_)
                fault_ = kTimedOut;
            if (fault_) {
                WinHttpCloseHandle(request_);
                return;
            }
        }
    }

    HINTERNET request_;
    const Transfer& t_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    int fault_ = 0;  // written before the thread ends, read after the join
    std::thread thread_;
};

// The request's parts, or a fault for an address we do not take.
struct Target {
    std::wstring host, path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

int crack(const std::string& url, Target& out) {
    std::wstring w = win::wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &parts))
        return fault_of(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return kUnsupportedProtocol;
    if (parts.dwHostNameLength == 0) return kBadUrl;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.port = parts.nPort;
    out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out.path.empty()) out.path = L"/";
    return kOk;
}

}  // namespace

int init() {
    return 0;  // WinHTTP needs no process-wide set-up
}

std::unique_ptr<Session> Session::create() {
    HINTERNET h = WinHttpOpen(L"PellomarEngine", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h) return nullptr;
    // Name resolution and connecting within 30 s; sending and receiving
    // fail after 60 s without progress.
    WinHttpSetTimeouts(h, kConnectMs, kConnectMs, kIdleMs, kIdleMs);
    std::unique_ptr<Session> s(new Session);
    s->handle_ = h;
    return s;
}

Session::~Session() {
    if (handle_) WinHttpCloseHandle(static_cast<HINTERNET>(handle_));
}

int Session::perform(const Transfer& t) {
    Target target;
    if (int f = crack(t.url, target); f != kOk) return f;
    Internet connection(
        WinHttpConnect(static_cast<HINTERNET>(handle_), target.host.c_str(), target.port, 0));
    if (!connection.h) return fault_of(GetLastError());
    Internet request(WinHttpOpenRequest(
        connection.h, t.post_body ? L"POST" : L"GET", target.path.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return fault_of(GetLastError());

    // Redirects as libcurl followed them: only when asked, at most 5, and
    // between "http://" and "https://" addresses either way.
    DWORD policy = t.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS
                                      : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD redirects = kMaxRedirects;
    if (!WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
        return fault_of(GetLastError());
    // Older systems lack the redirect limit: theirs is their own default.
    WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);

    Watcher watch(request.h, t);
    auto ended = [&](int fault) {
        watch.stop();
        if (watch.fault()) {
            request.h = nullptr;  // closed by the watcher
            return watch.fault();
        }
        return fault;
    };

    const wchar_t* headers = WINHTTP_NO_ADDITIONAL_HEADERS;
    DWORD headers_len = 0;
    void* body = WINHTTP_NO_REQUEST_DATA;
    DWORD body_len = 0;
    if (t.post_body) {
        if (t.post_body->size() > MAXDWORD) return ended(kSendError);
        headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
        headers_len = static_cast<DWORD>(-1);
        body = const_cast<char*>(t.post_body->data());
        body_len = static_cast<DWORD>(t.post_body->size());
    }
    if (!WinHttpSendRequest(request.h, headers, headers_len, body, body_len, body_len, 0))
        return ended(fault_of(GetLastError()));
    if (!WinHttpReceiveResponse(request.h, nullptr)) return ended(fault_of(GetLastError()));

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return ended(fault_of(GetLastError()));
    if (status >= 400) return ended(kHttpError);  // an error page is no answer

    // Asking what is there first waits for the next data (or the end),
    // the way WinHTTP's own examples read; 0 is the end of the body.
    std::vector<char> buf(64 * 1024);
    for (;;) {
        DWORD ready = 0, got = 0;
        if (!WinHttpQueryDataAvailable(request.h, &ready)) return ended(fault_of(GetLastError()));
        if (ready == 0) break;
        DWORD want = std::min<DWORD>(ready, static_cast<DWORD>(buf.size()));
        if (!WinHttpReadData(request.h, buf.data(), want, &got))
            return ended(fault_of(GetLastError()));
        if (got == 0) break;
        if (t.sink && !t.sink(buf.data(), got)) return ended(kWriteError);
    }
    return ended(kOk);
}

}  // namespace plat::http
