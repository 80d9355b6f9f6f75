#include "platform/drives.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "platform/mutex.h"
#include "platform/unicode.h"
#include "platform/windows/paths.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

bool is_sep(wchar_t c) {
    return c == L'\\' || c == L'/';
}

char upper(char16_t l) {
    if (l >= u'a' && l <= u'z') l = static_cast<char16_t>(l - u'a' + u'A');
    return l >= u'A' && l <= u'Z' ? static_cast<char>(l) : 0;
}

// An absolute Windows path: "X:\..." or a UNC path "\\server\share...".
bool absolute_windows(std::wstring_view p) {
    return (p.size() >= 3 && p[1] == L':' && is_sep(p[2]) && upper(p[0])) ||
           (p.size() > 2 && is_sep(p[0]) && is_sep(p[1]));
}

// The variable read through the system, so changes made either by the C
// runtime (_putenv) or by SetEnvironmentVariable are seen.
std::wstring env_text() {
    wchar_t small[512];
    DWORD n = GetEnvironmentVariableW(L"PELLOMAR_DRIVES", small, 512);
    if (n == 0) return {};
    if (n < 512) return std::wstring(small, n);
    std::wstring big(n, L'\0');
    n = GetEnvironmentVariableW(L"PELLOMAR_DRIVES", big.data(), n);
    big.resize(n);
    return big;
}

// PELLOMAR_DRIVES ("E=C:\sticks\e;F=D:\f"): letters D: to Z: given to
// folders. Items that are not an absolute Windows path are left out.
std::map<char, std::wstring> parse_mappings(std::wstring_view s) {
    std::map<char, std::wstring> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(L';', pos);
        if (end == std::wstring_view::npos) end = s.size();
        std::wstring item(s.substr(pos, end - pos));
        pos = end + 1;
        if (item.size() < 3 || item[1] != L'=') continue;
        char letter = upper(item[0]);
        std::wstring dir = item.substr(2);
        if (letter < 'D' || letter > 'Z' || !absolute_windows(dir)) continue;
        std::replace(dir.begin(), dir.end(), L'/', L'\\');
        // Trailing separators go, but a drive's root keeps its own ("D:\").
        while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
        out[letter] = dir;
    }
    return out;
}

// The mappings, parsed again only when the variable changes: paths are
// mapped on every file operation.
std::map<char, std::wstring> env_mappings() {
    static Mutex lock;
    static std::wstring text GUARDED_BY(lock);
    static std::map<char, std::wstring> parsed GUARDED_BY(lock);
    std::wstring now = env_text();
    MutexLock g(lock);
    if (now != text) {
        parsed = parse_mappings(now);
        text = std::move(now);
    }
    return parsed;
}

