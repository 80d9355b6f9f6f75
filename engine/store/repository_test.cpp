// Creating, opening, re-keying and destroying repositories on a folder-backed
// drive, and what a damaged volume information gives.
#include "engine/store/repository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "engine/host/host_state.h"
#include "engine/json/json.h"
#include "engine/store/crypto.h"
#include "engine/store/keys.h"
#include "engine/store/object.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::write_host;

// Passwords reach the store as 16 raw bytes, with no length beside them, so the arrays must have
// exactly this size.
const uint8_t kPassX[16] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                            'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
// The other 15 bytes are zero. No test here sets this as a password, so it must be refused
// wherever it is tried.
const uint8_t kWrong[16] = {'w'};

// Works in both directions, because inverting twice gives the input back: it decodes the file for
// inspection and encodes edited JSON for writing.
std::string inverted(std::string s) {
    for (char& c : s) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    return s;
}

// Each test gets a fresh fixture, and with it its own device environment. The small getters copy
// one guarded field under the handle's lock and let go of it before the caller compares, so no
// test holds the lock while calling into the store.
class Repository : public testing::Test {
  protected:
    test::DeviceEnv env;
    std::string info_path() const { return env.repo_folder() + "/volminf.tovu"; }
    uint32_t flags_of(repository& r) {
        plat::MutexLock g(r.lock);
        return r.flags;
    }
    int32_t key_count_of(repository& r) {
        plat::MutexLock g(r.lock);
        return r.key_count;
    }
    int32_t has_passwd_of(repository& r) {
        plat::MutexLock g(r.lock);
        return r.has_passwd;
    }
    std::array<uint8_t, 16> seed_of(repository& r) {
        plat::MutexLock g(r.lock);
        return std::to_array(r.seed);
    }
    // Opens quietly (a wrong password reports "key(..) error", as it should).
    int open_quiet(repository& r, const uint8_t* pw, std::string* err = nullptr) {
        // GoogleTest allows one stderr capture at a time, so this must not be called while a test
        // has its own capture running.
        testing::internal::CaptureStderr();
        int rc = open_repository(r, test::DeviceEnv::root, 0, pw);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return rc;
    }
};

// With no password a null key opens everything, so both flags are set at once, on this host and on
// a foreign one. Only created_here tells the two hosts apart, by comparing the host id with the
// user field on the device.
TEST_F(Repository, CreatedWithoutPasswordOpensEverywhere) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    EXPECT_EQ(flags_of(repo), kFlagReadKey | kFlagWriteKey);
    EXPECT_EQ(repository_version(repo), 2);
    EXPECT_EQ(key_count_of(repo), 1);
    EXPECT_EQ(repo.name, u"Fill the Name here");
    EXPECT_EQ(created_here(repo), 0);
    EXPECT_GT(volume_space(repo).total, 0u);
    EXPECT_EQ(device_present(repo), 0);
    EXPECT_TRUE(fs::is_directory(env.repo_folder() + "/objects"));

    // The volume information: inverted JSON with its keys in order.
    int err;
    json::Ref info = json::parse(inverted(read_host(info_path())), &err);
    ASSERT_EQ(err, 0);
    std::vector<std::string> keys;
    for (const json::Member& m : json::members(info.get())) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "id", "user", "seed", "key_cnt",
                                              "key", "has_passwd"}));
    // One key gives 32 + 16 = 48 bytes, stored as 96 hex digits.
    EXPECT_EQ(json::as_string(json::object_get(info.get(), "key").get())->size(), 2u * (32 + 16));
    uint8_t host[16];
    ASSERT_EQ(get_host_id(host), 0);
    EXPECT_EQ(std::memcmp(repo.user, host, 16), 0);

    env.as_other_host();
    repository there;
    ASSERT_EQ(open_repository(there, test::DeviceEnv::root, 0, nullptr), 0);
    EXPECT_EQ(flags_of(there), kFlagReadKey | kFlagWriteKey);
    EXPECT_EQ(created_here(there), -1);
    EXPECT_EQ(std::memcmp(there.id, repo.id, 8), 0);
}

