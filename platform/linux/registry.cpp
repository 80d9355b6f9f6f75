/*
 * Keeps a registry in the file system: a key is a folder, its subkeys are folders inside it, and
 * its values are lines of one text file. open_key finds the root's folder, walks down one name at
 * a time and hands the last open folder to a FileKey. Reading parses the whole values file;
 * writing parses it, changes one value and replaces the file under a lock on the folder. serialize
 * and Parser must stay a matching pair, since a line the parser refuses makes the key unreadable
 * and unwritable. Errors travel as errno values, 0 meaning success.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/profile.h"
#include "platform/unicode.h"

namespace plat::registry {
namespace {

// valid_key_name refuses a leading ".", so no subkey can collide with this file or its temporary
// forms.
constexpr const char* kValuesFile = ".values";
constexpr size_t kMaxFile = 1 << 20;

struct Value {
    std::u16string name;
    uint32_t type = 0;
    // Raw bytes as the caller gave them; numbers and UTF-16 text are taken as little-endian when
    // written out.
    std::string data;
};

struct RootPlace {
    std::string folder;
    bool shared = false;  // readable by every user (the machine's keys)
};

const char* root_name(uint32_t root) {
    switch (root) {
        case classes_root:
            return "HKEY_CLASSES_ROOT";
        case current_user:
            return "HKEY_CURRENT_USER";
        case local_machine:
            return "HKEY_LOCAL_MACHINE";
        case users:
            return "HKEY_USERS";
        case dyn_data:
            return "HKEY_DYN_DATA";
        default:
            return nullptr;
    }
}

// With PELLOMAR_REGISTRY set, all five roots lie below that folder. Without it just local_machine
// and current_user have a place, and the other roots make open_key fail with EINVAL.
std::optional<RootPlace> root_place(uint32_t root) {
    const char* name = root_name(root);
    if (!name) return std::nullopt;
    bool shared = root != current_user;
    if (const char* r = std::getenv("PELLOMAR_REGISTRY"); r && *r)
        return RootPlace{std::string(r) + "/" + name, shared};
    if (root == local_machine) return RootPlace{"/etc/pellomar/registry", true};
    if (root == current_user) {
        auto config = config_folder();
        if (config) return RootPlace{*config + "/registry", false};
    }
    return std::nullopt;
}

// Folds ASCII letters alone, so names that differ in the case of other letters are different
// names.
char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Key names become folder names. A "/" would reach into another folder, a leading "." covers "."
// and "..", and a null would cut the C string short.
bool valid_key_name(std::u16string_view n) {
    return !n.empty() && n.front() != u'.' && n.find(u'/') == n.npos && n.find(u'\0') == n.npos;
}

// Makes every missing folder of a host path (no trailing "/").
int make_folders(const std::string& path, mode_t mode) {
    // Starting at 1 skips the leading "/", and i == size() handles the last part: "/etc/pellomar"
    // makes "/etc", then "/etc/pellomar".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        // Just a folder made here gets its mode set; one that exists keeps its own.
        if (::mkdir(part.c_str(), mode) == 0) {
            // The umask must not take the machine's keys from other users.
            if (::chmod(part.c_str(), mode) != 0) return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

// The folder entry naming a key below dir: the exact name, else one that
// differs only in ASCII case. Empty when there is none.
std::string find_entry(int dir, const std::string& wanted) {
    struct stat st;
    if (::fstatat(dir, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
    // closedir also closes the descriptor it was given, so the listing runs on a duplicate and dir
    // stays open for the caller. The two share one read position, hence the rewind.
    int fd = ::dup(dir);
    if (fd < 0) return {};
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return {};
    }
    ::rewinddir(d);
    std::u16string w = widen(wanted);
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.' && same_name(widen(e->d_name), w)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// --- the key file ---

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A quoted text that keeps every UTF-16 unit, lone surrogates included, and
// stays valid UTF-8 on one line.
void put_quoted(std::string& out, std::u16string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
                   s[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            put_utf8(out,
                     0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            // The low surrogate has been used up with the high one.
            ++i;
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            put_utf8(out, c);
        }
    }
    out += '"';
}

// Read in both directions: serialize looks up the name, parse the number. A type not listed here
// is written as a decimal number.
const struct {
    uint32_t type;
    const char* name;
} kTypeNames[] = {{reg_none, "REG_NONE"},           {reg_sz, "REG_SZ"},
                  {reg_expand_sz, "REG_EXPAND_SZ"}, {reg_binary, "REG_BINARY"},
                  {reg_dword, "REG_DWORD"},         {reg_multi_sz, "REG_MULTI_SZ"},
                  {reg_qword, "REG_QWORD"}};

std::string hex(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps bytes from 0x80 up from giving a negative index.
    for (unsigned char b : data) out += digits[b >> 4], out += digits[b & 15];
    return out;
}

uint64_t little_endian(const std::string& data) {
    uint64_t v = 0;
    // Goes from the last byte to the first: 01 02 00 00 gives 0x201.
    for (size_t i = data.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(data[i]);
    return v;
}

// Picks the most readable form that gives back the same bytes. A number of the wrong size or a
// text with an odd byte count would not survive its own form, so those go out as hex.
std::string serialize(const std::vector<Value>& values) {
    std::string out =
        "# Registry key of the desktop programs: one value a line (name, type, data).\n";
    for (const Value& v : values) {
        put_quoted(out, v.name);
        out += ' ';
        const char* tn = nullptr;
        for (const auto& t : kTypeNames)
            if (t.type == v.type) tn = t.name;
        out += tn ? tn : std::to_string(v.type);
        out += ' ';
        char buf[32];
        bool text = v.type == reg_sz || v.type == reg_expand_sz || v.type == reg_multi_sz;
        if (v.type == reg_dword && v.data.size() == 4) {
            std::snprintf(buf, sizeof buf, "dword:%08llx",
                          static_cast<unsigned long long>(little_endian(v.data)));
            out += buf;
        } else if (v.type == reg_qword && v.data.size() == 8) {
            std::snprintf(buf, sizeof buf, "qword:%016llx",
                          static_cast<unsigned long long>(little_endian(v.data)));
            out += buf;
        } else if (text && v.data.size() % 2 == 0) {
            std::u16string units(v.data.size() / 2, u'\0');
            for (size_t i = 0; i < units.size(); ++i)
                units[i] =
                    static_cast<char16_t>(static_cast<unsigned char>(v.data[2 * i]) |
                                          static_cast<unsigned char>(v.data[2 * i + 1]) << 8);
            put_quoted(out, units);
        } else {
            out += "hex:" + hex(v.data);
        }
        out += '\n';
    }
    return out;
}

// Reads one line from left to right, with i_ as the position. A method that returns false may have
// moved it and partly filled its output, so the caller has to give up on the line.
class Parser {
  public:
    explicit Parser(std::string_view line) : s_(line) {}

    bool quoted(std::u16string& out) {
        if (!take('"')) return false;
        std::string raw;
        out.clear();
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                raw += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            // Plain bytes are gathered and converted in one run, because widening them one at a
            // time would tear UTF-8 sequences apart. The run ends here so that the escaped unit
            // lands in its place.
            out += widen(raw);
            raw.clear();
            char e = s_[i_++];
            switch (e) {
                case '"':
                    out += u'"';
                    break;
                case '\\':
                    out += u'\\';
                    break;
                case 'u': {
                    uint64_t v;
                    if (!hex_digits(4, v)) return false;
                    // Added as a bare UTF-16 unit, which lets a lone surrogate come back as it was
                    // written.
                    out += static_cast<char16_t>(v);
                    break;
                }
                default:
                    return false;
            }
        }
        out += widen(raw);
        // A text that runs to the end of the line without a closing quote fails here.
        return take('"');
    }

    bool word(std::string& out) {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] != ' ') ++i_;
        out = std::string(s_.substr(start, i_ - start));
        return !out.empty();
    }

    // Turns the written form back into raw bytes. Quoted text and hex are accepted with any type,
    // while dword and qword must match theirs.
    bool data(uint32_t type, std::string& out) {
        out.clear();
        if (s_.substr(i_, 1) == "\"") {
            std::u16string text;
            if (!quoted(text)) return false;
            for (char16_t c : text)
                out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
            return true;
        }
        std::string w;
        if (!word(w)) return false;
        auto number = [&](size_t digits) {
            // Both prefixes are 6 characters long and have been checked before number runs, so
            // substr cannot throw.
            Parser p(std::string_view(w).substr(6));
            uint64_t v;
            if (w.size() != 6 + digits || !p.hex_digits(digits, v)) return false;
            // dword:00000201 gives 01 02 00 00.
            for (size_t k = 0; k < digits / 2; ++k) out += static_cast<char>(v >> (8 * k));
            return true;
        };
        if (w.starts_with("dword:")) return type == reg_dword && number(8);
        if (w.starts_with("qword:")) return type == reg_qword && number(16);
        // The prefix has 4 characters, so an even total means whole pairs of digits. "hex:" alone
        // stands for empty data.
        if (!w.starts_with("hex:") || w.size() % 2 != 0) return false;
        Parser p(std::string_view(w).substr(4));
        for (size_t k = 4; k < w.size(); k += 2) {
            uint64_t v;
            if (!p.hex_digits(2, v)) return false;
            out += static_cast<char>(v);
        }
        return true;
    }

    // Moves on just when the character matches.
    bool take(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool at_end() const { return i_ == s_.size(); }

    // Wants exactly n digits in either case; n is at most 16 here, which fills v.
    bool hex_digits(size_t n, uint64_t& v) {
        v = 0;
        for (size_t k = 0; k < n; ++k, ++i_) {
            if (i_ >= s_.size()) return false;
            char c = s_[i_];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
        return true;
    }

  private:
    std::string_view s_;
    size_t i_ = 0;
};

// One bad line fails the whole file, and values may then hold the lines before it. An empty text
// is a key without values.
bool parse(std::string_view text, std::vector<Value>& values) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == text.npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        Parser p(line);
        Value v;
        std::string type;
        if (!p.quoted(v.name) || !p.take(' ') || !p.word(type) || !p.take(' ')) return false;
        // Marks a type name not found in the table; such a word must then be a decimal number.
        v.type = ~0u;
        for (const auto& t : kTypeNames)
            if (type == t.name) v.type = t.type;
        if (v.type == ~0u) {
            char* stop = nullptr;
            errno = 0;
            unsigned long n = std::strtoul(type.c_str(), &stop, 10);
            // strtoul would also take leading blanks and a sign, so the first character has to be
            // a digit.
            if (errno || *stop || n > 0xFFFFFFFFul || type[0] < '0' || type[0] > '9') return false;
            v.type = static_cast<uint32_t>(n);
        }
        if (!p.data(v.type, v.data) || !p.at_end()) return false;
        values.push_back(std::move(v));
    }
    return true;
}

// --- file access below an open key folder ---

int read_values(int dir, std::vector<Value>& values) {
    values.clear();
    int fd = ::openat(dir, kValuesFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A key folder without the file is a key that has no values yet.
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    std::string text;
    char buf[8192];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Checked while reading, so a huge file is not loaded whole before it is refused.
        if (text.size() > kMaxFile) {
            err = EFBIG;
            break;
        }
    }
    ::close(fd);
    if (err) return err;
    return parse(text, values) ? 0 : EBADMSG;
}

// Together with the pid it gives threads of one process different temporary names.
std::atomic<unsigned> g_temp_counter{0};

// Writes a complete new file beside the old one and renames it into place, so a reader sees either
// the old values or the new ones. Up to the rename an error leaves the old file as it was.
int write_values(int dir, const std::vector<Value>& values, bool shared) {
    std::string text = serialize(values);
    std::string tmp = std::string(kValuesFile) + ".tmp." + std::to_string(::getpid()) + "." +
                      std::to_string(g_temp_counter.fetch_add(1));
    int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      shared ? 0644 : 0600);
    if (fd < 0) return errno;
    int err = 0;
    // The mode asked for at creation is cut by the umask; a key file's mode
    // must not depend on it.
    if (::fchmod(fd, shared ? 0644 : 0600) != 0) err = errno;
    for (size_t done = 0; !err && done < text.size();) {
        // write may take fewer bytes than asked, so the loop goes on from done.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            err = errno;
        else
            done += static_cast<size_t>(n);
    }
    // The content must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (!err && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed in any case, but an earlier error is the one reported.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::renameat(dir, tmp.c_str(), dir, kValuesFile) != 0) err = errno;
    if (err) {
        ::unlinkat(dir, tmp.c_str(), 0);
        return err;
    }
    // Syncing the folder makes the rename itself last. An error here is returned although the new
    // file is already in place.
    return ::fsync(dir) != 0 ? errno : 0;
}

// Owns the open key folder and closes it at the end, so it must not be copied. A dir_ of -1 stands
// for a root whose folder did not exist when opened; the first write makes it.
class FileKey final : public Key {
  public:
    FileKey(int dir, std::string root, bool shared)
        : dir_(dir), root_(std::move(root)), shared_(shared) {}
    ~FileKey() override {
        if (dir_ >= 0) ::close(dir_);
    }
    FileKey(const FileKey&) = delete;
    FileKey& operator=(const FileKey&) = delete;

    // Reads the file anew on each call, so values written by other processes are seen. No lock is
    // needed, as write_values swaps whole files. Returns ENOENT for a missing value, with type and
    // data untouched.
    int read(std::u16string_view name, uint32_t& type, std::string& data) override {
        if (dir_ < 0) return ENOENT;
        std::vector<Value> values;
        if (int err = read_values(dir_, values)) return err;
        for (Value& v : values) {
            if (same_name(v.name, name)) {
                type = v.type;
                data = std::move(v.data);
                return 0;
            }
        }
        return ENOENT;
    }

    int write(std::u16string_view name, uint32_t type, std::string_view data) override {
        // The root itself, opened before its folder existed.
        if (dir_ < 0) {
            if (int err = make_folders(root_, shared_ ? 0755 : 0700)) return err;
            dir_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir_ < 0) return errno;
        }
        // Held from reading to replacing. Without it two writers could start from the same old
        // values, and the later one would drop the other's change.
        if (::flock(dir_, LOCK_EX) != 0) return errno;
        std::vector<Value> values;
        int err = read_values(dir_, values);
        // If the file could not be read or parsed, nothing is written, so its content is not lost
        // to an empty list.
        if (!err) {
            bool replaced = false;
            for (Value& v : values) {
                if (same_name(v.name, name)) {
                    // The stored name keeps its first spelling; just type and data change.
                    v.type = type, v.data = std::string(data), replaced = true;
                    break;
                }
            }
            if (!replaced) values.push_back({std::u16string(name), type, std::string(data)});
            err = write_values(dir_, values, shared_);
        }
        ::flock(dir_, LOCK_UN);
        return err;
    }

  private:
    int dir_;
    std::string root_;
    bool shared_;
};

}  // namespace

// Returns null with err set on failure: EINVAL for a root without a place or a bad name, ENOENT
// for a missing key when create is false. An empty sub_key means the root itself.
std::unique_ptr<Key> open_key(uint32_t root, std::u16string_view sub_key, bool create, int& err) {
    err = 0;
    auto place = root_place(root);
    if (!place) {
        err = EINVAL;
        return nullptr;
    }
    std::vector<std::string> names;
    // "A\B" becomes the names A and B. A doubled, leading or trailing backslash leaves an empty
    // part, which is refused. All names are checked before any folder is made.
    for (size_t start = 0; !sub_key.empty();) {
        size_t end = sub_key.find(u'\\', start);
        std::u16string_view part =
            sub_key.substr(start, end == sub_key.npos ? sub_key.npos : end - start);
        if (!valid_key_name(part)) {
            err = EINVAL;
            return nullptr;
        }
        names.push_back(narrow(part));
        if (end == sub_key.npos) break;
        start = end + 1;
    }
    mode_t folder_mode = place->shared ? 0755 : 0700;
    if (create) {
        if ((err = make_folders(place->folder, folder_mode)) != 0) return nullptr;
    }
    int dir = ::open(place->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        err = errno;
        // A root that was not made yet still opens, as an empty key. A path below it does not, and
        // gives ENOENT.
        if (err == ENOENT && names.empty())
            return std::make_unique<FileKey>(-1, place->folder, place->shared);
        return nullptr;
    }
    // dir is the one folder open at any time: the next is opened relative to it, then it is
    // closed.
    for (const std::string& name : names) {
        std::string entry = find_entry(dir, name);
        if (entry.empty() && create) {
            // EEXIST is no error: another process may have made the folder since find_entry
            // looked.
            if (::mkdirat(dir, name.c_str(), folder_mode) == 0) {
                // The umask may have cut the mode given to mkdirat.
                if (::fchmodat(dir, name.c_str(), folder_mode, 0) != 0) err = errno;
            } else if (errno != EEXIST) {
                err = errno;
            }
            if (err) {
                ::close(dir);
                return nullptr;
            }
            entry = name;
        }
        int next = entry.empty() ? -1
                                 : ::openat(dir, entry.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is kept before close can change it.
        if (next < 0) err = entry.empty() ? ENOENT : errno;
        ::close(dir);
        if (next < 0) return nullptr;
        dir = next;
    }
    // The key takes over dir. The root's folder name goes along for the case of dir_ -1 and is not
    // the path of this key.
    return std::make_unique<FileKey>(dir, place->folder, place->shared);
}

}  // namespace plat::registry
