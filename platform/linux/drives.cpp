#include "platform/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/mutex.h"
#include "platform/profile.h"
#include "platform/unicode.h"

namespace plat {
namespace {

struct Mount {
    std::string dir;     // mount point
    std::string source;  // device or server
    std::string fstype;
    std::string devnum;  // "major:minor"
};

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape_mountinfo(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<Mount> read_mounts() {
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 7 || dash == f.end() || dash + 2 >= f.end()) continue;
        mounts.push_back(
            {unescape_mountinfo(f[4]), unescape_mountinfo(*(dash + 2)), *(dash + 1), f[2]});
    }
    return mounts;
}

int depth_under(const std::string& dir, const std::string& base) {
    if (dir.size() <= base.size() || dir.compare(0, base.size(), base) != 0) return -1;
    return static_cast<int>(
        std::count(dir.begin() + static_cast<long>(base.size()), dir.end(), '/'));
}

bool is_virtual_fs(const std::string& t) {
    static const char* const kinds[] = {
        "proc",   "sysfs",      "devtmpfs", "devpts",   "tmpfs",       "cgroup",    "cgroup2",
        "autofs", "securityfs", "debugfs",  "tracefs",  "mqueue",      "hugetlbfs", "pstore",
        "bpf",    "overlay",    "fusectl",  "configfs", "binfmt_misc", "nsfs",      "squashfs"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return t == k; });
}

bool is_remote_fs(const std::string& t) {
    return t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" ||
           t == "fuse.sshfs" || t == "sshfs" || t == "9p";
}

// The block device behind a mount sits on a USB bus or says it is removable.
bool block_device_removable(const std::string& devnum) {
    char real[PATH_MAX];
    std::string sys = "/sys/dev/block/" + devnum;
    if (!realpath(sys.c_str(), real)) return false;
    std::string path = real;
    if (path.find("/usb") != std::string::npos) return true;
    for (std::string dir : {path, path.substr(0, path.rfind('/'))}) {
        std::ifstream f(dir + "/removable");
        int v = 0;
        if (f >> v && v == 1) return true;
    }
    return false;
}

// A mounted volume the user would see as a drive of its own.
bool is_external(const Mount& m, DriveType& type) {
    if (m.dir == "/" || is_virtual_fs(m.fstype)) return false;
    int media = depth_under(m.dir, "/media/");
    int run_media = depth_under(m.dir, "/run/media/");
    int mnt = depth_under(m.dir, "/mnt/");
    bool removable = m.source.rfind("/dev/", 0) == 0 && block_device_removable(m.devnum);
    bool place = (media >= 0 && media <= 1) || run_media == 1 || mnt == 0;
    if (!place && !removable) return false;
    if (m.fstype == "iso9660" || m.fstype == "udf")
        type = DriveType::cdrom;
    else if (is_remote_fs(m.fstype))
        type = DriveType::remote;
    else if (removable)
        type = DriveType::removable;
    else
        type = DriveType::fixed;
    return true;
}

// A volume keeps its letter by the file-system UUID where there is one.
std::string volume_key(const Mount& m) {
    char real[PATH_MAX];
    if (m.source.rfind("/dev/", 0) == 0 && realpath(m.source.c_str(), real)) {
        std::string dev = real;
        std::string dir = "/dev/disk/by-uuid/";
        if (DIR* d = opendir(dir.c_str())) {
            std::string found;
            while (dirent* e = readdir(d)) {
                char target[PATH_MAX];
                if (e->d_name[0] != '.' && realpath((dir + e->d_name).c_str(), target) &&
                    dev == target) {
                    found = e->d_name;
                    break;
                }
            }
            closedir(d);
            if (!found.empty()) return "uuid:" + found;
        }
    }
    // Without udev's links: these file systems derive their fsid from the
    // UUID in their superblock, so it is just as stable.
    if (m.fstype == "ext2" || m.fstype == "ext3" || m.fstype == "ext4" || m.fstype == "xfs" ||
        m.fstype == "btrfs") {
        struct statvfs sv;
        if (::statvfs(m.dir.c_str(), &sv) == 0) return "fsid:" + std::to_string(sv.f_fsid);
    }
    return "mount:" + m.dir;
}

bool folder_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::map<char, std::string> env_mappings() {
    std::map<char, std::string> out;
    const char* v = std::getenv("PELLOMAR_DRIVES");
    if (!v) return out;
    std::string s = v;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(pos, end - pos);
        pos = end + 1;
        if (item.size() < 3 || item[1] != '=') continue;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
        std::string dir = item.substr(2);
        if (letter < 'D' || letter > 'Z' || dir.empty() || dir[0] != '/') continue;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        out[letter] = dir;
    }
    return out;
}

