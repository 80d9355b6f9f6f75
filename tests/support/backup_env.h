// A device on a folder-backed drive, a local folder to back up, and helpers
// to subscribe, back up and compare restored trees, all through the real
// engine modules.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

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
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().string().substr(root.size() + 1);
        if (it->is_directory()) {
            if (fs::is_empty(it->path())) out[rel + "/"] = "";
        } else {
            out[rel] = read_host(it->path().string());
        }
    }
    return out;
}

// Relative path -> hash of the content: large trees compared without
// keeping two copies of them in memory.
inline std::map<std::string, size_t> digest_of(const std::string& root) {
    std::map<std::string, size_t> out;
    for (const auto& [path, content] : snapshot(root)) out[path] = std::hash<std::string>{}(content);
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
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_host(path, content);
}

}  // namespace pm::test
