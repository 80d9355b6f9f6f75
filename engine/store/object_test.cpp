// Object files byte for byte, every read error, the registry and parsing
// under two threads.
#include "engine/store/object.h"

#include <gtest/gtest.h>
#ifndef _WIN32  // RC4 of the earliest format, from OpenSSL's legacy provider
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/store/keys.h"
#include "engine/store/repository.h"
#include "platform/crypto.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::write_host;

// Gives the 16 raw digest bytes, not hex text, so that the result can be joined to other pieces
// and compared with bytes cut from a file.
std::string md5_of(const std::string& s) {
    uint8_t d[16];
    plat::crypto::md5(s.data(), s.size(), d);
    return std::string(reinterpret_cast<char*>(d), 16);
}

// The object file format, decoded here with the system's own ciphers
// (OpenSSL, CNG), independently of the engine's own code.
std::string open_by_hand(const std::string& file, const uint8_t* key32, uint64_t size) {
    // The first 16 bytes are stored in the clear; all that follows is ciphertext in whole 16-byte
    // blocks.
    std::string header = file.substr(0, 16);
    std::string s4(4, '\0');
    // The size goes in as four bytes, lowest first: 17 gives 11 00 00 00. Hashed with the header
    // it makes the IV, so a wrong size or a changed header spoils the decryption as well.
    for (int i = 0; i < 4; ++i) s4[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
    std::string iv = md5_of(s4 + header);
    std::string cipher = file.substr(16);
    std::string plain = cipher;
    // Decrypts in place: plain starts as a copy of the ciphertext.
    EXPECT_EQ(plat::crypto::aes_cbc(false, key32, 32, reinterpret_cast<const uint8_t*>(iv.data()),
                                    reinterpret_cast<uint8_t*>(plain.data()), plain.size()),
              0);
    // The last plain block is the check value. It covers the header, the padded content and a
    // 16-byte tag that is not in the file, so the tag is put where the check value stood before
    // hashing.
    std::string check = plain.substr(plain.size() - 16);
    std::string with_tag = plain.substr(0, plain.size() - 16) +
                           std::string(reinterpret_cast<const char*>(kKeyFileTag), 16);
    EXPECT_EQ(md5_of(header + with_tag), check) << "check value";
    // Cuts off the padding. For size 17 the plain text is 48 bytes, 32 of padded content and 16 of
    // check value, and the first 17 are returned.
    return plain.substr(0, static_cast<size_t>(size));
}

// Each test gets its own device environment and a newly created repository, so files, flags and
// registry entries of one test do not reach the next. The helpers lead from a FID to its file, to
// the error a read reports and to the key needed to open or make files by hand.
class Objects : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running on a repository that was not created.
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    std::string file_of(const FID& fid) {
        return env.repo_folder() + "/" + plat::narrow(fid_object_path(fid));
    }
    // Expects the read to fail and returns all it printed, so a comparison with one message also
    // shows that nothing else was reported. It captures stderr itself, so it must not be called
    // while another capture is open.
    std::string read_error(const FID& fid) {
        testing::internal::CaptureStderr();
        ObjectData d = read_object(repo, fid);
        EXPECT_FALSE(d);
        return testing::internal::GetCapturedStderr();
    }
    // Copies key 0 out under the lock, so the caller can use the bytes after the lock is released.
    std::vector<uint8_t> first_key() {
        plat::MutexLock g(repo.lock);
        return std::vector<uint8_t>(repo.data_keys.begin(), repo.data_keys.begin() + 32);
    }
    // Declared before the repository, so it is set up first and still exists while the repository
    // is destroyed.
    test::DeviceEnv env;
    repository repo;
};