// Letters given to volumes, kept in the profile so every process of the user
// (engine, client, wizard) agrees, and a volume unplugged and plugged in again
// gets its letter back.
class LetterFile {
  public:
    LetterFile() {
        if (auto p = profile_folder()) dir_ = *p + "/.pellomar";
    }
    // Held from load to save: threads of this process take turns here (the
    // letters live only in memory without a profile folder), processes on
    // the lock file.
    Mutex mutex;

    std::map<std::string, char> load() REQUIRES(mutex) {
        std::map<std::string, char> out;
        if (dir_.empty()) return memory_;
        std::ifstream in(dir_ + "/drive-letters");
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 2 && line[0] >= 'D' && line[0] <= 'Z' && line[1] == ' ')
                out[line.substr(2)] = line[0];
        }
        return out;
    }
    void save(const std::map<std::string, char>& m) REQUIRES(mutex) {
        if (dir_.empty()) {
            memory_ = m;
            return;
        }
        ::mkdir(dir_.c_str(), 0700);
        std::string tmp = dir_ + "/drive-letters." + std::to_string(getpid());
        {
            std::ofstream out(tmp, std::ios::trunc);
            for (auto& [k, l] : m) out << l << ' ' << k << '\n';
            if (!out) return;
        }
        ::rename(tmp.c_str(), (dir_ + "/drive-letters").c_str());
    }
    // The lock file, locked until the descriptor goes.
    Fd lock() REQUIRES(mutex) {
        if (dir_.empty()) return Fd();
        ::mkdir(dir_.c_str(), 0700);
        Fd fd(::open((dir_ + "/drive-letters.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd) ::flock(fd.get(), LOCK_EX);
        return fd;
    }

  private:
    std::string dir_;
    std::map<std::string, char> memory_ GUARDED_BY(mutex);
};

// Letters of mounted external volumes (reads mountinfo and sysfs, and may
// update the letter file).
std::vector<Drive> mounted_volumes(const std::map<char, std::string>& env) {
    std::map<char, Drive> table;

    struct Volume {
        std::string key;
        std::string dir;
        DriveType type;
    };
    std::vector<Volume> volumes;
    for (const Mount& m : read_mounts()) {
        DriveType type;
        if (!is_external(m, type)) continue;
        std::string key = volume_key(m);
        bool dup = std::any_of(volumes.begin(), volumes.end(),
                               [&](const Volume& v) { return v.key == key; });
        if (!dup) volumes.push_back({key, m.dir, type});
    }

    if (!volumes.empty()) {
        static LetterFile letters;
        MutexLock in_process(letters.mutex);
        Fd lock = letters.lock();
        auto assigned = letters.load();
        bool changed = false;
        for (const Volume& v : volumes) {
            if (assigned.count(v.key)) continue;
            auto taken = [&](char l) {
                if (env.count(l)) return true;
                for (auto& [k, a] : assigned)
                    if (a == l) return true;
                return false;
            };
            char pick = 0;
            for (char l = 'D'; l <= 'Z' && !pick; ++l)
                if (!taken(l)) pick = l;
            if (!pick) {
                // Every letter was handed out once: reuse one of a volume that
                // is not plugged in now.
                for (auto it = assigned.begin(); it != assigned.end() && !pick; ++it) {
                    bool present = std::any_of(volumes.begin(), volumes.end(),
                                               [&](const Volume& o) { return o.key == it->first; });
                    if (!present && !env.count(it->second)) {
                        pick = it->second;
                        assigned.erase(it);
                    }
                }
            }
            if (!pick) continue;
            assigned[v.key] = pick;
            changed = true;
        }
        if (changed) letters.save(assigned);
        lock.reset();
        for (const Volume& v : volumes) {
            auto it = assigned.find(v.key);
            if (it != assigned.end() && !env.count(it->second))
                table[it->second] = {it->second, v.dir, v.type};
        }
    }

    std::vector<Drive> out;
    for (auto& [l, d] : table) out.push_back(d);
    return out;
}

// C:, the volumes, then PELLOMAR_DRIVES on top (a mapped folder is present
// only while it exists).
std::vector<Drive> overlay(const std::vector<Drive>& volumes,
                           const std::map<char, std::string>& env) {
    std::map<char, Drive> table;
    table['C'] = {'C', "/", DriveType::fixed};
    for (const Drive& d : volumes) table[d.letter] = d;
    for (auto& [letter, dir] : env) {
        if (folder_exists(dir))
            table[letter] = {letter, dir, DriveType::removable};
        else
            table.erase(letter);
    }
    std::vector<Drive> out;
    for (auto& [l, d] : table) out.push_back(d);
    return out;
}

std::vector<Drive> build_table() {
    auto env = env_mappings();
    return overlay(mounted_volumes(env), env);
}

bool is_sep(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Path mapping runs for every file operation; reading mountinfo each time
// would cost thousands of reads a second during a backup. The volumes found
// a second ago are fresh enough (a drive that vanished fails its file calls
// anyway); the mapped folders are checked every time, they are cheap.
std::optional<Drive> cached_drive(char letter) {
    static Mutex lock;
    static std::vector<Drive> volumes GUARDED_BY(lock);
    static std::map<char, std::string> env GUARDED_BY(lock);
    static std::string env_text GUARDED_BY(lock);
    static uint32_t stamp GUARDED_BY(lock);
    static bool valid GUARDED_BY(lock) = false;
    std::string dir;
    {
        MutexLock guard(lock);
        const char* now_env = std::getenv("PELLOMAR_DRIVES");
        std::string text = now_env ? now_env : "";
        uint32_t now = tick_count();
        if (!valid || now - stamp >= 1000 || text != env_text) {
            env = env_mappings();
            volumes = mounted_volumes(env);
            stamp = now;
            env_text = text;
            valid = true;
        }
        auto mapped = env.find(letter);
        if (mapped == env.end()) {
            for (const Drive& d : volumes)
                if (d.letter == letter) return d;
            return std::nullopt;
        }
        dir = mapped->second;
    }
    // A mapped folder is a drive only while it exists: one stat, no table.
    if (!folder_exists(dir)) return std::nullopt;
    return Drive{letter, dir, DriveType::removable};
}

}  // namespace

std::vector<Drive> list_drives() {
    return build_table();
}

std::optional<Drive> find_drive(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Drive& d : build_table())
        if (d.letter == letter) return d;
    return std::nullopt;
}

int volume_info(char letter, VolumeInfo& out) {
    auto d = find_drive(letter);
    if (!d) {
        errno = ENOENT;
        return -1;
    }
    struct statvfs sv;
    if (::statvfs(d->root.c_str(), &sv) != 0) return -1;
    out.free_bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    out.total_bytes = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
    out.serial = static_cast<uint32_t>(sv.f_fsid ^ (static_cast<uint64_t>(sv.f_fsid) >> 32));
    out.label = widen(d->root == "/" ? std::string() : d->root.substr(d->root.rfind('/') + 1));
    return 0;
}

namespace {

// Joins parts below root, resolving "." and ".." lexically (never above the
// root when absolute). Each part is one host name.
std::optional<std::string> join_host(const std::string& root, bool absolute,
                                     const std::vector<std::u16string_view>& parts_in) {
    std::vector<std::u16string_view> parts;
    for (std::u16string_view part : parts_in) {
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? root : std::string();
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string p = narrow(parts[i]);
        if (p.find('\0') != std::string::npos) {
            errno = EINVAL;
            return std::nullopt;
        }
        if (absolute || i > 0) out += '/';
        out += p;
    }
    if (out.empty()) out = absolute ? "/" : ".";
    return out;
}

// The host folder of a drive letter, "" for C: (the whole tree).
std::optional<std::string> drive_root(char16_t l) {
    if (l >= u'a' && l <= u'z') l = static_cast<char16_t>(l - u'a' + u'A');
    if (l < u'A' || l > u'Z') {
        errno = EINVAL;
        return std::nullopt;
    }
    auto d = l == u'C' ? Drive{'C', "/", DriveType::fixed} : cached_drive(static_cast<char>(l));
    if (!d) {
        errno = ENOENT;
        return std::nullopt;
    }
    return d->root == "/" ? std::string() : d->root;
}

// "/E/a/b": split on "/" alone.
std::optional<std::string> engine_to_host(std::u16string_view path) {
    if (path.size() < 2 || (path.size() > 2 && path[2] != u'/') || path[1] < u'A' ||
        path[1] > u'Z') {
        errno = EINVAL;  // engine paths begin with a drive letter
        return std::nullopt;
    }
    auto root = drive_root(path[1]);
    if (!root) return std::nullopt;
    std::vector<std::u16string_view> parts;
    size_t pos = 2;
    while (pos < path.size()) {
        size_t end = path.find(u'/', pos + 1);
        if (end == std::u16string_view::npos) end = path.size();
        parts.push_back(path.substr(pos + 1, end - pos - 1));
        pos = end;
    }
    return join_host(*root, true, parts);
}

}  // namespace

std::optional<std::string> native_to_host(std::u16string_view native) {
    if (!native.empty() && native[0] == u'/') return engine_to_host(native);
    std::string root;
    size_t pos = 0;
    if (native.size() >= 2 && native[1] == u':') {
        auto r = drive_root(native[0]);
        if (!r) return std::nullopt;
        root = *r;
        pos = 2;
        if (pos < native.size() && !is_sep(native[pos])) {
            errno = EINVAL;  // drive-relative paths ("C:foo") have no meaning here
            return std::nullopt;
        }
    }
    bool absolute = pos > 0 || (!native.empty() && is_sep(native[0]));
    std::vector<std::u16string_view> parts;
    while (pos <= native.size()) {
        size_t end = pos;
        while (end < native.size() && !is_sep(native[end])) ++end;
        parts.push_back(native.substr(pos, end - pos));
        pos = end + 1;
    }
    return join_host(root, absolute, parts);
}

namespace {

// An absolute host path and the drive whose folder is its longest prefix,
// with the rest after that folder ("" or "/...").
std::optional<std::pair<char, std::string>> host_on_drive(std::string_view host) {
    std::string path(host);
    if (path.empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        path = std::string(cwd) + "/" + path;
    }
    // Lexically: doubled and trailing "/" go, "." and ".." are resolved, so
    // the drive is chosen for the place the path names.
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(part));
    }
    path.clear();
    for (const std::string& n : names) path += "/" + n;
    if (path.empty()) path = "/";
    const Drive* best = nullptr;
    auto drives = build_table();
    for (const Drive& d : drives) {
        bool match = d.root == "/" || path == d.root ||
                     (path.size() > d.root.size() && path.compare(0, d.root.size(), d.root) == 0 &&
                      path[d.root.size()] == '/');
        if (match && (!best || d.root.size() > best->root.size())) best = &d;
    }
    if (!best) {
        errno = ENOENT;
        return std::nullopt;
    }
    return std::pair{best->letter, best->root == "/" ? (path == "/" ? std::string() : path)
                                                     : path.substr(best->root.size())};
}

}  // namespace

