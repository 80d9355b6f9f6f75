// The Windows side of plat::fs: the descriptor table over handles, the POSIX
// flags, attributes read as modes, long paths and names beyond ASCII. Real
// files in a folder of the test's own, given to E: as a stick.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide.h"

namespace plat::fs {
namespace {

// Removes a tree, read-only files and paths past 260 units included.
void remove_tree(const std::wstring& p) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((p + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = d.cFileName, child = p + L"\\" + name;
            if (name == L"." || name == L"..") continue;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            bool folder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (folder)
                remove_tree(child);
            else if (!DeleteFileW(child.c_str()))
                RemoveDirectoryW(child.c_str());  // a link to a folder
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    RemoveDirectoryW(p.c_str());
}

class WinFs : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
        ASSERT_GT(n, 0u);
        // Process ids come back (soon, under Wine): a name left by a run
        // that died is passed over.
        static int serial = 0;
        do {
            folder_ = std::wstring(tmp, n) + L"pellomar-fs-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        } while (!CreateDirectoryW(folder_.c_str(), nullptr) &&
                 GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_NE(GetFileAttributesW(folder_.c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(SetEnvironmentVariableW(L"PELLOMAR_DRIVES", (L"E=" + folder_).c_str()));
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"PELLOMAR_DRIVES", nullptr);
        remove_tree(win::long_path(folder_));
    }
    // The Windows path of a name on the stick.
    std::wstring host(std::u16string_view rest) const { return folder_ + L"\\" + win::wide(rest); }

    static int create(std::u16string_view path, const std::string& bytes) {
        Fd fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return -1;
        if (!bytes.empty() &&
            write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return -1;
        return fd.close();
    }
    static std::string content(std::u16string_view path) {
        Fd fd(open(path, O_RDONLY, 0));
        std::string out;
        char buf[4096];
        ssize_t r;
        while (fd && (r = read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, r);
        return out;
    }

    std::wstring folder_;
};

TEST_F(WinFs, DescriptorsReadWriteAndWriteAtOffsets) {
    Fd fd(open(u"E:\\a.bin", O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(fd) << errno;
    EXPECT_GE(fd.get(), 3);  // never a standard stream's number
    ASSERT_EQ(write(fd.get(), "hello", 5), 5);
    // pwrite leaves the descriptor's own offset where it was.
    ASSERT_EQ(pwrite(fd.get(), "X", 1, 9), 1);
    ASSERT_EQ(write(fd.get(), "!", 1), 1);
    Status st;
    ASSERT_EQ(fstat(fd.get(), st), 0);
    EXPECT_EQ(st.size, 10);
    EXPECT_EQ(seek(fd.get(), 1), 1);
    char buf[16] = {};
    EXPECT_EQ(read(fd.get(), buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    EXPECT_EQ(seek(fd.get(), 10), 10);
    EXPECT_EQ(read(fd.get(), buf, sizeof buf), 0);  // the end
    EXPECT_EQ(fsync(fd.get()), 0);
    int raw = fd.release();
    EXPECT_EQ(close(raw), 0);
    EXPECT_EQ(content(u"E:\\a.bin"), std::string("hello!\0\0\0X", 10));

    // A closed descriptor is no longer one.
    EXPECT_EQ(close(raw), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(read(raw, buf, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(open(u"E:\\a.bin", O_WRONLY | O_CREAT | O_EXCL, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(open(u"E:\\missing", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WinFs, ThreadsWriteDifferentPartsOfOneFileAtOnce) {
    Fd fd(open(u"E:\\parts", O_WRONLY | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(fd);
    constexpr int kParts = 8, kSize = 64 * 1024;
    std::vector<std::thread> threads;
    for (int t = 0; t < kParts; ++t)
        threads.emplace_back([&, t] {
            std::string part(kSize, static_cast<char>('a' + t));
            for (int at = 0; at < kSize; at += 4096)
                pwrite(fd.get(), part.data() + at, 4096, int64_t{t} * kSize + at);
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(fd.close(), 0);
    std::string all = content(u"E:\\parts");
    ASSERT_EQ(all.size(), size_t{kParts * kSize});
    for (int t = 0; t < kParts; ++t)
        EXPECT_EQ(all.find_first_not_of(static_cast<char>('a' + t), static_cast<size_t>(t) * kSize),
                  t + 1 < kParts ? static_cast<size_t>(t + 1) * kSize : std::string::npos);
}

// The flags the engine passes, with their POSIX meaning.
TEST_F(WinFs, OpenFlagsKeepTheirPosixMeaning) {
    ASSERT_EQ(create(u"E:\\f", "old content"), 0);
    ASSERT_EQ(mkdir(u"E:\\d", 0755), 0);
    struct Case {
        const char16_t* path;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {u"E:\\f", O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0},
        {u"E:\\d", O_RDONLY | O_DIRECTORY, 0},
        {u"E:\\f", O_RDONLY | O_DIRECTORY, ENOTDIR},
        {u"E:\\f", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {u"E:\\g", O_WRONLY, ENOENT},
        {u"E:\\no\\g", O_WRONLY | O_CREAT, ENOENT},
        {u"E:\\a:stream", O_WRONLY | O_CREAT, EINVAL},  // never a stream of a file
    };
    for (const Case& c : cases) {
        errno = 0;
        Fd fd(open(c.path, c.flags, 0644));
        if (c.error == 0) {
            EXPECT_TRUE(fd) << win::utf8(win::wide(c.path)) << " " << errno;
        } else {
            EXPECT_FALSE(fd) << win::utf8(win::wide(c.path));
            EXPECT_EQ(errno, c.error) << win::utf8(win::wide(c.path));
        }
    }
    // Without O_TRUNC the content stays; with it, it goes; O_APPEND adds.
    { Fd keep(open(u"E:\\f", O_WRONLY | O_CREAT, 0644)); }
    EXPECT_EQ(content(u"E:\\f"), "old content");
    {
        Fd app(open(u"E:\\f", O_WRONLY | O_APPEND, 0));
        ASSERT_TRUE(app);
        EXPECT_EQ(write(app.get(), "+", 1), 1);
    }
    EXPECT_EQ(content(u"E:\\f"), "old content+");
    { Fd trunc(open(u"E:\\f", O_WRONLY | O_TRUNC, 0)); }
    EXPECT_EQ(content(u"E:\\f"), "");
    // A folder opened for reading has nothing to read.
    Fd d(open(u"E:\\d", O_RDONLY, 0));
    ASSERT_TRUE(d);
    char c;
    EXPECT_EQ(read(d.get(), &c, 1), -1);
}

// Modes from attributes, as Linux reports the same files; the read-only
// attribute stands for the write bits.
TEST_F(WinFs, AttributesReadAsModesAndTimes) {
    ASSERT_EQ(create(u"E:\\f", "12345"), 0);
    ASSERT_EQ(mkdir(u"E:\\d", 0700), 0);
    Status st;
    ASSERT_EQ(stat(u"E:\\f", st), 0);
    EXPECT_EQ(st.kind, Kind::file);
    EXPECT_EQ(st.mode, 0x8000 | 0644);
    EXPECT_EQ(st.size, 5);
    ASSERT_EQ(lstat(u"E:\\d", st), 0);
    EXPECT_EQ(st.kind, Kind::folder);
    EXPECT_EQ(st.mode, 0x4000 | 0755);
    ASSERT_EQ(stat(u"E:\\", st), 0);  // the stick's root
    EXPECT_EQ(st.kind, Kind::folder);

    ASSERT_EQ(set_read_only(u"E:\\f", true), 0);
    ASSERT_EQ(stat(u"E:\\f", st), 0);
    EXPECT_EQ(st.mode, 0x8000 | 0444);
    EXPECT_NE(GetFileAttributesW(host(u"f").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_EQ(set_read_only(u"E:\\f", false), 0);
    ASSERT_EQ(stat(u"E:\\f", st), 0);
    EXPECT_EQ(st.mode, 0x8000 | 0644);
    ASSERT_EQ(set_mode_at(u"E:\\f", 0400), 0);
    ASSERT_EQ(stat(u"E:\\f", st), 0);
    EXPECT_EQ(st.mode, 0x8000 | 0444);

    // Times before and after 1970, and the 2038 boundary.
    for (int64_t t : {int64_t{0}, int64_t{1234567890}, int64_t{-86400}, int64_t{4102444800}}) {
        ASSERT_EQ(set_mtime_at(u"E:\\f", t), 0);
        ASSERT_EQ(stat(u"E:\\f", st), 0);
        EXPECT_EQ(st.mtime, t);
    }
    ASSERT_EQ(set_mtime_at(u"E:\\d", 1000000000), 0);
    ASSERT_EQ(stat(u"E:\\d", st), 0);
    EXPECT_EQ(st.mtime, 1000000000);

    // A restore writes, then sets mode and time through its descriptor; the
    // close that follows keeps them.
    Fd fd(open(u"E:\\r", O_WRONLY | O_CREAT | O_EXCL, 0));
    ASSERT_TRUE(fd);
    ASSERT_EQ(write(fd.get(), "data", 4), 4);
    ASSERT_EQ(set_mode(fd.get(), 0444), 0);
    ASSERT_EQ(set_mtime(fd.get(), 1500000000), 0);
    ASSERT_EQ(fd.close(), 0);
    ASSERT_EQ(stat(u"E:\\r", st), 0);
    EXPECT_EQ(st.mode, 0x8000 | 0444);
    EXPECT_EQ(st.mtime, 1500000000);
    // The same through a descriptor opened for reading.
    Fd ro(open(u"E:\\r", O_RDONLY, 0));
    ASSERT_TRUE(ro);
    ASSERT_EQ(set_mode(ro.get(), 0644), 0);
    ASSERT_EQ(set_mtime(ro.get(), 1600000000), 0);
    ro.reset();
    ASSERT_EQ(stat(u"E:\\r", st), 0);
    EXPECT_EQ(st.mode, 0x8000 | 0644);
    EXPECT_EQ(st.mtime, 1600000000);

    ASSERT_EQ(set_hidden(u"E:\\d"), 0);
    EXPECT_NE(GetFileAttributesW(host(u"d").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Deleting and replacing need the folder's permission alone, as on POSIX:
// a read-only file goes and is replaced, and one held open by a reader is
// replaced while the reader keeps its content.
TEST_F(WinFs, RenamesAndDeletesAsPosixDoes) {
    ASSERT_EQ(create(u"E:\\target", "old"), 0);
    ASSERT_EQ(create(u"E:\\fresh", "new"), 0);
    Fd reader(open(u"E:\\target", O_RDONLY, 0));
    ASSERT_TRUE(reader);
    ASSERT_EQ(rename(u"E:\\fresh", u"E:\\target"), 0);
    char buf[8] = {};
    EXPECT_EQ(read(reader.get(), buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "old");
    reader.reset();
    EXPECT_EQ(content(u"E:\\target"), "new");

    ASSERT_EQ(set_read_only(u"E:\\target", true), 0);
    ASSERT_EQ(create(u"E:\\fresh", "newer"), 0);
    ASSERT_EQ(rename(u"E:\\fresh", u"E:\\target"), 0);
    EXPECT_EQ(content(u"E:\\target"), "newer");
    ASSERT_EQ(set_read_only(u"E:\\target", true), 0);
    ASSERT_EQ(unlink(u"E:\\target"), 0);
    Status st;
    EXPECT_EQ(stat(u"E:\\target", st), -1);
    EXPECT_EQ(errno, ENOENT);

    // Hard links keep the previous content without a copy.
    ASSERT_EQ(create(u"E:\\a", "kept"), 0);
    ASSERT_EQ(link(u"E:\\a", u"E:\\a.bak"), 0);
    ASSERT_EQ(unlink(u"E:\\a"), 0);
    EXPECT_EQ(content(u"E:\\a.bak"), "kept");

    // Folders: no swap in one step here; unlink refuses them, rmdir takes
    // them only empty.
    ASSERT_EQ(mkdir(u"E:\\x", 0755), 0);
    ASSERT_EQ(mkdir(u"E:\\y", 0755), 0);
    EXPECT_EQ(exchange(u"E:\\x", u"E:\\y"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(unlink(u"E:\\x"), -1);
    EXPECT_EQ(errno, EISDIR);
    ASSERT_EQ(create(u"E:\\x\\in", ""), 0);
    EXPECT_EQ(rmdir(u"E:\\x"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(mkdir(u"E:\\x", 0755), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(rename(u"E:\\x", u"E:\\z"), 0);
    EXPECT_EQ(content(u"E:\\z\\in"), "");
    ASSERT_EQ(unlink(u"E:\\z\\in"), 0);
    EXPECT_EQ(rmdir(u"E:\\z"), 0);
}

// Names beyond ASCII and with spaces, listed and looked up as they are.
TEST_F(WinFs, ListingsGiveEveryNameAsItIs) {
    const std::u16string names[] = {u"备份 文件.txt", u"a b", u"trailing space ", u"x"};
    for (auto& n : names) ASSERT_EQ(create(u"E:\\" + n, "12"), 0) << win::utf8(win::wide(n));
    ASSERT_EQ(mkdir(u"E:\\子 目录", 0755), 0);
    auto l = open_listing(u"E:\\");
    ASSERT_TRUE(l);
    std::set<std::u16string> seen;
    std::u16string name;
    while (l->next(name)) {
        if (name == u"." || name == u"..") continue;
        Status st;
        ASSERT_EQ(l->lstat_entry(name, st), 0);
        EXPECT_EQ(st.kind, name == u"子 目录" ? Kind::folder : Kind::file);
        if (st.kind == Kind::file) EXPECT_EQ(st.size, 2);
        seen.insert(name);
    }
    EXPECT_EQ(errno, 0);
    std::set<std::u16string> want(std::begin(names), std::end(names));
    want.insert(u"子 目录");
    EXPECT_EQ(seen, want);
    Status st;
    EXPECT_EQ(l->lstat_entry(u"x", st), 0);  // not the entry just listed
    EXPECT_EQ(l->lstat_entry(u"a\\b", st), -1);
    EXPECT_EQ(errno, EINVAL);

    // An empty folder lists nothing but itself and its parent.
    auto empty = open_listing(u"E:\\子 目录");
    ASSERT_TRUE(empty);
    int count = 0;
    while (empty->next(name)) EXPECT_TRUE(name == u"." || name == u"..") << ++count;
    EXPECT_EQ(open_listing(u"E:\\x"), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(open_listing(u"E:\\none"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Paths far beyond the old 260-unit limit, up to the same 4,095 units as on
// Linux.
TEST_F(WinFs, LongPathsWork) {
    std::u16string path = u"E:";
    std::u16string part = u"\\" + std::u16string(60, u'长');
    while (folder_.size() + path.size() < 600) {
        path += part;
        ASSERT_EQ(mkdir(path, 0755), 0) << path.size();
    }
    std::u16string file = path + u"\\file.txt";
    ASSERT_EQ(create(file, "deep"), 0);
    EXPECT_EQ(content(file), "deep");
    Status st;
    ASSERT_EQ(stat(file, st), 0);
    EXPECT_EQ(st.size, 4);
    auto l = open_listing(path);
    ASSERT_TRUE(l);
    std::u16string name;
    bool found = false;
    while (l->next(name)) found |= name == u"file.txt";
    EXPECT_TRUE(found);
    ASSERT_EQ(rename(file, path + u"\\moved.txt"), 0);
    EXPECT_EQ(unlink(path + u"\\moved.txt"), 0);

    std::u16string too_long = u"E:\\" + std::u16string(4100, u'a');
    EXPECT_EQ(stat(too_long, st), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// Switching a descriptor to uncached transfers and back keeps its offset.
TEST_F(WinFs, UncachedTransfersKeepTheOffset) {
    Fd fd(open(u"E:\\u", O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(fd);
    void* mem = VirtualAlloc(nullptr, 2 * kUncachedAlign, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(mem, nullptr);
    auto* buf = static_cast<char*>(mem);
    std::fill(buf, buf + 2 * kUncachedAlign, 'u');
    ASSERT_EQ(set_uncached(fd.get(), true), 0);
    EXPECT_EQ(write(fd.get(), buf, 2 * kUncachedAlign), ssize_t(2 * kUncachedAlign));
    ASSERT_EQ(set_uncached(fd.get(), false), 0);
    EXPECT_EQ(write(fd.get(), "tail", 4), 4);
    ASSERT_EQ(seek(fd.get(), 0), 0);
    ASSERT_EQ(set_uncached(fd.get(), true), 0);
    EXPECT_EQ(read(fd.get(), buf, 2 * kUncachedAlign), ssize_t(2 * kUncachedAlign));
    ASSERT_EQ(set_uncached(fd.get(), false), 0);
    char tail[8] = {};
    EXPECT_EQ(read(fd.get(), tail, sizeof tail), 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    VirtualFree(mem, 0, MEM_RELEASE);
}

// The barriers and facts of the volume.
TEST_F(WinFs, VolumeSpaceFlushesAndTemporaryFolder) {
    ASSERT_EQ(create(u"E:\\written", "unflushed"), 0);
    Fd open_one(open(u"E:\\open", O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(open_one);
    ASSERT_EQ(write(open_one.get(), "x", 1), 1);
    ASSERT_EQ(rename(u"E:\\written", u"E:\\renamed"), 0);
    EXPECT_EQ(sync_volume(u"E:\\"), 0) << errno;
    EXPECT_EQ(sync_dir(u"E:\\"), 0);
    EXPECT_EQ(sync_dir(u"E:\\renamed"), -1);
    uint64_t avail = 0, total = 0;
    ASSERT_EQ(space(u"E:\\renamed", avail, total), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    auto t = temp_folder();
    ASSERT_TRUE(t);
    Status st;
    ASSERT_EQ(stat(*t, st), 0);
    EXPECT_EQ(st.kind, Kind::folder);
    EXPECT_EQ(creation_mask(), 022);

    // A real drive's root, which has no name of its own to search for.
    ASSERT_EQ(stat(u"C:\\", st), 0);
    EXPECT_EQ(st.kind, Kind::folder);
    ASSERT_EQ(lstat(u"C:\\", st), 0);
    EXPECT_EQ(st.kind, Kind::folder);
    EXPECT_TRUE(open_listing(u"C:\\"));
    ASSERT_EQ(space(u"C:\\", avail, total), 0);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(sync_volume(u"C:\\"), 0);
}

TEST_F(WinFs, SymbolicLinksAreReportedAsThemselves) {
    ASSERT_EQ(create(u"E:\\target", "t"), 0);
    ASSERT_EQ(mkdir(u"E:\\dir", 0755), 0);
    if (!CreateSymbolicLinkW(host(u"link").c_str(), host(u"target").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !CreateSymbolicLinkW(
            host(u"dirlink").c_str(), host(u"dir").c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links for this user here";
    if (GetFileAttributesW(host(u"link").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "links are made but cannot be found again (Wine 8)";
    Status st;
    for (const char16_t* link : {u"E:\\link", u"E:\\dirlink"}) {
        ASSERT_EQ(lstat(link, st), 0);
        EXPECT_EQ(st.kind, Kind::symlink);
    }
    ASSERT_EQ(stat(u"E:\\link", st), 0);
    EXPECT_EQ(st.kind, Kind::file);
    ASSERT_EQ(stat(u"E:\\dirlink", st), 0);
    EXPECT_EQ(st.kind, Kind::folder);
    auto l = open_listing(u"E:\\");
    ASSERT_TRUE(l);
    std::u16string name;
    while (l->next(name)) {
        if (name != u"link" && name != u"dirlink") continue;
        ASSERT_EQ(l->lstat_entry(name, st), 0);
        EXPECT_EQ(st.kind, Kind::symlink) << win::utf8(win::wide(name));
    }
    EXPECT_EQ(open(u"E:\\link", O_RDONLY | O_NOFOLLOW, 0), -1);
    EXPECT_EQ(errno, ELOOP);
    ASSERT_EQ(unlink(u"E:\\dirlink"), 0);
    ASSERT_EQ(stat(u"E:\\dir", st), 0);  // the link went, not its folder
}

TEST_F(WinFs, TheFaultHookFailsTheOperationsItNames) {
    static Op failing;
    failing = Op::rename;
    set_fault_hook([](Op op) { return op == failing ? ENOSPC : 0; });
    ASSERT_EQ(create(u"E:\\f", "x"), 0);
    EXPECT_EQ(rename(u"E:\\f", u"E:\\g"), -1);
    EXPECT_EQ(errno, ENOSPC);
    failing = Op::close;
    int fd = open(u"E:\\f", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(close(fd), -1);
    set_fault_hook(nullptr);
    EXPECT_EQ(close(fd), -1);  // closed all the same
    EXPECT_EQ(errno, EBADF);
    Status st;
    EXPECT_EQ(stat(u"E:\\f", st), 0);
}

}  // namespace
}  // namespace plat::fs