TEST_F(Objects, FilesAreByteExactToTheFormat) {
    // A file is 16 bytes of header, the content rounded up to 16, and 16 of check value. 16 bytes
    // need no padding and give 48; 17 round up to 32 and give 64; 100000 is a multiple of 16
    // already and gives 100032.
    struct Case {
        size_t size;
        size_t file;
    } cases[] = {{1, 48}, {15, 48}, {16, 48}, {17, 64}, {32, 64}, {100000, 100032}};
    for (const Case& c : cases) {
        std::string content(c.size, '\0');
        // The bytes change with position and size, so blocks that were swapped or shifted would
        // not compare equal.
        for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7 + c.size);
        FID fid;
        // The content is no real tree, which does not matter: writing and reading do not parse.
        ASSERT_EQ(write_object(repo, kTypeTree, content.data(), content.size(), &fid), 0);
        EXPECT_EQ(fid, *calc_fid(content.data(), content.size(), kTypeTree));
        std::string file = read_host(file_of(fid));
        ASSERT_EQ(file.size(), c.file) << c.size;
        // Version 2 and key index 0. The length is passed because the literal contains zero bytes.
        EXPECT_EQ(file.substr(0, 16), std::string("\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
        EXPECT_EQ(open_by_hand(file, first_key().data(), c.size), content);
        ObjectData back = read_object(repo, fid);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data.get()), back.size), content);
    }
}

TEST_F(Objects, SameContentIsWrittenOnce) {
    FID a, b;
    ASSERT_EQ(write_object(repo, kTypeBlob, "same", 4, &a), 0);
    struct stat before;
    ASSERT_EQ(stat(file_of(a).c_str(), &before), 0);
    ASSERT_EQ(write_object(repo, kTypeBlob, "same", 4, &b), 0);
    struct stat after;
    ASSERT_EQ(stat(file_of(a).c_str(), &after), 0);
    EXPECT_EQ(a, b);
    // The same inode shows that the second write did not put a new file in place of the first.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(fs::exists(file_of(a) + ".bak"));
    EXPECT_FALSE(fs::exists(file_of(a) + ".lock"));
    testing::internal::CaptureStderr();
    // Empty content gets no FID, so the write fails before there is any name to store it under.
    EXPECT_EQ(write_object(repo, kTypeBlob, "", 0, &a), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: failed to calc fid\n");
}

TEST_F(Objects, DamagedFilesGiveTheirErrors) {
    std::string content(100, 'c');
    FID fid;
    ASSERT_EQ(write_object(repo, kTypeBlob, content.data(), content.size(), &fid), 0);
    // Every damaged file is made from this copy, so each case has exactly one fault, whatever was
    // written before it.
    const std::string good = read_host(file_of(fid));
    auto with = [&](std::string file) {
        write_host(file_of(fid), file);
        return read_error(fid);
    };
    std::string flipped = good;
    // The file is 16 + 112 + 16 = 144 bytes, so byte 40 lies in the encrypted content. Length,
    // version and key index stay right, and only the check value can tell.
    flipped[40] ^= 1;
    std::string bad_index = good;
    // Bytes 2 and 3 hold the key index, low byte first. The repository has one key, so index 1 is
    // already out of range.
    bad_index[2] = 1;
    std::string high_index = good;
    // Sets the top bit of the index: it must be read as 32768 and not as a negative number, which
    // would pass a signed comparison with the key count.
    high_index[3] = static_cast<char>(0x80);
    std::string version3 = good;
    version3[0] = 3;
    EXPECT_EQ(with(good.substr(0, good.size() - 1)), "error: size not match\n");
    // Whole extra blocks are refused too: 160 bytes is a multiple of 16, but the length has to be
    // exactly 144.
    EXPECT_EQ(with(good + std::string(16, 'x')), "error: size not match\n");
    EXPECT_EQ(with(good.substr(0, 50)), "error: size not match\n");
    EXPECT_EQ(with(""), "error: size not match\n");
    EXPECT_EQ(with(flipped), "error: checksum error\n");
    EXPECT_EQ(with(bad_index), "error: key_index error: 1 >= 1\n");
    EXPECT_EQ(with(high_index), "error: key_index error: 32768 >= 1\n");
    EXPECT_EQ(with(version3), "error: unknown version\n");
    fs::remove(file_of(fid));
    EXPECT_EQ(read_error(fid), "error: stat\n");
    // Put back because the copy below needs a good file as its source.
    write_host(file_of(fid), good);

    // A FID whose size claims far more than the file holds is refused before
    // anything of that size is allocated.
    FID huge = fid;
    // Byte 6 is part of the size; the type in byte 7 is left as it was. The file is then copied to
    // the path of the changed FID, as otherwise the read would stop at the missing file.
    huge.b[6] = 0x7F;
    fs::copy_file(file_of(fid), file_of(huge));
    EXPECT_EQ(read_error(huge), "error: size not match\n");
}

// Read together, objects give what each gives alone: the content, or the
// same error for the same damage.
TEST_F(Objects, ReadTogetherAsReadAlone) {
    // The first four stay good and run from one byte to 2 MiB. The last four are each damaged in a
    // different way below, so the loop at the end expects nothing from index 4 on.
    std::vector<std::string> contents = {"a",
                                         std::string(100, 'b'),
                                         std::string(70000, 'c'),
                                         std::string(2u << 20, 'd'),
                                         "e",
                                         "f",
                                         "g",
                                         "h"};
    std::vector<FID> fids(contents.size());
    for (size_t i = 0; i < contents.size(); ++i)
        ASSERT_EQ(write_object(repo, kTypeBlob, contents[i].data(), contents[i].size(), &fids[i]),
                  0);
    std::string flipped = read_host(file_of(fids[4]));
    flipped[20] ^= 1;
    write_host(file_of(fids[4]), flipped);
    std::string cut = read_host(file_of(fids[5]));
    write_host(file_of(fids[5]), cut.substr(0, cut.size() - 1));
    fs::remove(file_of(fids[6]));
    std::string version3 = read_host(file_of(fids[7]));
    version3[0] = 3;
    write_host(file_of(fids[7]), version3);

    std::string alone;
    for (const FID& f : fids) {
        testing::internal::CaptureStderr();
        ObjectData d = read_object(repo, f);
        alone += testing::internal::GetCapturedStderr();
    }
    testing::internal::CaptureStderr();
    std::vector<ObjectData> together = read_objects(repo, fids);
    std::string reported = testing::internal::GetCapturedStderr();
    // The order of the reports is left open, so lengths are compared instead of text. With the
    // total equal and each of the four different messages found, none can be missing or doubled.
    EXPECT_EQ(reported.size(), alone.size()) << reported;
    for (const char* e : {"error: checksum error\n", "error: size not match\n", "error: stat\n",
                          "error: unknown version\n"})
        EXPECT_NE(reported.find(e), std::string::npos) << e << reported;
    ASSERT_EQ(together.size(), fids.size());
    for (size_t i = 0; i < fids.size(); ++i) {
        SCOPED_TRACE(i);
        // Results keep the places of their FIDs: a failed read leaves an empty entry and does not
        // move the later ones up.
        if (i >= 4) {
            EXPECT_FALSE(together[i]);
            continue;
        }
        ASSERT_TRUE(together[i]);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(together[i].data.get()), together[i].size),
            contents[i]);
    }
}

