/*
 * Wraps one registry key and turns its error codes into lines on the caller's chain. open sets the
 * key and the path that later messages quote; the string methods convert between UTF-16 text and
 * bytes and pass through readValue and writeValue. A key that is not open is no special case for
 * callers: reads and writes then fail with EBADF.
 */
#include "toolkit/reg.h"

#include <cerrno>
#include <cstring>

namespace {

const char16_t* rootName(uint32_t root) {
    switch (root) {
        case regRoot::classesRoot:
            return u"HKEY_CLASSES_ROOT";
        case regRoot::currentUser:
            return u"HKEY_CURRENT_USER";
        case regRoot::localMachine:
            return u"HKEY_LOCAL_MACHINE";
        case regRoot::users:
            return u"HKEY_USERS";
        case regRoot::dynData:
            return u"HKEY_DYN_DATA";
        default:
            return u"";
    }
}

}  // namespace

t_reg::t_reg(uint32_t root) : root_(root), path_(rootName(root)) {}

t_reg::~t_reg() = default;

t_result t_reg::open(t_errorChain& chain, std::u16string_view subKey, bool create,
                     bool isVolatile) {
    (void)isVolatile;
    // The old key goes first, so a failed open leaves the object closed, while path_ already names
    // the key that was asked for.
    key_.reset();
    path_ = rootName(root_);
    if (!subKey.empty()) path_.append(u"\\").append(subKey);
    int err = 0;
    key_ = plat::registry::open_key(root_, subKey, create, err);
    if (!key_) {
        chain.addSystemLine(err) += t_str(u"打开注册表项失败：") + path_;
        return failure();
    }
    return success();
}

// An empty name means the key's unnamed value, for which the path of the key itself is given.
t_str t_reg::valuePath(std::u16string_view name) const {
    t_str p = path_;
    if (!name.empty()) p.append(u"\\").append(name);
    return p;
}

t_result t_reg::readValue(t_errorChain& chain, void* buffer, uint32_t& size,
                          std::u16string_view name, uint32_t expectedType) {
    uint32_t type = 0;
    std::string data;
    int err = key_ ? key_->read(name, type, data) : EBADF;
    // A value larger than the buffer fails as the system's call does, before
    // its type is looked at.
    if (!err && data.size() > size) err = EOVERFLOW;
    if (err) {
        chain.addSystemLine(err) += u"读注册表失败：" + valuePath(name);
        return failure();
    }
    if (type != expectedType) {
        chain.addLine(u"注册表键值类型不匹配：") += valuePath(name);
        return failure();
    }
    // An empty value skips the copy, so buffer is not touched.
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    // size changes only on success; after a failure it still holds the capacity.
    size = static_cast<uint32_t>(data.size());
    return success();
}

t_result t_reg::writeValue(t_errorChain& chain, const void* data, uint32_t size,
                           std::u16string_view name, uint32_t type) {
    int err = key_ ? key_->write(name, type, std::string_view(static_cast<const char*>(data), size))
                   : EBADF;
    if (err) {
        t_str& line = chain.addSystemLine(err);
        line += u"设置注册表键值失败：" + path_;
        if (!name.empty()) line += u"\\<<" + t_str(name) + u">>";
        return failure();
    }
    return success();
}

t_result t_reg::writeString(t_errorChain& chain, std::u16string_view text,
                            std::u16string_view name) {
    std::string bytes;
    // Low byte first, whatever the host's byte order: U+8DEF is stored as EF 8D. Units are not
    // checked, so a lone surrogate passes through.
    for (char16_t c : text)
        bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
    return writeValue(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), name, regType::sz);
}

t_result t_reg::readString(t_errorChain& chain, t_str& out, std::u16string_view name) {
    unsigned char buffer[2048];
    // Room for 1024 UTF-16 units; a longer value fails in readValue and is not cut short.
    uint32_t size = sizeof buffer;
    if (failed(readValue(chain, buffer, size, name, regType::sz))) return failure();
    t_str text;
    // The bound i + 1 < size drops an odd last byte: of 5 bytes, two units are read.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    out = std::move(text);
    return success();
}
