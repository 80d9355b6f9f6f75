// An update service of our own for the updater's tests, on loopback. It
// holds test keys only: a 1024-bit RSA key pair (exponent 3) made at start.
//
//   update_service --files DIR --marker TEXT --host HEX --version MAJOR.MINOR
//
// Prints "port N" and "key LETTERS" (the public key as DER in letter-hex),
// then serves:
//   POST /Online/     a version check: deciphers the request with its private
//                     key, checks the marker and the payload (command 1, 1,
//                     the version, the words 3..7, the host id) and prints
//                     "check ok" or "check bad: WHY"; then answers with the
//                     next planned answer
//   GET /files/NAME   the file DIR/NAME; prints "get NAME"
// Planned answers arrive on standard input, one a line, in the order of the
// checks they answer:
//   answer HEX        the answer text (given in hex), enciphered as the
//                     exchange has it
//   raw TEXT          TEXT as the body, not enciphered (an error text "X...")
//   status CODE       an HTTP error without a body
//   hold              never answers (prints "holding")
// Written on its own, with OpenSSL directly, so that it does not share the
// engine's code for the exchange.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_files, g_marker, g_version;
std::vector<uint8_t> g_host;
EVP_PKEY* g_key = nullptr;
std::deque<std::string> g_plan;
std::string g_stdin_buffer;
std::vector<int> g_held;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string letters(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        out += static_cast<char>('A' + (b >> 4)), out += static_cast<char>('A' + (b & 15));
    return out;
}

bool from_letters(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = text[i] - 'A', lo = text[i + 1] - 'A';
        if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

void make_key() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 3);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) != 1 || EVP_PKEY_keygen(ctx, &g_key) != 1) {
        say("fatal: no key");
        std::exit(1);
    }
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
}

// RC4 from OpenSSL's legacy provider.
struct Rc4 {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Rc4() { EVP_CIPHER_CTX_free(ctx); }
    bool init(const uint8_t* key, size_t n) {
        static EVP_CIPHER* cipher = [] {
            OSSL_PROVIDER_load(nullptr, "default");
            OSSL_PROVIDER_load(nullptr, "legacy");
            return EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        }();
        return cipher && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 1) == 1 &&
               EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(n)) == 1 &&
               EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, 1) == 1;
    }
    void apply(uint8_t* data, size_t n) {
        int out = 0;
        if (n) EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(n));
    }
};

uint32_t word(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Deciphers and checks a request; keys rc4 for the answer. Empty when it is
// sound, else why not.
std::string check_request(const std::string& body, Rc4& rc4) {
    const std::string prefix = "act=versioncheck&data=";
    if (body.rfind(prefix, 0) != 0) return "no act=versioncheck&data=";
    std::vector<uint8_t> req;
    if (!from_letters(body.substr(prefix.size()), req)) return "data is not letter-hex";
    if (req.size() != 1 + 128 + 52) return "request of " + std::to_string(req.size()) + " bytes";
    if (req[0] != 128) return "block length " + std::to_string(req[0]);
    uint8_t block[128];
    size_t n = sizeof block;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g_key, nullptr);
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, block, &n, req.data() + 1, 128) == 1 && n == 128;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return "rsa";
    if (std::memcmp(block, g_marker.data(), 64) != 0) return "marker";
    if (!rc4.init(block + 64, 64)) return "rc4";
    uint8_t* p = req.data() + 129;
    rc4.apply(p, 52);
    std::ostringstream version;
    version << word(p + 8) << "." << word(p + 12);
    if (word(p) != 1 || word(p + 4) != 1)
        return "command " + std::to_string(word(p)) + " " + std::to_string(word(p + 4));
    if (version.str() != g_version) return "version " + version.str();
    for (uint32_t i = 0; i < 5; ++i)
        if (word(p + 16 + 4 * i) != 3 + i) return "word " + std::to_string(4 + i);
    if (std::memcmp(p + 36, g_host.data(), 16) != 0) return "host id";
    return "";
}

void respond(int fd, int status, const std::string& body) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    std::string all = head + body;
    for (size_t at = 0; at < all.size();) {
        ssize_t w = ::write(fd, all.data() + at, all.size() - at);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
    }
    ::close(fd);
}

void read_plan(bool wait) {
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, wait ? -1 : 0) <= 0) return;
        char buf[4096];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) std::exit(0);  // the test is gone
        g_stdin_buffer.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = g_stdin_buffer.find('\n')) != std::string::npos;) {
            g_plan.push_back(g_stdin_buffer.substr(0, nl));
            g_stdin_buffer.erase(0, nl + 1);
        }
        wait = false;
    }
}

// The whole request: head and, by its Content-Length, body. False when the
// peer went away first.
bool read_request(int fd, std::string& head, std::string& body) {
    std::string data;
    char buf[65536];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        data.append(buf, static_cast<size_t>(n));
    }
    head = data.substr(0, end);
    body = data.substr(end + 4);
    size_t length = 0;
    for (std::string key : {"Content-Length: ", "content-length: "})
        if (size_t at = head.find(key); at != std::string::npos)
            length = std::stoul(head.substr(at + key.size()));
    while (body.size() < length) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        body.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void serve(int fd) {
    std::string head, body;
    if (!read_request(fd, head, body)) {
        ::close(fd);
        return;
    }
    if (head.rfind("GET /files/", 0) == 0) {
        std::string name = head.substr(11, head.find(' ', 11) - 11);
        say("get " + name);
        std::ifstream in(g_files + "/" + name, std::ios::binary);
        if (!in) return respond(fd, 404, "");
        std::ostringstream content;
        content << in.rdbuf();
        return respond(fd, 200, content.str());
    }
    if (head.rfind("POST /Online/ ", 0) != 0) return respond(fd, 404, "");
    Rc4 rc4;
    std::string why = check_request(body, rc4);
    say(why.empty() ? "check ok" : "check bad: " + why);
    read_plan(false);
    if (g_plan.empty()) {
        say("unplanned");
        return respond(fd, 200, "Xno answer planned");
    }
    std::string plan = g_plan.front();
    g_plan.pop_front();
    if (plan == "hold") {
        say("holding");
        g_held.push_back(fd);
        return;
    }
    if (plan.rfind("status ", 0) == 0) return respond(fd, std::stoi(plan.substr(7)), "");
    if (plan.rfind("raw ", 0) == 0) return respond(fd, 200, plan.substr(4));
    if (plan.rfind("answer ", 0) == 0 && why.empty()) {
        std::vector<uint8_t> text = from_hex(plan.substr(7));
        rc4.apply(text.data(), text.size());
        return respond(fd, 200, letters(text));
    }
    respond(fd, 200, "Xbad request");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i], v = argv[i + 1];
        if (opt == "--files") g_files = v;
        if (opt == "--marker") g_marker = v;
        if (opt == "--version") g_version = v;
        if (opt == "--host") g_host = from_hex(v);
    }
    if (g_marker.size() != 64 || g_host.size() != 16) {
        say("usage: update_service --files DIR --marker TEXT(64) --host HEX(32) --version M.N");
        return 2;
    }
    make_key();
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        say("fatal: no socket");
        return 1;
    }
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(g_key, &der);
    say("port " + std::to_string(ntohs(addr.sin_port)));
    say("key " + letters(std::vector<uint8_t>(der, der + n)));
    OPENSSL_free(der);
    for (;;) {
        pollfd p[2] = {{s, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) read_plan(false);
        if (p[0].revents & POLLIN) {
            int fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) serve(fd);
        }
    }
}