#ifndef _WIN32  // written here with OpenSSL's RC4, which CNG lacks
TEST_F(Objects, FormatOneFilesAreRead) {
    std::string content = "written by an earlier version";
    FID fid = *calc_fid(content.data(), content.size(), kTypeBlob);
    // RC4 over marker and content, as the earliest engines wrote them, by
    // OpenSSL's legacy provider. Loading one by hand stops the default one
    // from loading by itself, so both are loaded, and kept for the process.
    static OSSL_PROVIDER* const kDefault = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* const kLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(kDefault, nullptr);
    ASSERT_NE(kLegacy, nullptr);
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    ASSERT_NE(rc4, nullptr);
    // Builds a whole file: a header with version 1, then marker and content encrypted as one
    // stream. The marker is a parameter so that a file with a wrong one can be made too.
    auto seal = [&](const std::string& marker) {
        std::string plain = marker + content, cipher(plain.size(), '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // The key is given in a second call because its length must be set first; RC4 in OpenSSL
        // would otherwise take 16 bytes of it.
        EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, 32);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, first_key().data(), nullptr);
        int n = 0;
        // A stream cipher gives as many bytes as it takes, so the buffer fits and no final step is
        // needed.
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(ctx);
        return std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) + cipher;
    };
    // No object has been written through the repository in this test, so the folder may not exist
    // yet.
    fs::create_directories(fs::path(file_of(fid)).parent_path());
    write_host(file_of(fid), seal("PLMR"));
    ObjectData d = read_object(repo, fid);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data.get()), d.size), content);
    // The length is right here, so it is the marker, compared after decryption, that gives the
    // file away.
    write_host(file_of(fid), seal("XXXX"));
    EXPECT_EQ(read_error(fid), "error: decrypt error\n");
    // Without padding the length must fit to the byte: 16 + 4 + 29 = 49 is right, and five more
    // are refused.
    write_host(file_of(fid), seal("PLMR") + "extra");
    EXPECT_EQ(read_error(fid), "error: size not match\n");
    EVP_CIPHER_free(rc4);
}
#endif

