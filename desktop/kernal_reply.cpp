/*
 * Turns replies already parsed by the client library into the records the windows display.
 * statusRecord and skippedRecords reset the caller's record before filling it, while treeRows
 * appends to the caller's list. Display texts are cut to fixed lengths, but an entry whose file
 * name or path is too long is dropped whole. The only state carried between calls is the spinner
 * position, which the caller owns.
 */
#include "desktop/kernal_reply.h"

#include <algorithm>

#include "desktop/kernal_paths.h"
#include "engine/base/path.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace reply = pm::client::reply;

namespace {

// Texts of the records are cut to the fixed fields of the windows.
constexpr size_t kNameMax = 259;
constexpr size_t kStatusTextMax = 1023;

t_str cut(std::u16string_view text, size_t max) {
    return t_str(text.substr(0, max));
}

bool plainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The explicit length 2 keeps the zero in the searched set; a plain literal would end there
    // and find only "/".
    return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

}  // namespace

void statusRecord(const reply::Status* status, t_statusRecord& out, int& spinner) {
    // Nothing of the previous poll survives: with a null status, progress stays 0 and devices and
    // pass stay -1.
    out = t_statusRecord{};
    if (!status) {
        out.summary = u"沛洛备份：备份设备未连接";
        return;
    }
    out.state = status->code < 0   ? t_statusRecord::noDevice
                : status->code > 0 ? t_statusRecord::backingUp
                                   : t_statusRecord::idle;
    out.summary = cut(status->summary, kStatusTextMax);
    out.bubble = cut(status->notice.value_or(u""), kStatusTextMax);
    out.progressMessage = cut(status->progress_message.value_or(u""), kStatusTextMax);
    out.skipped = status->skipped;
    out.devices = status->devices;
    out.pass = status->passes;
    // A reply without progress reads as 1000; 1500 becomes 1000 and -5 becomes 0. Clamping in 64
    // bits comes before the cast, so a huge value can't wrap.
    out.progress =
        status->progress ? static_cast<int>(std::clamp<int64_t>(*status->progress, 0, 1000)) : 1000;
    if (status->file) {
        static constexpr char16_t kSpinner[] = u"-\\|/";
        // Stepping before use makes a spinner that starts at 3 show "-" first.
        spinner = (spinner + 1) % 4;
        out.processing = u"正在备份：";
        out.processing += hostText(shownForm(*status->file));
        out.processing += u" ... ";
        out.processing += kSpinner[spinner];
        if (out.processing.size() > kStatusTextMax) out.processing.resize(kStatusTextMax);
    }
}

t_deviceRecord deviceRecord(const reply::Device& device) {
    t_deviceRecord d;
    d.path = cut(device.path, kNameMax);
    d.name = cut(device.name, kNameMax);
    auto drive = plat::find_drive(device.letter);
    if (drive) d.mountPoint = plat::widen(drive->root);
    plat::VolumeInfo info;
    // The drive is asked for its label only when the engine gave no name.
    if (d.name.empty() && drive && plat::volume_info(drive->letter, info) == 0) d.name = info.label;
    // A negative size or free space counts as 0. Size 100 with 40 free gives 60 used; size 10 with
    // 50 free gives 0.
    d.totalBytes = static_cast<uint64_t>(std::max<int64_t>(device.size, 0));
    // More free than the whole is never a wrapped figure.
    d.usedBytes = d.totalBytes -
                  std::min(d.totalBytes, static_cast<uint64_t>(std::max<int64_t>(device.free, 0)));
    d.hasPassword = device.has_password;
    d.skipped = device.skipped;
    d.local = true;
    return d;
}

void skippedRecords(const reply::Skipped& skipped, t_skippedList& out) {
    out = t_skippedList{};
    for (const reply::SkippedFile& f : skipped.list) {
        if (out.files.size() == kSkippedMax) break;
        // A local path of the engine's: "/", a drive letter, then names.
        if (f.path.size() < 2 || f.path.size() >= pm::kPathMax || f.path[0] != u'/') continue;
        out.files.push_back({t_str(f.path), cut(plat::widen(f.reason), kNameMax),
                             cut(plat::widen(f.error), kStatusTextMax)});
    }
    // A reply that claims 3 but lists 10,005 usable files ends with 10,000 kept and a count of
    // 10,000.
    out.count = std::max<int64_t>(skipped.count, static_cast<int64_t>(out.files.size()));
    out.time = std::max<int64_t>(skipped.time, 0);
}

void treeRows(const std::vector<reply::Entry>& entries, std::u16string_view folder,
              std::vector<t_fileEntry>& out) {
    const bool atRoot = folder == u"/";
    for (const reply::Entry& e : entries) {
        // Never cut: a shortened name would be another file's.
        if (e.name.size() > kNameMax || !plainName(e.name) || (atRoot && e.name[0] == u'.'))
            continue;
        std::u16string path;
        // A 255-character name under a folder of about 3,900 characters fails here, and only that
        // row is lost.
        if (pm::join_path(path, folder, e.name) != 0) continue;  // beyond what a request can name
        t_fileEntry row;
        row.path = shownForm(path);
        row.name = t_str(e.name);
        row.isFolder = e.folder();
        row.size = e.size;
        row.time = e.mtime;
        row.stored = true;
        out.push_back(std::move(row));
    }
}
