// The updater's parts that take input from outside: the service's answer,
// the installer's signature, the settings, and the RC4 stream the exchange
// runs on. The whole exchange is tested against the real engine in
// tests/updater_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/service/installer_signature.h"
#include "engine/service/update_answer.h"
#include "engine/service/update_session.h"
#include "engine/service/update_settings.h"
#include "engine/store/crypto.h"
#include "platform/registry.h"
#include "tests/support/environment.h"
#include "tests/support/signing.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

const std::string kDigest = "00112233445566778899aabbccddeeff";

// Runs read_update_answer over whole, cut and malformed answers. The expected seen values are sums
// of bits: 1 for the digest, 2 for the URL, 4 for the end mark, so a complete answer gives 7.
TEST(UpdateAnswer, ItemsOfAnUpdate) {
    struct Case {
        const char* text;
        UpdateAnswer::Kind kind;
        unsigned seen;
        // Null means the URL is not compared; an empty string means that none may have been
        // stored.
        const char* url;
    };
    const std::string d = kDigest;
    const std::string full = "VERSION_NEED_UPDATE\nUPDATE_TO:\n" + d +
                             "\nUPDATE_URL:\nhttp://h/i.run\nPELLOMAR_CLIENT_COMM_END\n";
    // The same items with CRLF, in the other order and with no line end after the last one still
    // give 7.
    const std::string crlf =
        "VERSION_NEED_UPDATE\r\nUPDATE_URL:\r\nhttps://h/i.run\r\nUPDATE_TO:\r\n" + d +
        "\r\nPELLOMAR_CLIENT_COMM_END";
    // Zeros separate the items here, so the length has to be given or the string would stop at the
    // first one: 20 + 25 + 11 = 56 bytes with their zeros. The digest stands after the end mark
    // and must still be read.
    const std::string zeros =
        std::string("VERSION_NEED_UPDATE\0PELLOMAR_CLIENT_COMM_END\0UPDATE_TO:\0", 56) + d;
    // Digest and URL without the end mark give 1 + 2 = 3, which process_answer refuses because it
    // wants all three bits.
    const std::string no_end =
        "VERSION_NEED_UPDATE\nUPDATE_TO:\n" + d + "\nUPDATE_URL:\nhttp://h/i.run\n";
    // A bad item ends the reading: what follows it is not seen.
    const std::string short_digest =
        "VERSION_NEED_UPDATE\nUPDATE_TO:\n0011\nUPDATE_URL:\nhttp://h/i\nPELLOMAR_CLIENT_COMM_END";
    // The digest was read before the bad URL and stays counted, hence 1.
    const std::string ftp = "VERSION_NEED_UPDATE\nUPDATE_TO:\n" + d +
                            "\nUPDATE_URL:\nftp://h/i\nPELLOMAR_CLIENT_COMM_END";
    const std::string long_url = "VERSION_NEED_UPDATE\nUPDATE_URL:\nhttp://h/" +
                                 std::string(1015, 'a') + "\nPELLOMAR_CLIENT_COMM_END";
    // 9 + 1014 = 1023 characters, the longest URL taken; it also ends with the text instead of a
    // line break.
    const std::string longest_url =
        "VERSION_NEED_UPDATE\nUPDATE_URL:\nhttp://h/" + std::string(1014, 'a');
    const std::string cut = "VERSION_NEED_UPDATE\nUPDATE_TO:";
    const Case cases[] = {
        {full.c_str(), UpdateAnswer::Kind::need_update, 7, "http://h/i.run"},
        {crlf.c_str(), UpdateAnswer::Kind::need_update, 7, "https://h/i.run"},
        {no_end.c_str(), UpdateAnswer::Kind::need_update, 3, "http://h/i.run"},
        {short_digest.c_str(), UpdateAnswer::Kind::need_update, 0, ""},
        {ftp.c_str(), UpdateAnswer::Kind::need_update, 1, ""},
        {long_url.c_str(), UpdateAnswer::Kind::need_update, 0, ""},
        {longest_url.c_str(), UpdateAnswer::Kind::need_update, 2, nullptr},
        {cut.c_str(), UpdateAnswer::Kind::need_update, 0, ""},
        {"VERSION_UPDATED", UpdateAnswer::Kind::updated, 0, ""},
        {"VERSION_UPDATED\r\n", UpdateAnswer::Kind::updated, 0, ""},
        {"version_updated", UpdateAnswer::Kind::unknown, 0, ""},
        {"", UpdateAnswer::Kind::unknown, 0, ""},
    };
    for (const Case& c : cases) {
        UpdateAnswer a = read_update_answer(c.text);
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.seen, c.seen) << c.text;
        if (c.url) EXPECT_EQ(a.url, c.url) << c.text;
    }
    // Checked outside the table, whose plain C strings would lose everything after the first zero.
    // Digest and end mark give 1 + 4 = 5.
    UpdateAnswer z = read_update_answer(zeros);
    EXPECT_EQ(z.seen, 5u);
    EXPECT_EQ(z.digest[0], 0x00);
    EXPECT_EQ(z.digest[15], 0xff);
    // 5001 characters without a line break are clipped to 4095 in the stored command.
    EXPECT_EQ(read_update_answer("X" + std::string(5000, 'y')).command.size(), 4095u);
}

