#include "wizard/engine_devices.h"

#include <algorithm>

namespace {

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

}  // namespace

bool t_engineDevices::catchUp(t_kernal& kernal) {
    t_statusRecord status;
    (void)kernal.getStatus(status);  // always succeeds: an unreachable engine gives no number
    // An engine that gives no number could have changed anything.
    if (listed_ && status.devices >= 0 && status.devices == number_) return false;
    return listNow(kernal, status.devices);
}

bool t_engineDevices::learn(t_kernal& kernal) {
    t_statusRecord status;
    (void)kernal.getStatus(status);
    return listNow(kernal, status.devices);
}

// The number is read before the list: a change between the two moves the
// number again, so the next catchUp lists once more rather than miss it.
bool t_engineDevices::listNow(t_kernal& kernal, int64_t number) {
    t_errorChain ignored;
    std::vector<t_deviceRecord> listed;
    std::vector<t_known> now;
    if (failed(kernal.listDevices(ignored, listed))) {
        // Asked again at the next chance rather than trusting no number.
        number = -1;
    } else {
        for (const t_deviceRecord& d : listed)
            if (!d.path.empty()) now.push_back({upper(d.path[0]), d.hasPassword});
        std::sort(now.begin(), now.end(),
                  [](const t_known& a, const t_known& b) { return a.letter < b.letter; });
    }
    number_ = number;
    listed_ = true;
    if (now == devices_) return false;
    devices_ = std::move(now);
    return true;
}

const t_engineDevices::t_known* t_engineDevices::find(std::u16string_view root) const {
    if (root.empty()) return nullptr;
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const t_known& d) { return d.letter == upper(root[0]); });
    return it == devices_.end() ? nullptr : &*it;
}

bool t_engineDevices::holds(std::u16string_view root) const {
    return find(root) != nullptr;
}

bool t_engineDevices::isProtected(std::u16string_view root) const {
    const t_known* d = find(root);
    return d && d->hasPassword;
}