std::optional<std::u16string> host_to_native(std::string_view host) {
    auto on = host_on_drive(host);
    if (!on) return std::nullopt;
    std::u16string out;
    out += static_cast<char16_t>(on->first);
    out += u':';
    for (char16_t c : widen(on->second)) out += c == u'/' ? u'\\' : c;
    if (out.size() == 2) out += u'\\';
    // Collapse doubled separators that the host tolerates but paths here do not.
    std::u16string clean;
    for (char16_t c : out)
        if (!(c == u'\\' && !clean.empty() && clean.back() == u'\\')) clean += c;
    return clean;
}

std::optional<std::u16string> host_to_engine(std::string_view host) {
    auto on = host_on_drive(host);
    if (!on) return std::nullopt;
    std::u16string out{u'/', static_cast<char16_t>(on->first)};
    out += widen(on->second);  // "" or "/name/name", every name as it is
    return out;
}

}  // namespace plat

// ------------------------------------------------- the disks behind a volume

namespace plat {
namespace {

// The disks under one block device of /sys/dev/block ("8:1"), following
// partitions to their disk and device-mapper or RAID volumes to their
// members; depth guards against a loop in a broken sysfs.
void disks_under(const std::string& sys_block, std::vector<std::string>& out, int depth) {
    char real[PATH_MAX];
    if (depth > 8 || !realpath(sys_block.c_str(), real)) return;
    std::string dev = real;
    struct stat st;
    if (::stat((dev + "/partition").c_str(), &st) == 0) dev = dev.substr(0, dev.rfind('/'));
    bool members = false;
    if (DIR* d = opendir((dev + "/slaves").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            members = true;
            disks_under(dev + "/slaves/" + e->d_name, out, depth + 1);
        }
        closedir(d);
    }
    if (!members) out.push_back(dev.substr(dev.rfind('/') + 1));
}

}  // namespace

std::vector<std::string> volume_disks(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (env_mappings().count(letter)) return {};
    auto drive = find_drive(letter);
    if (!drive) return {};
    // The volume mounted last at the drive's folder is the one seen there.
    std::optional<Mount> found;
    for (const Mount& m : read_mounts())
        if (m.dir == drive->root) found = m;
    if (!found) return {};
    // The device named as source when it is one (btrfs and others report an
    // anonymous number in mountinfo), else mountinfo's number.
    std::string devnum = found->devnum;
    struct stat st;
    if (found->source.rfind("/dev/", 0) == 0 && ::stat(found->source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode))
        devnum = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::vector<std::string> disks;
    disks_under("/sys/dev/block/" + devnum, disks, 0);
    std::sort(disks.begin(), disks.end());
    disks.erase(std::unique(disks.begin(), disks.end()), disks.end());
    return disks;
}

char system_drive() {
    return 'C';
}

}  // namespace plat
