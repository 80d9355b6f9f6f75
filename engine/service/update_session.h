// One version check's session with the update service: an HTTP handle, the
// service's RSA public key and the RC4 stream of the exchange.
//
// The exchange: a fresh 64-byte session key travels in a 128-byte block
// (request marker, then key) enciphered with the service's key, RSA without
// padding; the request payload follows, enciphered with RC4 under the session
// key. All of it goes as letter-hex in "act=versioncheck&data=". The answer is
// letter-hex too, deciphered with the same RC4 stream where the request left
// it; an answer starting with 'X' is an error text of the service. See
// docs/updater.md. Updater thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/service/update_http.h"
#include "engine/service/update_settings.h"
#include "engine/store/crypto.h"
#include "platform/crypto.h"

namespace pm {

// The longest answer taken from the service; its texts are short.
inline constexpr size_t kMaxAnswer = 256 * 1024;

class UpdateSession {
  public:
    // Null after reporting what failed ("curl_easy_init()", "pub key decode",
    // "pub key", "get rsa") and "open".
    static std::unique_ptr<UpdateSession> open(const UpdateSettings& settings);
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // Sends the payload and gives the deciphered answer. 0; -1 when the
    // request could not be made (reported); -2 when no answer came (reported:
    // the transfer's error, the service's own error text, "decode error").
    int exchange(std::span<const uint8_t> payload, std::string& answer);

    HttpHandle& http() { return *http_; }

  private:
    UpdateSession() = default;
    std::unique_ptr<HttpHandle> http_;
    std::unique_ptr<plat::crypto::RsaPublicKey> key_;
    Rc4Stream rc4_;
    std::string url_, marker_;
};

}  // namespace pm