TEST_F(Repository, PasswordProtectedOpensByHostAndPassword) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, kPassX), 0);
    EXPECT_EQ(has_passwd_of(repo), 1);
    close_repository(repo);

    // On the host that set it: write access through the stored write key.
    std::string err;
    // The null password opens neither key, which gives the one message: 03 is the read flag 01 and
    // the write flag 02 together. The stored write key is then tried for 02 alone and succeeds
    // silently, so only that flag is set.
    ASSERT_EQ(open_quiet(repo, nullptr, &err), 0);
    EXPECT_EQ(flags_of(repo), kFlagWriteKey);
    EXPECT_EQ(err, "error: key(03) error\n");
    EXPECT_EQ(unlock_query(repo), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(unlock_read(repo, kWrong, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: key(01) error\n");
    // The wrong password above must not have changed anything: the right one still unlocks
    // reading, and the write flag gained on opening stays.
    EXPECT_EQ(unlock_read(repo, kPassX, true), 0);
    EXPECT_EQ(flags_of(repo), kFlagWriteKey | kFlagReadKey);
    close_repository(repo);
    // The remembered read key unlocks the next time.
    ASSERT_EQ(open_quiet(repo, nullptr), 0);
    // open_repository takes only the write key from the host, so the read flag comes from this
    // call. Before the successful unlock_read the same call gave 0.
    EXPECT_EQ(unlock_query(repo), 1);
    EXPECT_EQ(flags_of(repo), kFlagWriteKey | kFlagReadKey);

    // Another host: nothing without the password.
    env.as_other_host();
    repository there;
    // Without a stored write key here the open still returns 0, only with no flags. Callers have
    // to look at the flags, not at the result, to know what they may do.
    ASSERT_EQ(open_quiet(there, nullptr), 0);
    EXPECT_EQ(flags_of(there), 0u);
    // Asking for the read flag alone must not grant writing, even though the password would open
    // both.
    EXPECT_EQ(decrypt_keys(there, kPassX, kFlagReadKey, false), 0);
    EXPECT_EQ(flags_of(there), kFlagReadKey);
    repository with_pw;
    ASSERT_EQ(open_quiet(with_pw, kPassX), 0);
    EXPECT_EQ(flags_of(with_pw), kFlagReadKey | kFlagWriteKey);
}

TEST_F(Repository, CreatingTwiceOrOpeningNothingFails) {
    repository repo;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_repository(repo, test::DeviceEnv::root, 0, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: failed to open volume info\n");
    // The same missing file that failed above is now the condition for creating, because
    // kOpenCreate is given.
    ASSERT_EQ(open_repository(repo, test::DeviceEnv::root, kOpenCreate, nullptr), 0);
    std::string before = read_host(info_path());
    testing::internal::CaptureStderr();
    // Both ways of creating must refuse an existing repository, and the comparison below shows
    // that its file was not touched.
    EXPECT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), -1);
    EXPECT_EQ(open_repository(repo, test::DeviceEnv::root, kOpenCreate, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: already created\nerror: already created\n");
    EXPECT_EQ(read_host(info_path()), before);
    EXPECT_TRUE(repo.folder.empty());  // a failed open leaves the handle cleared
}

TEST_F(Repository, DamagedVolumeInformationGivesItsError) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    close_repository(repo);
    const std::string good = inverted(read_host(info_path()));
    int err;
    json::Ref info = json::parse(good, &err);
    // Gives the stored form of the good file with one member changed. A null value drops the
    // member; the others keep their place, so each case differs from a valid file in one respect
    // only.
    auto edited = [&](const char* key, json::Ref value) {
        json::Ref copy = json::parse(good, &err);
        // Rebuild in the same order with one value replaced (or dropped).
        json::Ref out = json::object();
        for (const json::Member& m : json::members(copy.get())) {
            if (m.key != key)
                json::object_add(out.get(), m.key, m.value);
            else if (value)
                json::object_add(out.get(), m.key, value);
        }
        return inverted(json::write(out.get()));
    };
    std::string key_hex = *json::as_string(json::object_get(info.get(), "key").get());
    std::string flipped_key = key_hex;
    // Swaps in another valid hex digit and keeps the length, so parsing accepts the list and only
    // decryption can notice. Digit 10 belongs to byte 10 / 2 = 5 of the list.
    flipped_key[10] = flipped_key[10] == '0' ? '1' : '0';
    // The errors are the whole expected stderr text, in order. A bad field gives its own message
    // and then the general one; a missing version gives three lines, because json_get_int reports
    // the missing key first.
    struct Case {
        std::string file;
        std::string errors;
    } cases[] = {
        {good, "error: volume info corrupted\n"},  // not inverted
        {inverted(good.substr(0, good.size() / 2)), "error: volume info corrupted\n"},
        {"", "error: volume info corrupted\n"},
        {inverted("[ 1 ]"), "error: volume info corrupted\n"},
        {edited("name", json::string("narrow")), "error: name unknown\nerror: parsing error\n"},
        {edited("version", json::Ref()),
         "error: key(version) not found\nerror: version unknown\nerror: parsing error\n"},
        {edited("id", json::bytes("1234567", 7)), "error: id unknown\nerror: parsing error\n"},
        {edited("user", json::wstring(u"u")), "error: user unknown\nerror: parsing error\n"},
        {edited("seed", json::string("zz")), "error: seed unknown\nerror: parsing error\n"},
        {edited("key_cnt", json::integer(-1)), "error: key_cnt unknown\nerror: parsing error\n"},
        {edited("key_cnt", json::integer(2147483647)),
         "error: key_cnt unknown\nerror: parsing error\n"},
        {edited("key", json::string(key_hex.substr(0, key_hex.size() - 2))),
         "error: key unknown\nerror: parsing error\n"},
    };
    for (const Case& c : cases) {
        write_host(info_path(), c.file);
        std::string got;
        // The handle is reused without closing it: each open clears it first, so no case depends
        // on the one before.
        EXPECT_EQ(open_quiet(repo, nullptr, &got), -1) << c.errors;
        EXPECT_EQ(got, c.errors);
    }
    // A flipped byte in the key list opens, but no password opens the keys.
    write_host(info_path(), edited("key", json::string(flipped_key)));
    std::string got;
    // The repository was created without a password, so no write key is stored on this host to
    // fall back on, and both flags stay off.
    ASSERT_EQ(open_quiet(repo, nullptr, &got), 0);
    EXPECT_EQ(flags_of(repo), 0u);
    EXPECT_EQ(got, "error: key(03) error\n");
    // has_passwd may be absent.
    write_host(info_path(), edited("has_passwd", json::Ref()));
    ASSERT_EQ(open_quiet(repo, nullptr), 0);
    EXPECT_EQ(has_passwd_of(repo), 0);
}

TEST_F(Repository, PasswordChangesAddKeysAndKeepOldObjectsReadable) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, kPassX), 0);
    FID old_fid;
    // The length 17 leaves out the terminating zero byte, which is why the text compares equal
    // when read back.
    ASSERT_EQ(write_object(repo, kTypeBlob, "before the change", 17, &old_fid), 0);
    std::array<uint8_t, 16> seed_before = seed_of(repo);

    // Going from a password to none adds a second key and draws a new seed. The handle stays open
    // and must show the new values at once, without being opened again.
    ASSERT_EQ(change_password(repo, kPassX, nullptr), 0);
    EXPECT_EQ(key_count_of(repo), 2);
    EXPECT_EQ(has_passwd_of(repo), 0);
    EXPECT_NE(seed_of(repo), seed_before);
    uint8_t out[16];
    // 0 means no write key is stored any more. The later change back to a password stores one
    // again and gives 1.
    EXPECT_EQ(load_wkey(repo.id, out), 0);

    env.as_other_host();
    repository there;
    ASSERT_EQ(open_repository(there, test::DeviceEnv::root, 0, nullptr), 0);
    EXPECT_EQ(flags_of(there), kFlagReadKey | kFlagWriteKey);
    // This object was written under the first key, so reading it on another host shows that the
    // rewritten list still holds that key.
    ObjectData d = read_object(there, old_fid);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data.get()), d.size), "before the change");
    env.as_this_host();

    // A wrong old password changes nothing.
    std::string info = read_host(info_path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(change_password(repo, kWrong, kPassX), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_host(info_path()), info);

    ASSERT_EQ(change_password(repo, nullptr, kPassX), 0);
    EXPECT_EQ(key_count_of(repo), 3);
    EXPECT_EQ(load_wkey(repo.id, out), 1);
    FID new_fid;
    ASSERT_EQ(write_object(repo, kTypeBlob, "after two changes", 17, &new_fid), 0);
    // Bytes 2 and 3 of an object file tell which key encrypted it. With three keys a new object
    // gets index 2, while the old file still says 0: a password change leaves stored objects as
    // they are.
    std::string file = read_host(env.repo_folder() + "/" + plat::narrow(fid_object_path(new_fid)));
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[2], 2);  // key index 2: the newest key
    EXPECT_EQ(file[3], 0);
    std::string old_file =
        read_host(env.repo_folder() + "/" + plat::narrow(fid_object_path(old_fid)));
    EXPECT_EQ(old_file[2], 0);
    close_repository(repo);
    // One password opens the whole key list, so objects under the oldest and the newest key are
    // both readable.
    ASSERT_EQ(open_quiet(repo, kPassX), 0);
    EXPECT_TRUE(read_object(repo, old_fid));
    EXPECT_TRUE(read_object(repo, new_fid));
}

