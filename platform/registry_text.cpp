// The text of a REG_SZ value: the same bytes on every system.
#include "platform/registry.h"

namespace plat::registry {

std::u16string sz_text(std::string_view data) {
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        auto c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                       static_cast<unsigned char>(data[i + 1]) << 8);
        if (c == 0) break;
        units.push_back(c);
    }
    return units;
}

}  // namespace plat::registry