bool folder_exists(const std::wstring& p) {
    DWORD a = GetFileAttributesW(win::long_path(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty card reader or DVD drive must not bring up the system's "insert
// a disk" box while we look.
class QuietErrors {
  public:
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
    ~QuietErrors() { SetThreadErrorMode(old_, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

  private:
    DWORD old_ = 0;
};

std::wstring root_of(char letter) {
    return std::wstring{static_cast<wchar_t>(letter), L':', L'\\'};
}

// A drive letter of the system, when it holds a volume now. A: and B: are
// left out, as the table starts at C:.
std::optional<Drive> system_letter(char letter, DWORD mask) {
    if (letter < 'C' || letter > 'Z' || !(mask & (1u << (letter - 'A')))) return std::nullopt;
    std::wstring root = root_of(letter);
    DriveType type;
    switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_REMOVABLE:
            type = DriveType::removable;
            break;
        case DRIVE_FIXED:
        case DRIVE_RAMDISK:
            type = DriveType::fixed;
            break;
        case DRIVE_REMOTE:
            type = DriveType::remote;
            break;
        case DRIVE_CDROM:
            type = DriveType::cdrom;
            break;
        default:
            return std::nullopt;
    }
    if (type == DriveType::removable || type == DriveType::cdrom) {
        // A reader without its medium is no drive to the user.
        QuietErrors quiet;
        if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
            return std::nullopt;
    }
    return Drive{letter, win::utf8(root), type};
}

// One letter: a mapped folder (present while it exists) or the system's.
std::optional<Drive> lookup(char letter, const std::map<char, std::wstring>& env, DWORD mask) {
    auto mapped = env.find(letter);
    if (mapped == env.end()) return system_letter(letter, mask);
    if (!folder_exists(mapped->second)) return std::nullopt;
    return Drive{letter, win::utf8(mapped->second), DriveType::removable};
}

// The root a letter's paths start from: the mapped folder, or "X:".
std::optional<std::wstring> drive_root(char16_t l) {
    char letter = upper(l);
    if (!letter) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto env = env_mappings();
    if (auto mapped = env.find(letter); mapped != env.end()) {
        if (folder_exists(mapped->second)) return mapped->second;
    } else if (GetLogicalDrives() & (1u << (letter - 'A'))) {
        return std::wstring{static_cast<wchar_t>(letter), L':'};
    }
    errno = ENOENT;
    return std::nullopt;
}

// Joins names below root, resolving "." and ".." (never above the root when
// absolute). Each part is one name; one holding ":" would open a stream.
std::optional<std::wstring> join(std::wstring root, bool absolute,
                                 const std::vector<std::u16string_view>& in) {
    std::vector<std::u16string_view> parts;
    for (std::u16string_view part : in) {
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        if (part.find_first_of(std::u16string_view(u":\0", 2)) != std::u16string_view::npos) {
            errno = EINVAL;
            return std::nullopt;
        }
        parts.push_back(part);
    }
    std::wstring out = absolute ? std::move(root) : std::wstring();
    for (size_t i = 0; i < parts.size(); ++i) {
        if ((absolute || i > 0) && (out.empty() || out.back() != L'\\')) out += L'\\';
        out += win::wide(parts[i]);
    }
    if (absolute && out.size() == 2) out += L'\\';  // "E:" alone is E:'s current folder
    if (out.empty()) out = L".";
    return out;
}

}  // namespace

std::vector<Drive> list_drives() {
    auto env = env_mappings();
    DWORD mask = GetLogicalDrives();
    std::vector<Drive> out;
    for (char l = 'C'; l <= 'Z'; ++l)
        if (auto d = lookup(l, env, mask)) out.push_back(std::move(*d));
    return out;
}

std::optional<Drive> find_drive(char letter) {
    char l = upper(static_cast<char16_t>(static_cast<unsigned char>(letter)));
    if (!l) return std::nullopt;
    return lookup(l, env_mappings(), GetLogicalDrives());
}

int volume_info(char letter, VolumeInfo& out) {
    auto d = find_drive(letter);
    if (!d) {
        errno = ENOENT;
        return -1;
    }
    std::wstring root = win::wide(d->root);
    QuietErrors quiet;
    ULARGE_INTEGER avail, total;
    if (!GetDiskFreeSpaceExW(win::long_path(root).c_str(), &avail, &total, nullptr))
        return win::fail();
    out.free_bytes = avail.QuadPart;
    out.total_bytes = total.QuadPart;
    if (root.size() == 3) {
        wchar_t label[MAX_PATH + 1] = {};
        DWORD serial = 0;
        if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr,
                                   nullptr, 0))
            return win::fail();
        out.label = win::u16(label);
        out.serial = serial;
        return 0;
    }
    // A mapped folder stands for a stick: its name is the label, and the
    // serial is that of the volume it lies on, as on Linux.
    win::Handle h(CreateFileW(win::long_path(root).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return win::fail();
    out.serial = info.dwVolumeSerialNumber;
    out.label = win::u16(root.substr(root.find_last_of(L'\\') + 1));
    return 0;
}

namespace win {

std::optional<std::wstring> windows_path(std::u16string_view native) {
    std::vector<std::u16string_view> parts;
    if (!native.empty() && native[0] == u'/') {
        // Engine form, "/E/a/b": names separated by "/" alone.
        if (native.size() < 2 || (native.size() > 2 && native[2] != u'/') || native[1] < u'A' ||
            native[1] > u'Z') {
            errno = EINVAL;
            return std::nullopt;
        }
        auto root = drive_root(native[1]);
        if (!root) return std::nullopt;
        size_t pos = 2;
        while (pos < native.size()) {
            size_t end = native.find(u'/', pos + 1);
            if (end == std::u16string_view::npos) end = native.size();
            std::u16string_view name = native.substr(pos + 1, end - pos - 1);
            if (name.find(u'\\') != std::u16string_view::npos) {
                errno = EINVAL;
                return std::nullopt;
            }
            parts.push_back(name);
            pos = end;
        }
        return join(*root, true, parts);
    }
    auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (native.size() >= 2 && native[1] == u':') {
        if (native.size() > 2 && !sep(native[2])) {
            errno = EINVAL;  // drive-relative paths ("C:foo") have no meaning here
            return std::nullopt;
        }
        auto root = drive_root(native[0]);
        if (!root) return std::nullopt;
        size_t pos = 2;
        while (pos <= native.size()) {
            size_t end = pos;
            while (end < native.size() && !sep(native[end])) ++end;
            parts.push_back(native.substr(pos, end - pos));
            pos = end + 1;
        }
        return join(*root, true, parts);
    }
    // Relative, rooted on the current drive, or UNC: the system resolves it.
    if (native.find(u'\0') != std::u16string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::wstring out = wide(native);
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

}  // namespace win

std::optional<std::string> native_to_host(std::u16string_view native) {
    auto p = win::windows_path(native);
    if (!p) return std::nullopt;
    return win::utf8(*p);
}

namespace {

bool same_text(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An absolute host path and the letter whose root is its longest prefix,
// with the rest after that root ("" or "\...").
std::optional<std::pair<char, std::wstring>> host_on_drive(std::string_view host) {
    std::wstring path = win::wide(host);
    if (path.empty() || path.find(L'\0') != std::wstring::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (!absolute_windows(path)) {
        // Relative to the current folder (of its drive, for "C:x" and "\x").
        DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
        if (n == 0) return win::fail(), std::nullopt;
        std::wstring full(n, L'\0');
        n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
        if (n == 0) return win::fail(), std::nullopt;
        full.resize(n);
        path = std::move(full);
    }
    // Lexically: doubled and trailing "\" go, "." and ".." are resolved, so
    // the drive is chosen for the place the path names.
    bool unc = path[1] == L'\\';
    size_t start = unc ? 2 : 3;
    std::wstring head = unc ? L"\\\\" : path.substr(0, 2);
    if (!unc) head[0] = static_cast<wchar_t>(upper(head[0]));
    std::vector<std::wstring> names;
    size_t pos = start;
    while (pos <= path.size()) {
        size_t end = path.find(L'\\', pos);
        if (end == std::wstring::npos) end = path.size();
        std::wstring part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(part));
    }
    path = head;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0 || !unc) path += L'\\';
        path += names[i];
    }
    if (path.size() == 2 && !unc) path += L'\\';

    auto env = env_mappings();
    char best = 0;
    size_t best_len = 0;
    for (auto& [letter, dir] : env) {
        std::wstring_view d = dir;
        if (d.size() == 3) d = d.substr(0, 2);  // a drive's root, "D:\"
        bool match = path.size() >= d.size() &&
                     same_text(std::wstring_view(path).substr(0, d.size()), d) &&
                     (path.size() == d.size() || path[d.size()] == L'\\');
        if (match && d.size() > best_len && folder_exists(dir)) {
            best = letter;
            best_len = d.size();
        }
    }
    if (best) {
        std::wstring rest = path.substr(best_len);
        if (rest == L"\\") rest.clear();
        return std::pair{best, rest};
    }
    // Otherwise the path's own letter, unless a mapping took it.
    char own = unc ? 0 : upper(path[0]);
    if (!own || env.count(own) || !(GetLogicalDrives() & (1u << (own - 'A')))) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::wstring rest = path.substr(2);
    if (rest == L"\\") rest.clear();
    return std::pair{own, rest};
}

}  // namespace

std::optional<std::u16string> host_to_native(std::string_view host) {
    auto on = host_on_drive(host);
    if (!on) return std::nullopt;
    std::u16string out{static_cast<char16_t>(on->first), u':'};
    out += on->second.empty() ? u"\\" : win::u16(on->second);
    return out;
}

std::optional<std::u16string> host_to_engine(std::string_view host) {
    auto on = host_on_drive(host);
    if (!on) return std::nullopt;
    std::u16string out{u'/', static_cast<char16_t>(on->first)};
    for (wchar_t c : on->second) out += c == L'\\' ? u'/' : static_cast<char16_t>(c);
    return out;
}

// The physical disks under a volume, from the volume's extents: a volume
// spanning disks (a striped or spanned dynamic volume) names each.
std::vector<std::string> volume_disks(char letter) {
    char l = upper(static_cast<char16_t>(static_cast<unsigned char>(letter)));
    if (!l || env_mappings().count(l) || !find_drive(l)) return {};
    std::wstring device = L"\\\\.\\";
    device += static_cast<wchar_t>(l);
    device += L':';
    // No access rights: the extents need none, and an ordinary user gets no
    // more than that on a volume.
    win::Handle h(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!h) return {};
    std::vector<unsigned char> buf(sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT));
    DWORD got = 0;
    for (int tries = 0; tries < 2; ++tries) {
        if (DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buf.data(),
                            static_cast<DWORD>(buf.size()), &got, nullptr))
            break;
        if (GetLastError() != ERROR_MORE_DATA) return {};
        auto* head = reinterpret_cast<VOLUME_DISK_EXTENTS*>(buf.data());
        buf.resize(sizeof(VOLUME_DISK_EXTENTS) + head->NumberOfDiskExtents * sizeof(DISK_EXTENT));
        got = 0;
    }
    if (got < sizeof(VOLUME_DISK_EXTENTS)) return {};
    auto* ext = reinterpret_cast<VOLUME_DISK_EXTENTS*>(buf.data());
    std::vector<std::string> disks;
    for (DWORD i = 0; i < ext->NumberOfDiskExtents; ++i)
        disks.push_back("PhysicalDrive" + std::to_string(ext->Extents[i].DiskNumber));
    std::sort(disks.begin(), disks.end());
    disks.erase(std::unique(disks.begin(), disks.end()), disks.end());
    return disks;
}

char system_drive() {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableW(L"WINDIR", dir, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) n = GetSystemWindowsDirectoryW(dir, MAX_PATH + 1);
    char l = n >= 2 && n <= MAX_PATH && dir[1] == L':' ? upper(dir[0]) : 0;
    return l ? l : 'C';
}

}  // namespace plat
