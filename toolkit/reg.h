// The registry as the desktop programs use it: one open key of a predefined
// root, its typed values, and Chinese failure lines that name the key
// ("HKEY_LOCAL_MACHINE\Software\Pellomar\Divavizozi\SetupDir"). The keys
// themselves are the platform's (platform/registry.h). UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/registry.h"
#include "toolkit/error_chain.h"

namespace regRoot {
constexpr uint32_t classesRoot = plat::registry::classes_root;
constexpr uint32_t currentUser = plat::registry::current_user;
constexpr uint32_t localMachine = plat::registry::local_machine;
constexpr uint32_t users = plat::registry::users;
constexpr uint32_t dynData = plat::registry::dyn_data;
}  // namespace regRoot

namespace regType {
constexpr uint32_t none = plat::registry::reg_none;
constexpr uint32_t sz = plat::registry::reg_sz;
constexpr uint32_t expandSz = plat::registry::reg_expand_sz;
constexpr uint32_t binary = plat::registry::reg_binary;
constexpr uint32_t dword = plat::registry::reg_dword;
constexpr uint32_t multiSz = plat::registry::reg_multi_sz;
constexpr uint32_t qword = plat::registry::reg_qword;
}  // namespace regType

class t_reg {
  public:
    // path starts as the root's name ("HKEY_CURRENT_USER"); empty for a root
    // without one.
    explicit t_reg(uint32_t root);
    virtual ~t_reg();
    t_reg(const t_reg&) = delete;
    t_reg& operator=(const t_reg&) = delete;

    // Opens (create: makes) the sub-key; an empty one opens the root itself.
    // Volatile keys are kept like any other on this system.
    t_result open(t_errorChain& chain, std::u16string_view subKey, bool create,
                  bool isVolatile = false);
    // Reads a value of the expected type into buffer; size gives the
    // buffer's capacity in bytes and receives the value's length. A value of
    // another type fails with the single line "注册表键值类型不匹配：...".
    t_result readValue(t_errorChain& chain, void* buffer, uint32_t& size, std::u16string_view name,
                       uint32_t expectedType);
    t_result writeValue(t_errorChain& chain, const void* data, uint32_t size,
                        std::u16string_view name, uint32_t type);
    // REG_SZ without its terminating zero.
    t_result writeString(t_errorChain& chain, std::u16string_view text, std::u16string_view name);
    // A REG_SZ of at most 2048 bytes, up to its first zero.
    t_result readString(t_errorChain& chain, t_str& out, std::u16string_view name);

    const t_str& path() const { return path_; }
    bool isOpen() const { return key_ != nullptr; }

  private:
    t_str valuePath(std::u16string_view name) const;

    std::unique_ptr<plat::registry::Key> key_;
    uint32_t root_;
    t_str path_;
};
