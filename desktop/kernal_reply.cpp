#include "desktop/kernal_reply.h"

#include <algorithm>
#include <climits>

#include "desktop/kernal_paths.h"
#include "engine/base/path.h"
#include "engine/json/json_field.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace field = pm::json_field;
namespace json = pm::json;

namespace {

// Texts of the records are cut to the fixed fields of the windows.
constexpr size_t kNameMax = 259;
constexpr size_t kStatusTextMax = 1023;

t_str textOf(const json::Value* obj, std::string_view key, size_t max = SIZE_MAX) {
    auto t = field::text(obj, key);
    if (!t) return {};
    if (t->size() > max) t->resize(max);
    return t_str(std::move(*t));
}

// A name of the host's: anything but "/" and the zero unit ("\" and ":"
// are parts of names here, and the paths the windows keep below a drive
// carry them as they are).
// A text the engine may send narrow (UTF-8) or wide.
t_str anyText(const json::Value* obj, std::string_view key, size_t max) {
    t_str t;
    if (const std::string* narrow = json::as_string(field::member(obj, key)))
        t = plat::widen(*narrow);
    else
        t = textOf(obj, key);
    if (t.size() > max) t.resize(max);
    return t;
}

bool plainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

}  // namespace

std::optional<int> replyCode(const json::Value* reply) {
    auto c = field::number(reply, "code");
    if (!c || *c < INT32_MIN || *c > INT32_MAX) return std::nullopt;
    return static_cast<int>(*c);
}

void readStatus(const json::Value* reply, t_statusRecord& out, int& spinner) {
    out = t_statusRecord{};
    if (!reply) {
        out.summary = u"沛洛备份：备份设备未连接";
        return;
    }
    auto code = replyCode(reply);
    out.state = !code || *code < 0 ? t_statusRecord::noDevice
                : *code > 0        ? t_statusRecord::backingUp
                                   : t_statusRecord::idle;
    out.summary = textOf(reply, "summary", kStatusTextMax);
    out.bubble = textOf(reply, "bubble_message", kStatusTextMax);
    out.progressMessage = textOf(reply, "progress_message", kStatusTextMax);
    out.skipped = std::max<int64_t>(field::number(reply, "skipped").value_or(0), 0);
    out.devices = field::number(reply, "devices").value_or(-1);
    out.pass = field::number(reply, "pass").value_or(-1);
    auto progress = field::number(reply, "progress");
    out.progress = progress ? static_cast<int>(std::clamp<int64_t>(*progress, 0, 1000)) : 1000;
    if (auto file = field::text(reply, "file_processing")) {
        static constexpr char16_t kSpinner[] = u"-\\|/";
        spinner = (spinner + 1) % 4;
        out.processing = u"正在备份：";
        out.processing += hostText(shownForm(*file));
        out.processing += u" ... ";
        out.processing += kSpinner[spinner];
        if (out.processing.size() > kStatusTextMax) out.processing.resize(kStatusTextMax);
    }
}

bool readDevices(const json::Value* array, std::vector<t_deviceRecord>& out) {
    for (size_t i = 0; i < json::array_length(array); ++i) {
        const json::Value* e = json::array_at(array, i);
        t_deviceRecord d;
        d.path = textOf(e, "path", kNameMax);
        if (d.path.empty()) return false;
        d.name = textOf(e, "name", kNameMax);
        char16_t letter = d.path[0];
        if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
        if (letter >= u'A' && letter <= u'Z' && d.path.size() >= 2 && d.path[1] == u':') {
            auto drive = plat::find_drive(static_cast<char>(letter));
            if (drive) d.mountPoint = plat::widen(drive->root);
            plat::VolumeInfo info;
            if (d.name.empty() && drive && plat::volume_info(drive->letter, info) == 0)
                d.name = info.label;
        }
        auto volume = field::number(e, "volume_size");
        auto free = field::number(e, "free_size");
        if (volume && free) {
            d.totalBytes = static_cast<uint64_t>(std::max<int64_t>(*volume, 0));
            d.usedBytes =
                d.totalBytes -
                std::min(d.totalBytes, static_cast<uint64_t>(std::max<int64_t>(*free, 0)));
        }
        auto password = field::number(e, "has_passwd");
        d.hasPassword = !password || *password != 0;
        d.skipped = std::max<int64_t>(field::number(e, "skipped").value_or(0), 0);
        d.local = true;
        out.push_back(std::move(d));
    }
    return true;
}

bool readVersions(const json::Value* array, std::vector<t_versionRecord>& out) {
    for (size_t i = 0; i < json::array_length(array); ++i) {
        const json::Value* e = json::array_at(array, i);
        auto date = field::number(e, "date");
        auto commit = field::fid(e, "commit_fid");
        auto tree = field::fid(e, "tree_fid");
        // Dates travel as 32-bit words: one written as a negative number is
        // a time after 2038.
        if (!date || *date < INT32_MIN || *date > UINT32_MAX || !commit || !tree) return false;
        out.push_back({static_cast<int64_t>(static_cast<uint32_t>(*date)), *commit, *tree});
    }
    return true;
}

void readSubscriptions(const json::Value* array, std::vector<t_subscriptionRecord>& out) {
    for (size_t i = 0; i < json::array_length(array); ++i) {
        const json::Value* e = json::array_at(array, i);
        auto folder = field::number(e, "is_dir");
        out.push_back({textOf(e, "local_alias"), textOf(e, "local_path"), textOf(e, "device_path"),
                       folder && *folder != 0});
    }
}

bool readSkipped(const json::Value* reply, t_skippedList& out) {
    out = t_skippedList{};
    const json::Value* list = field::member(reply, "skipped");
    if (json::kind_of(list) != json::Kind::array) return false;
    const size_t n = std::min(json::array_length(list), kSkippedMax);
    for (size_t i = 0; i < n; ++i) {
        const json::Value* e = json::array_at(list, i);
        t_skippedFile f;
        f.path = textOf(e, "path");
        // A local path of the engine's: "/", a drive letter, then names.
        if (f.path.size() < 2 || f.path.size() >= pm::kPathMax || f.path[0] != u'/') continue;
        f.reason = anyText(e, "reason", kNameMax);
        f.error = anyText(e, "error", kStatusTextMax);
        out.files.push_back(std::move(f));
    }
    out.count = std::max<int64_t>(field::number(reply, "count").value_or(0),
                                  static_cast<int64_t>(out.files.size()));
    out.time = std::max<int64_t>(field::number(reply, "time").value_or(0), 0);
    return true;
}

void readTreeEntries(const json::Value* array, std::u16string_view folder,
                     std::vector<t_fileEntry>& out) {
    const bool atRoot = folder == u"/";
    for (size_t i = 0; i < json::array_length(array); ++i) {
        const json::Value* e = json::array_at(array, i);
        // Never cut: a shortened name would be another file's.
        t_str name = textOf(e, "name");
        if (name.size() > kNameMax || !plainName(name) || (atRoot && name[0] == u'.')) continue;
        std::u16string path;
        if (pm::join_path(path, folder, name) != 0) continue;  // beyond what a request can name
        pm::FID fid = field::fid(e, "fid").value_or(pm::kZeroFid);
        t_fileEntry entry;
        entry.path = shownForm(path);
        entry.name = std::move(name);
        entry.isFolder = fid.type() == pm::kTypeTree;
        entry.size = field::number(e, "size").value_or(0);
        entry.time = field::number(e, "mtime").value_or(0);
        entry.stored = true;
        out.push_back(std::move(entry));
    }
}
