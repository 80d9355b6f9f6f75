// The system's registry. Only the place of a test's keys is ours: with
// PELLOMAR_REGISTRY set, every root is a volatile key below
// HKEY_CURRENT_USER\Software\PellomarTest (see registry.h), so tests never
// touch a user's keys and leave nothing once the session ends.
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/windows/wide.h"

namespace plat::registry {
namespace {

const wchar_t* root_name(uint32_t root) {
    switch (root) {
        case classes_root:
            return L"HKEY_CLASSES_ROOT";
        case current_user:
            return L"HKEY_CURRENT_USER";
        case local_machine:
            return L"HKEY_LOCAL_MACHINE";
        case users:
            return L"HKEY_USERS";
        case dyn_data:
            return L"HKEY_DYN_DATA";
        default:
            return nullptr;
    }
}

// Same rule on every system: a key name may not be empty, start with "."
// or hold "/" (nor a zero).
bool valid_key_name(std::u16string_view n) {
    return !n.empty() && n.front() != u'.' && n.find(u'/') == n.npos && n.find(u'\0') == n.npos;
}

// The test registry's key for PELLOMAR_REGISTRY's value, or empty when it
// is not set: "\" and "/" in the value separate keys, empty names dropped.
std::wstring test_root() {
    wchar_t buf[1024];
    DWORD len = GetEnvironmentVariableW(L"PELLOMAR_REGISTRY", buf, 1024);
    if (len == 0 || len >= 1024) return {};
    std::wstring key = L"Software\\PellomarTest";
    std::wstring part;
    for (DWORD i = 0; i <= len; ++i) {
        if (i == len || buf[i] == L'\\' || buf[i] == L'/') {
            if (!part.empty()) key += L"\\" + part;
            part.clear();
        } else {
            part += buf[i];
        }
    }
    return key;
}

class WinKey final : public Key {
  public:
    explicit WinKey(HKEY key) : key_(key) {}
    ~WinKey() override { RegCloseKey(key_); }
    WinKey(const WinKey&) = delete;
    WinKey& operator=(const WinKey&) = delete;

    int read(std::u16string_view name, uint32_t& type, std::string& data) override {
        std::wstring n = win::wide(name);
        std::string buf(256, '\0');
        for (;;) {
            DWORD t = 0, size = static_cast<DWORD>(buf.size());
            LSTATUS r = RegQueryValueExW(key_, n.c_str(), nullptr, &t,
                                         reinterpret_cast<BYTE*>(buf.data()), &size);
            if (r == ERROR_MORE_DATA) {  // grown meanwhile, or bigger than the first guess
                buf.resize(std::max<size_t>(size, buf.size() * 2));
                continue;
            }
            if (r != ERROR_SUCCESS) return win::errno_of(static_cast<DWORD>(r));
            buf.resize(size);
            type = t;
            data = std::move(buf);
            return 0;
        }
    }

    int write(std::u16string_view name, uint32_t type, std::string_view data) override {
        LSTATUS r = RegSetValueExW(key_, win::wide(name).c_str(), 0, type,
                                   reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size()));
        return win::errno_of(static_cast<DWORD>(r));
    }

  private:
    HKEY key_;
};

}  // namespace

std::unique_ptr<Key> open_key(uint32_t root, std::u16string_view sub_key, bool create, int& err) {
    err = 0;
    const wchar_t* name = root_name(root);
    if (!name) {
        err = EINVAL;
        return nullptr;
    }
    std::wstring path;
    for (size_t start = 0; !sub_key.empty();) {
        size_t end = sub_key.find(u'\\', start);
        std::u16string_view part =
            sub_key.substr(start, end == sub_key.npos ? sub_key.npos : end - start);
        if (!valid_key_name(part)) {
            err = EINVAL;
            return nullptr;
        }
        if (!path.empty()) path += L'\\';
        path += win::wide(part);
        if (end == sub_key.npos) break;
        start = end + 1;
    }
    HKEY base = reinterpret_cast<HKEY>(static_cast<uintptr_t>(root));
    DWORD options = REG_OPTION_NON_VOLATILE;
    if (std::wstring test = test_root(); !test.empty()) {
        base = HKEY_CURRENT_USER;
        path = test + L"\\" + name + (path.empty() ? L"" : L"\\" + path);
        options = REG_OPTION_VOLATILE;
        // A test's root itself always exists, as its folder does on Linux
        // once a value is written there.
        if (sub_key.empty()) create = true;
    }
    HKEY key = nullptr;
    LSTATUS r;
    if (create) {
        r = RegCreateKeyExW(base, path.c_str(), 0, nullptr, options, KEY_READ | KEY_WRITE, nullptr,
                            &key, nullptr);
    } else {
        r = RegOpenKeyExW(base, path.c_str(), 0, KEY_READ | KEY_SET_VALUE, &key);
        // The machine's keys are only readable to most users: reading is
        // what they are opened for then, and a write says EACCES.
        if (r == ERROR_ACCESS_DENIED) r = RegOpenKeyExW(base, path.c_str(), 0, KEY_READ, &key);
    }
    if (r != ERROR_SUCCESS) {
        err = win::errno_of(static_cast<DWORD>(r));
        return nullptr;
    }
    return std::make_unique<WinKey>(key);
}

}  // namespace plat::registry