TEST_F(Repository, DestroyRemovesTheRepositoryAndThisHostsState) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, kPassX), 0);
    // Taken while the handle is open, since closing sets the id to zeros and the path depends on
    // it.
    std::u16string state = repository_state_folder(repo.id);
    ASSERT_EQ(write_object(repo, kTypeBlob, "x", 1, nullptr), 0);
    close_repository(repo);
    FileStatus st;
    ASSERT_EQ(sh_stat(state, st), 0);
    // Destroying opens the protected repository with a null password, which reports a key error
    // although the call succeeds.
    testing::internal::CaptureStderr();
    EXPECT_EQ(destroy_repository(test::DeviceEnv::root), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(env.repo_folder()));
    EXPECT_NE(sh_stat(state, st), 0);
    // The drive's own folder must survive; only the repository folder inside it goes.
    EXPECT_TRUE(fs::exists(env.stick()));
}

TEST_F(Repository, RepositoryIdIsNeverAllZeroOrAllOnes) {
    // Drawn many times: the id is random and never one of the two reserved values.
    for (int i = 0; i < 20; ++i) {
        repository repo;
        // Needed on each pass, because create_repository refuses a folder that already has volume
        // information.
        fs::remove_all(env.repo_folder());
        ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
        uint8_t zeros[8] = {}, ones[8];
        std::memset(ones, 0xFF, 8);
        EXPECT_NE(std::memcmp(repo.id, zeros, 8), 0);
        EXPECT_NE(std::memcmp(repo.id, ones, 8), 0);
    }
}

