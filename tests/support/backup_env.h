// A device on a folder-backed drive, a local folder to back up, and helpers
// to subscribe, back up and compare restored trees, all through the real
// engine modules.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/backup/backup.h"
#include "engine/backup/checkout.h"
#include "engine/backup/subscription.h"
#include "engine/store/commit.h"
#include "engine/store/repository.h"
#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace pm::test {

// Relative path -> content of every regular file below a folder, with "/" for
// empty folders ("dir/": "").
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(host_path(root));
         it != fs::recursive_directory_iterator(); ++it) {
        // "/" between names on every system, UTF-8 names.
        std::u8string rel8 = it->path().lexically_relative(host_path(root)).generic_u8string();
        std::string rel(rel8.begin(), rel8.end());
        if (it->is_directory()) {
            if (fs::is_empty(it->path())) out[rel + "/"] = "";
        } else {
            std::u8string full = it->path().u8string();
            out[rel] = read_host(std::string(full.begin(), full.end()));
        }
    }
    return out;
}

// Relative path -> hash of the content: large trees compared without
// keeping two copies of them in memory.
inline std::map<std::string, size_t> digest_of(const std::string& root) {
    std::map<std::string, size_t> out;
    for (const auto& [path, content] : snapshot(root))
        out[path] = std::hash<std::string>{}(content);
    return out;
}

// Sets every file below a folder a minute into the past, so a run does not
// take them for files written in the second they were stored.
inline void age(const std::string& root) {
    namespace fs = std::filesystem;
    auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) fs::last_write_time(e.path(), past);
}

inline void put_file(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(host_path(path).parent_path());
    write_host(path, content);
}

#ifndef _WIN32  // names, modes, links and pipes Linux holds
// Names Linux allows that a Windows-minded program gets wrong: ":" and "\\"
// (drive and separator there), a name that looks like a drive, spaces, dots,
// a leading dash, Chinese, and bytes that are not UTF-8.
inline const std::vector<std::string>& odd_names() {
    static const std::vector<std::string> names = {
        "log 10:30.txt", "back\\slash.txt", "C:x",         "a\\b\\c",
        "E:\\",          "trailing.",       " lead space", "-dash",
        "中文 名.txt",   "\xff\xfe.bin",    "semi;colon",  "*?<>|\"",
    };
    return names;
}

// A tree with every odd name (as files, and a folder "dir:with:colons"
// holding one), a path of more than 1,000 characters, files of mode 644 and
// 755 with old times, a symbolic link and a pipe. Gives the long path,
// relative to root.
inline std::string make_odd_tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> files = odd_names();
    files.push_back("dir:with:colons/inner\\file:1");
    std::string deep;
    for (int i = 0; i < 11; ++i) deep += std::string(95, static_cast<char>('a' + i)) + "/";
    deep += "deep file.txt";
    files.push_back(deep);
    int64_t when = 1500000000;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string path = root + "/" + files[i];
        put_file(path, "content of " + files[i]);
        fs::permissions(path, i % 2 ? fs::perms(0755) : fs::perms(0644));
        struct timespec t[2] = {{when + static_cast<time_t>(i) * 86400, 0},
                                {when + static_cast<time_t>(i) * 86400, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    fs::create_symlink(root + "/" + files[0], root + "/link");
    ::mkfifo((root + "/pipe").c_str(), 0644);
    return deep;
}

// Each entry below root as `find -printf '%M %T@ %p'` would show it (times
// in whole seconds, folders' times left out: a folder's time is when its
// entries last changed), with the file's content; symbolic links and pipes
// left out.
inline std::map<std::string, std::string> described(const std::string& root, bool times = true) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string rel = it->path().string().substr(root.size() + 1);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISDIR(st.st_mode))
            out[rel] = std::string("d ") + mode;
        else if (S_ISREG(st.st_mode))
            out[rel] = std::string("- ") + mode + (times ? " " + std::to_string(st.st_mtime) : "") +
                       " " + read_host(it->path().string());
    }
    return out;
}

#endif

}  // namespace pm::test