TEST(UpdateAnswer, MessageBox) {
    // The title loses its line break, while the message keeps its inner empty line and its last
    // break, up to the "END" line.
    UpdateAnswer a =
        read_update_answer("MESSAGE_BOX\nTITLE:\n维护通知\nMESSAGE:\n第一行\n\n第三行\nEND\n");
    EXPECT_EQ(a.kind, UpdateAnswer::Kind::message_box);
    EXPECT_TRUE(a.has_title && a.has_message);
    EXPECT_EQ(a.title, "维护通知");
    EXPECT_EQ(a.message, "第一行\n\n第三行\n");
    // A message without its "END" was cut off on the way: not shown.
    UpdateAnswer cut = read_update_answer("MESSAGE_BOX\r\nMESSAGE:\r\nline\r\nTITLE:\r\nt\r\n");
    EXPECT_FALSE(cut.has_message);
    // "END" needs no line break after it. The missing title shows only in its flag, which
    // process_answer tests before it shows a box.
    UpdateAnswer untitled = read_update_answer("MESSAGE_BOX\nMESSAGE:\nline\nEND");
    EXPECT_TRUE(untitled.has_message);
    EXPECT_FALSE(untitled.has_title);
}

// Fixture for verify_installer: two RSA keys shared by the whole suite, one taken as the maker's
// and one as a stranger's, and a temporary folder per test. A test builds an installer's bytes,
// passes them to verify() and reads the reason for a refusal from last_err.
class Signature : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::isolate();
        // release() hands the key to a raw static pointer, so TearDownTestSuite has to free it.
        key = test::make_rsa_key().release();
        other = test::make_rsa_key().release();
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(key);
        EVP_PKEY_free(other);
    }
    std::string put(const std::string& bytes) {
        std::string path = dir.host() + "/installer";
        test::write_host(path, bytes);
        return path;
    }
    // by names the key to check against, not the one that signed; without it the suite's own key
    // is used. GoogleTest allows one stderr capture at a time, so the capture is closed here
    // before returning.
    int verify(const std::string& bytes, EVP_PKEY* by = nullptr) {
        testing::internal::CaptureStderr();
        int r = verify_installer(test::engine_path(put(bytes)), test::public_pem(by ? by : key));
        last_err = testing::internal::GetCapturedStderr();
        return r;
    }
    static inline EVP_PKEY* key = nullptr;
    static inline EVP_PKEY* other = nullptr;
    test::TempDir dir;
    std::string last_err;
};