TEST_F(Objects, AccessFlagsGateReadsAndWrites) {
    FID fid;
    // Stored while writing is still allowed, so that the reads below have an object to find.
    ASSERT_EQ(write_object(repo, kTypeBlob, "abc", 3, &fid), 0);
    {
        plat::MutexLock g(repo.lock);
        repo.flags = kFlagReadKey;
    }
    testing::internal::CaptureStderr();
    // The content is not on the device yet, so the call cannot succeed merely by finding it
    // stored. The null says that the FID is not wanted.
    EXPECT_EQ(write_object(repo, kTypeBlob, "new", 3, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: writing key error\n");
    EXPECT_TRUE(read_object(repo, fid));
    {
        plat::MutexLock g(repo.lock);
        repo.flags = 0;
    }
    EXPECT_EQ(read_error(fid), "error: reading key error\n");
    {
        plat::MutexLock g(repo.lock);
        // Both access bits are set again, so the refusals below can only come from the destroy
        // flag.
        repo.flags = kFlagReadKey | kFlagWriteKey | kFlagDestroy;
    }
    EXPECT_EQ(read_error(fid), "error: to destroy\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_object(repo, kTypeBlob, "new", 3, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: to destroy\n");
}

TEST_F(Objects, AFailedWriteLeavesNoObjectFile) {
    // A failed write hands back no FID, so it is computed here to know which path to look at.
    FID fid = *calc_fid("partial", 7, kTypeBlob);
    // Each write fails as if the disk were full; 0 lets the other operations through. The hook is
    // not tied to this repository, so it has to be removed before the retry.
    plat::fs::set_fault_hook(
        [](plat::fs::Op op) { return op == plat::fs::Op::write ? ENOSPC : 0; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_object(repo, kTypeBlob, "partial", 7, nullptr), -1);
    // Ends the capture; the wording of the message is not part of this test.
    testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_FALSE(fs::exists(file_of(fid)));
    EXPECT_FALSE(fs::exists(file_of(fid) + ".lock"));
    // The retry shows that the failed attempt left nothing behind that blocks the same object.
    ASSERT_EQ(write_object(repo, kTypeBlob, "partial", 7, nullptr), 0);
    EXPECT_TRUE(read_object(repo, fid));
}

TEST_F(Objects, RegistryHandsOutOneObjectPerFid) {
    std::vector<FID> fids;
    // None of these objects is ever written: a lookup needs only the FID, not a file.
    for (int i = 0; i < 50; ++i) {
        std::string c = "object " + std::to_string(i);
        fids.push_back(*calc_fid(c.data(), c.size(), kTypeTree));
    }
    std::vector<object*> first;
    for (const FID& f : fids) first.push_back(lookup_tree(repo, f));
    for (size_t i = 0; i < fids.size(); ++i) EXPECT_EQ(lookup_tree(repo, fids[i]), first[i]);
    {
        plat::MutexLock g(repo.lock);
        // Two rounds of lookups over 50 FIDs leave 50 entries, so the second round created none.
        EXPECT_EQ(repo.registry.size(), fids.size());
        for (auto& [fid, o] : repo.registry) EXPECT_EQ(fid, o->fid);
        EXPECT_EQ(repo.registry.count(*calc_fid("absent", 6, kTypeTree)), 0u);
    }

    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "b", 1, &blob), 0);
    EXPECT_EQ(parse_object_ex(repo, blob), lookup_blob(repo, blob));
    FID odd = blob;
    // Byte 7 holds the type, and this value is none of the four kinds, so no lookup is tried.
    odd.b[7] = 0x10;
    EXPECT_EQ(parse_object_ex(repo, odd), nullptr);
}

// Global because a Parser is a plain function pointer and cannot carry captured state; atomic
// because parsers run on several threads. A test that counts must set it to zero first.
std::atomic<int> g_parses{0};

int counting_parser(repository&, Cursor& cur, object& obj) {
    ++g_parses;
    obj.add_referrer(&obj);
    obj.add_referrer(&obj);  // each target once
    cur.pos += cur.left;
    cur.left = 0;
    // Holds the parse open long enough for the second thread to arrive while it is still running,
    // the case the test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

TEST_F(Objects, ParsingRunsOnceEvenFromTwoThreads) {
    FID fid;
    ASSERT_EQ(write_object(repo, kTypeTree, "tree body", 9, &fid), 0);
    tree_object* t = lookup_tree(repo, fid);
    g_parses = 0;
    // Both calls must return 0: the thread that finds the work done, or waits for it, succeeds as
    // well.
    std::thread a([&] { EXPECT_EQ(parse_object(repo, *t, counting_parser), 0); });
    std::thread b([&] { EXPECT_EQ(parse_object(repo, *t, counting_parser), 0); });
    a.join();
    b.join();
    EXPECT_EQ(g_parses.load(), 1);
    // The parser adds the same target twice, yet one entry remains.
    EXPECT_EQ(t->referrers.size(), 1u);
    {
        plat::MutexLock g(repo.lock);
        EXPECT_TRUE(object_flags(repo, *t) & kObjParsed);
    }

    FID null_fid;
    // With only the type set, the lookup accepts the FID as a tree; it is the parse that refuses
    // it.
    null_fid.b[7] = kTypeTree;
    tree_object* null_tree = lookup_tree(repo, null_fid);
    ASSERT_NE(null_tree, nullptr);
    EXPECT_EQ(lookup_tree(repo, FID{}), nullptr);  // a BLOB-typed FID is no tree
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_object(repo, *null_tree, counting_parser), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad fid\n");
}

// A writer storing objects while a reader reads and parses the same ones:
// run under the ThreadSanitizer preset, this must stay silent.
TEST_F(Objects, WriterAndReaderShareARepository) {
    constexpr int kCount = 60;
    // Sized before the threads start, so the writer fills places that do not move while the reader
    // uses others.
    std::vector<FID> fids(kCount);
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) {
            // The number makes each content, and so each FID, different; the tail grows by 97
            // bytes a step, so files of many lengths are written.
            std::string c = "shared object " + std::to_string(i) +
                            std::string(static_cast<size_t>(i) * 97, 'z');
            ASSERT_EQ(
                write_object(repo, kTypeTree, c.data(), c.size(), &fids[static_cast<size_t>(i)]),
                0);
            // Published only after the FID is in place. The release pairs with the reader's
            // acquire: whoever sees i + 1 also sees fids[i] and may use it without a lock.
            written.store(i + 1, std::memory_order_release);
        }
    });
    std::thread reader([&] {
        int done = 0;
        while (done < kCount) {
            int ready = written.load(std::memory_order_acquire);
            for (; done < ready; ++done) {
                tree_object* t = lookup_tree(repo, fids[static_cast<size_t>(done)]);
                EXPECT_EQ(parse_object(repo, *t, counting_parser), 0);
                EXPECT_TRUE(read_object(repo, t->fid));
            }
        }
    });
    writer.join();
    reader.join();
    plat::MutexLock g(repo.lock);
    // 60 different contents give 60 entries, however the two threads interleaved.
    EXPECT_EQ(repo.registry.size(), static_cast<size_t>(kCount));
}

}  // namespace
}  // namespace pm
