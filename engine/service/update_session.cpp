/*
 * Carries one enciphered request to the update service and brings back the deciphered answer.
 * Opening decodes the settings' key and accepts only the block size that the exchange builds. Each
 * exchange draws a new session key, sends it inside an RSA block and uses it with RC4 for the
 * payload and the answer. Both directions travel as letters, two to a byte.
 */
#include "engine/service/update_session.h"

#include <cstring>
#include <vector>

#include "engine/base/codec.h"
#include "engine/base/error.h"
#include "engine/base/random.h"

namespace pm {
namespace {

constexpr size_t kBlock = 128;      // a 1024-bit modulus
constexpr size_t kSessionKey = 64;  // the second half of the block

// The service's text, one line in our log whatever it holds.
std::string printable(std::string_view text) {
    // The unsigned cast keeps bytes from 0x80 up from comparing as negative and turning into
    // spaces.
    std::string out;
    for (char c : text.substr(0, 1000)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return out;
}

}  // namespace

std::unique_ptr<UpdateSession> UpdateSession::open(const UpdateSettings& settings) {
    std::unique_ptr<UpdateSession> s(new UpdateSession);
    s->url_ = settings.service_url;
    s->marker_ = settings.marker;
    s->http_ = HttpHandle::create();
    if (!s->http_) return error_null("open");
    // Two letters make a byte; the extra one keeps the buffer from being empty when the key text
    // is.
    std::vector<uint8_t> der(settings.service_key.size() / 2 + 1);
    int n = letters_decode(settings.service_key, der.data(), der.size());
    if (n <= 0 || settings.service_key.size() % 2 != 0) {
        error("pub key decode");
        return error_null("open");
    }
    s->key_ = plat::crypto::RsaPublicKey::from_der(der.data(), static_cast<size_t>(n));
    if (!s->key_) {
        error("pub key");
        return error_null("open");
    }
    if (s->key_->size() != kBlock) {
        error("get rsa");
        return error_null("open");
    }
    return s;
}

UpdateSession::~UpdateSession() = default;

int UpdateSession::exchange(std::span<const uint8_t> payload, std::string& answer) {
    uint8_t block[kBlock];
    // The marker must fill exactly the first 64 of the 128 bytes; the check also keeps the copy
    // below inside the block.
    if (marker_.size() != kBlock - kSessionKey)
        return error("request marker of %d bytes", static_cast<int>(marker_.size()));
    std::memcpy(block, marker_.data(), marker_.size());
    uint8_t* session_key = block + (kBlock - kSessionKey);
    if (random_bytes(session_key, kSessionKey) != 0) return -1;

    // The request: the enciphered block's length, the block, the payload.
    std::vector<uint8_t> request(1 + kBlock);
    bool ok = key_->encrypt_raw(block, request.data() + 1) == 0;
    int keyed = ok ? rc4_.key(session_key, kSessionKey) : -1;
    // Wiped only after both RSA and RC4 have used the key, and before either error return.
    plat::crypto::cleanse(block, sizeof block);
    if (!ok) return error("rsa encrypt");
    if (keyed != 0) return error("rc4 unavailable");
    request[0] = static_cast<uint8_t>(kBlock);
    size_t at = request.size();
    request.insert(request.end(), payload.begin(), payload.end());
    // Only the payload is enciphered here; the service needs the length and the block first to
    // recover the key.
    if (rc4_.apply(request.data() + at, payload.size()) != 0) return error("rc4 unavailable");

    std::string body = "act=versioncheck&data=";
    size_t prefix = body.size();
    // A payload of 100 bytes makes a request of 1 + 128 + 100 = 229 bytes, so 458 letters and the
    // encoder's terminating zero.
    body.resize(prefix + 2 * request.size() + 1);
    letters_encode(request.data(), request.size(), body.data() + prefix, body.size() - prefix);
    body.pop_back();  // the terminating zero

    std::string raw;
    // From the POST on, failures return -2.
    if (http_->post(url_, body, raw, kMaxAnswer) != 0) return -2;
    // An answer starting with X is the service's own plain text: it is logged, not decoded.
    if (!raw.empty() && raw[0] == 'X') {
        error("%s", printable(raw));
        return -2;
    }
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r' || raw.back() == ' '))
        raw.pop_back();
    answer.assign(raw.size() / 2, '\0');
    int n = letters_decode(raw, answer.data(), answer.size());
    if (n < 0 || raw.size() % 2 != 0 || static_cast<size_t>(n) != answer.size()) {
        error("decode error");
        return -2;
    }
    // Continues with the rc4_ keyed for this request, without keying it again, and deciphers in
    // place.
    if (rc4_.apply(reinterpret_cast<uint8_t*>(answer.data()), answer.size()) != 0) {
        error("rc4 unavailable");
        return -2;
    }
    return 0;
}

}  // namespace pm