TEST_F(Signature, OnlyTheKeysOwnSignatureOverEveryByteVerifies) {
    const std::string script = "#!/bin/sh\nexit 1\n" + std::string(100000, 'p');
    const std::string good = test::signed_installer(script, key);
    EXPECT_EQ(verify(good), 0) << last_err;

    std::string flipped = good;
    // The script's two lines take 17 bytes, so index 20 lies in the padding: the content changes
    // while signature and trailer stay intact.
    flipped[20] ^= 1;
    std::string sig_flipped = good;
    // The signature follows the content directly, so this hits its sixth byte.
    sig_flipped[script.size() + 5] ^= 1;
    std::string huge_len = good;
    // The last 8 bytes are the mark "PLRSIGN1", and the length stands just before it with its low
    // byte first. In the "abc" case below, 80 01 00 00 therefore reads as 384, with only 3 bytes
    // in front of it.
    huge_len[good.size() - 9] = 0x7f;  // the length's top byte
    const std::string sig = test::signature(script, key);
    struct Case {
        std::string bytes;
        const char* why;
    } cases[] = {
        {script, "not signed"},
        {"", "not signed"},
        {"PLRSIGN1", "not signed"},
        {flipped, "does not verify"},
        {sig_flipped, "does not verify"},
        {test::signed_installer(script, other), "does not verify"},
        {huge_len, "does not fit"},
        {std::string("abc\x80\x01\x00\x00", 7) + "PLRSIGN1", "does not fit"},
        {test::with_trailer(script, std::string()), "does not fit"},
        // The signature over the content must not also cover a tail added
        // before the trailer.
        {test::with_trailer(script + "echo more\n", sig), "does not verify"},
    };
    // The reason is compared as well as the result, since a file refused for some other fault
    // would also give -1.
    for (const Case& c : cases) {
        EXPECT_EQ(verify(c.bytes), -1) << c.why;
        EXPECT_NE(last_err.find(c.why), std::string::npos) << last_err;
    }
}

// The small key signs and is also the key checked against, so the signature itself is right and
// only the 1024-bit size can cause the refusal.
TEST_F(Signature, AKeyThatIsNoRsaKeyOfSizeVerifiesNothing) {
    test::Pkey small(test::make_rsa_key(1024));
    const std::string script = "#!/bin/sh\nexit 1\n";
    EXPECT_EQ(verify(test::signed_installer(script, small.get()), small.get()), -1);
    EXPECT_NE(last_err.find("installer key"), std::string::npos) << last_err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        verify_installer(test::engine_path(put(test::signed_installer(script, key))), "not a key"),
        -1);
    testing::internal::GetCapturedStderr();
}

