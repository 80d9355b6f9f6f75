#include "desktop/web_site.h"

#include "platform/unicode.h"
#include "toolkit/reg.h"

namespace {

constexpr std::u16string_view defaultSite = u"https://www.pellomar.com";

// A setting counts only when it is a web address: it ends up in the
// browser's command, and another scheme could open a local program.
bool isWebAddress(std::u16string_view s) {
    return s.starts_with(u"https://") || s.starts_with(u"http://");
}

bool readSetting(uint32_t root, t_str& out) {
    t_reg key(root);
    t_errorChain ignored;
    return !failed(key.open(ignored, u"Software\\Pellomar\\Divavizozi", false)) &&
           !failed(key.readString(ignored, out, u"WebSite")) && isWebAddress(out);
}

}  // namespace

t_str webSite() {
    t_str site;
    if (!readSetting(regRoot::currentUser, site) && !readSetting(regRoot::localMachine, site))
        site = t_str(defaultSite);
    while (site.ends_with(u'/')) site.pop_back();
    return site;
}

t_result openWebPage(t_errorChain& chain, std::u16string_view path) {
    t_str address = webSite();
    address += path;
    if (!plat::ui::open_web_address(plat::narrow(address))) {
        chain.addLine(u"打开网页失败：") += address;
        return failure();
    }
    return success();
}
