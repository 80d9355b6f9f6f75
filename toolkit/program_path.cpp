/*
 * Works out native paths from the running program and the temporary folder, and sets the read-only
 * attribute. programRelativePath builds on ownPath and replaces the file name with the given
 * parts. Failures add a line to the caller's chain, and the path results are assigned only on
 * success, so a failed call leaves the caller's string as it was.
 */
#include "toolkit/program_path.h"

#include <cerrno>
#include <ctime>

#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

// The host's limit for a path (PATH_MAX), in place of the fixed buffers of
// the Windows calls.
constexpr size_t kPathLimit = 4096;

}  // namespace

t_result ownPath(t_errorChain& chain, t_str& out) {
    auto host = plat::own_program_path();
    // A path that is too long gets its own message without a system line; other failures go
    // through the branch below.
    if (!host && errno == ENAMETOOLONG) {
        chain.addLine(u"获取可执行程序路径失败：缓冲不足");
        return failure();
    }
    std::optional<std::u16string> native;
    if (host) native = plat::host_to_native(*host);
    if (!native) {
        chain.addLastErrorLine() += u"获取可执行程序路径失败";
        return failure();
    }
    out = *native;
    return success();
}

t_result programRelativePath(t_errorChain& chain, t_str& out, std::u16string_view part1,
                             std::u16string_view part2) {
    t_str path;
    if (failed(ownPath(chain, path))) return failure();
    size_t slash = path.rfind(u'\\');
    // The test on slash keeps the index slash - 1 used below inside the string.
    if (slash == t_str::npos || slash < 2) {
        chain.addLine(u"解析路径失败：") += path;
        return failure();
    }
    // Right after a drive's colon the backslash stays, as "C:" alone is not the root: "C:\prog" is
    // cut to "C:\", but "C:\opt\prog" to "C:\opt".
    path.resize(path[slash - 1] == u':' ? slash + 1 : slash);
    path.joinParts({part1, part2});
    out = std::move(path);
    return success();
}

t_result setReadOnly(const t_str& path, t_errorChain& chain, bool readOnly) {
    if (plat::fs::set_read_only(path, readOnly) != 0) {
        chain.addLastErrorLine() += u"设置文件属性失败";
        return failure();
    }
    return success();
}

t_result temporaryFileName(t_errorChain& chain, t_str& out, std::u16string_view prefix,
                           std::u16string_view extension) {
    auto folder = plat::fs::temp_folder();
    if (!folder) {
        chain.addLastErrorLine() += u"获取系统临时目录失败";
        return failure();
    }
    if (folder->size() >= kPathLimit) {
        chain.addLine(u"获取系统临时目录失败：缓存不足(")
            .format(u"%d)", static_cast<int>(folder->size()) + 1);
        return failure();
    }
    // Read once, so that only the counter varies between tries: with prefix "pm" and 42 the names
    // run from pm000042 to pm999042.
    int clock = static_cast<int>(std::time(nullptr) % 1000);
    for (int i = 0; i < 1000; ++i) {
        t_str candidate(*folder);
        candidate.appendPathPart(t_str().format(u"%s%03d%03d.%s", prefix, i, clock, extension));
        // Only ENOENT proves a name free. Any other error counts as taken, and the next number is
        // tried.
        plat::fs::Status st;
        // lstat: a dangling link is taken too, so the caller never follows one.
        if (plat::fs::lstat(candidate, st) != 0 && errno == ENOENT) {
            out = std::move(candidate);
            return success();
        }
    }
    chain.addLine(u"创建临时文件失败：找不到可用的文件名。");
    return failure();
}