TEST(UpdateSettings, MachineValuesOverrideTheDefaults) {
    test::TempDir reg;
    pm::test::set_env("PELLOMAR_REGISTRY", reg.host());
    UpdateSettings s;
    // The registry folder is still empty, so this load has to succeed on defaults alone.
    ASSERT_EQ(load_update_settings(s), 0);
    UpdateSettings d = default_update_settings();
    EXPECT_EQ(s.service_url, d.service_url);
    EXPECT_EQ(s.marker.size(), 64u);
    EXPECT_EQ(s.service_key.size(), 320u);
    EXPECT_NE(s.installer_key.find("-----BEGIN PUBLIC KEY-----"), std::string::npos);

    // Builds REG_SZ data: low byte first, then a two-byte zero. u"PEM" becomes 8 bytes, 'P' 0 'E'
    // 0 'M' 0 0 0.
    auto utf16 = [](std::u16string_view t) {
        std::string b;
        for (char16_t c : t) b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
        return b + std::string(2, '\0');
    };
    int err = 0;
    auto key = plat::registry::open_key(plat::registry::local_machine, kSettingsKey, true, err);
    ASSERT_TRUE(key) << err;
    // A user's own registry chooses nothing.
    auto user = plat::registry::open_key(plat::registry::current_user, kSettingsKey, true, err);
    ASSERT_TRUE(user);
    ASSERT_EQ(user->write(u"UpdateService", plat::registry::reg_sz,
                          utf16(u"http://user.example/Online/")),
              0);
    // The machine's key now exists but holds no values, so this load also covers values that are
    // absent from a key that opens.
    ASSERT_EQ(load_update_settings(s), 0);
    EXPECT_EQ(s.service_url, d.service_url);

    ASSERT_EQ(key->write(u"UpdateService", plat::registry::reg_sz,
                         utf16(u"http://127.0.0.1:8080/Online/")),
              0);
    ASSERT_EQ(key->write(u"UpdateMarker", plat::registry::reg_binary, std::string(64, 'm')), 0);
    // Neither "ABCD" nor "PEM" is a usable key; both load because the loader does not examine
    // keys.
    ASSERT_EQ(key->write(u"UpdateServiceKey", plat::registry::reg_sz, utf16(u"ABCD")), 0);
    ASSERT_EQ(key->write(u"InstallerKey", plat::registry::reg_sz, utf16(u"PEM")), 0);
    ASSERT_EQ(load_update_settings(s), 0);
    EXPECT_EQ(s.service_url, "http://127.0.0.1:8080/Online/");
    EXPECT_EQ(s.marker, std::string(64, 'm'));
    EXPECT_EQ(s.service_key, "ABCD");
    EXPECT_EQ(s.installer_key, "PEM");

    // A value that cannot be used fails the check instead of quietly
    // talking to the default service.
    struct Bad {
        const char16_t* name;
        std::u16string value;
    } bad[] = {{u"UpdateService", u"file:///etc/passwd"}, {u"UpdateMarker", u"short"}};
    // Each value is bad in its own way: a scheme other than http or https, and 5 bytes where 64
    // are required.
    for (const Bad& b : bad) {
        ASSERT_EQ(key->write(b.name, plat::registry::reg_sz, utf16(b.value)), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_update_settings(s), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("setting"), std::string::npos);
        // Both values are made usable again before the next round. The loader stops at its first
        // failure, so a bad address left behind would make the marker's case fail without the
        // marker being looked at.
        ASSERT_EQ(key->write(u"UpdateService", plat::registry::reg_sz, utf16(u"https://h/Online/")),
                  0);
        ASSERT_EQ(key->write(u"UpdateMarker", plat::registry::reg_binary, std::string(64, 'm')), 0);
    }
    pm::test::unset_env("PELLOMAR_REGISTRY");
}

// The built-in keys are what they must be: the service's a 1024-bit RSA key
// a session opens with, the installers' an RSA key the check accepts.
TEST_F(Signature, TheBuiltInKeysAreUsable) {
    UpdateSettings d = default_update_settings();
    EXPECT_TRUE(UpdateSession::open(d));
    testing::internal::CaptureStderr();
    // The installer is signed with the suite's key, so -1 is expected and the reason decides:
    // "does not verify" shows that the built-in key was accepted and the signature tried, where an
    // unusable key is reported as "installer key".
    EXPECT_EQ(verify_installer(test::engine_path(put(test::signed_installer("#!/bin/sh\n", key))),
                               d.installer_key),
              -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("does not verify"), std::string::npos) << err;
}

TEST(Rc4Stream, OneStreamAcrossCalls) {
    // RC4 with the key "Key" over "Plaintext" (the well-known vector), split
    // across calls as the exchange splits request and answer.
    const uint8_t key[] = {'K', 'e', 'y'};
    uint8_t text[] = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
    const uint8_t expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    Rc4Stream s;
    // The refused call must also leave the text untouched, because the same buffer is enciphered
    // and compared below.
    EXPECT_EQ(s.apply(text, 1), -1);  // not keyed
    ASSERT_EQ(s.key(key, sizeof key), 0) << "RC4 needs OpenSSL's legacy provider";
    ASSERT_EQ(s.apply(text, 4), 0);
    // The second call has to go on at the fifth byte of the key stream; a stream that restarted
    // would spoil the text from there on.
    ASSERT_EQ(s.apply(text + 4, 5), 0);
    EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
}

}  // namespace
}  // namespace pm