// Hostile devices: random edits of the volume information and of object
// files must give errors, never a crash, a hang or a huge allocation (run
// under the sanitizers).
TEST_F(Repository, RandomlyDamagedFilesNeverCrash) {
    repository repo;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    FID fid;
    std::string content(3000, 'q');
    ASSERT_EQ(write_object(repo, kTypeTree, content.data(), content.size(), &fid), 0);
    std::string object_path = env.repo_folder() + "/" + plat::narrow(fid_object_path(fid));
    const std::string info = read_host(info_path()), object = read_host(object_path);
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    uint32_t seed = 12345;
    // A linear congruential generator modulo 2^32. Its lowest bits repeat after short periods, so
    // the shift drops eight of them before the callers take small remainders.
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    auto damage = [&](std::string s) {
        switch (next() % 4) {
            case 0:
                // The new length runs from 0 to the full size, so the result may be empty or even
                // unchanged.
                s.resize(next() % (s.size() + 1));
                break;
            case 1:
                // The mask is 1 to 255, never 0, so this case is certain to change one byte.
                s[next() % s.size()] ^= static_cast<char>(1 + next() % 255);
                break;
            case 2:
                s.insert(next() % s.size(), std::string(next() % 64, static_cast<char>(next())));
                break;
            default:
                for (int i = 0; i < 8; ++i) s[next() % s.size()] = static_cast<char>(next());
                break;
        }
        return s;
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300; ++i) {
        write_host(info_path(), damage(info));
        repository r;
        // The result is ignored because some damage leaves a file that still opens. Each pass uses
        // a new handle, while repo stays open with the good keys for the object read below.
        open_repository(r, test::DeviceEnv::root, 0, nullptr);
        write_host(info_path(), info);
        write_host(object_path, damage(object));
        ObjectData d = read_object(repo, fid);
        // A read may fail, but one that succeeds must give the exact original content; altered
        // bytes must not be passed on as data.
        if (d) EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data.get()), d.size), content);
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace pm
