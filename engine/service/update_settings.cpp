/*
 * Fills the settings struct with the built-in defaults, then replaces a field wherever the
 * machine's registry key holds a usable value. Values pass through one reader whose three-way
 * result keeps "absent" apart from "unreadable", so only a truly absent value leaves its default
 * in place. The loader itself checks just the address prefix and the marker length; the two keys
 * are taken as written. The first failure ends the load, which can leave defaults and overrides
 * mixed in the output, so it means something only after 0.
 */
#include "engine/service/update_settings.h"

#include <cerrno>
#include <string_view>

#include "engine/base/error.h"
#include "platform/registry.h"
#include "platform/unicode.h"

namespace pm {
namespace {

// The defaults, in this one place.
constexpr std::string_view kDefaultServiceUrl = "https://www.pellomar.com/Online/";

// The maker's service key: a 1024-bit RSA public key (exponent 3) as DER,
// 160 bytes in 320 letters.
constexpr std::string_view kDefaultServiceKey =
    "DAIBJNDAANAGAJCKIGEIIGPHANABABABAFAAADIBILAADAIBIHACIBIBAALBCAEIJFPOEFKKOLICOLDD"
    "IPKPPHBAAFAGMEMLJMFJGPAOMCMPGJANKDKOHDEMNKOACNNMBLHGKBDKCEANEHEDDNMGDGMNHMNFJHII"
    "NNMFMJEMOKGNONEICKJNEADPEADMGEKJCEIKLLJGGGBCPALMBALKEGKIFCHPIBOFEFOBEGPODOGBFNEP"
    "PFKBDGFGJPAPFGOJFBMPDMCHPAEEMLEKHKCFLIENHHCHFGEBGDDDHNNHGHJFMJMCFDMILDFNJDACABAD";
// Two letters stand for one byte, so 320 letters give the 160 bytes; a letter lost in an edit
// stops the build instead of a key decode at run time.
static_assert(kDefaultServiceKey.size() == 320);

constexpr std::string_view kDefaultMarker =
    "PELLOMAR-VERSIONCHECK-MARKER-1:kjM3y4H6bumETLr0f48Pjcj1HQWwa6Cq6";
static_assert(kDefaultMarker.size() == 64);

// The public half of the maker's release key (RSA-3072). Its private half
// never enters the repository.
constexpr std::string_view kDefaultInstallerKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEA3GaHMeFr975m1y48AZ5J\n"
    "oRv73dLAKGtfjH75x/SAqpzWpcafyN06kp1TgitPlRLWsoKOzf+jkegjO018kNlU\n"
    "MwYenvl5vqRq63iZnYH7iAiZ6rg8O35PL9Hw/Ky80CfIYoHiaFk4xVlYsqhsug2I\n"
    "apqeGFz1yW0RgCyUZ4wFS6lpbb8RKjc3ALCpPbhLXhWUbJU4C41c0VKjOqYCxR9p\n"
    "9ImK+XL0W//H5gpm59idDE5konpE/ItGOMj1EzSZf+858imIQcQzZcWlRE986HJe\n"
    "BNjm520baiMdihLZyWTQjX+Q23Rs4S3zbiZ/N/FobnQER3Jiq6hrpFcsLXy/y2ob\n"
    "qjYDapW1bMz3rdtEwFfa/wQ5lWqJyZc3+luSLLPIHyPXZftccU07sbIfbrg5kxrT\n"
    "C7oPBV1yDGDxaPcWSOuXqpdKzqcPk5j+VSZ/zwyu+qnfavM+STVgh4/qGQ0KbCWa\n"
    "U//XtWPFz5J3WOpWcApmzfR/VpTPafZK2X2lyJIPKaTLAgMBAAE=\n"
    "-----END PUBLIC KEY-----\n";

// A REG_SZ value as UTF-8: UTF-16 units up to the first zero.
std::string text_of(const std::string& data) {
    return plat::narrow(plat::registry::sz_text(data));
}

// 1 with the value's text (or bytes for REG_BINARY), 0 when absent, -1
// (reported) when the key file cannot be read.
int read_value(plat::registry::Key* key, std::u16string_view name, bool binary_too,
               std::string& out) {
    // The loader passes null when the registry key could not be opened with ENOENT or EINVAL; the
    // value then counts as absent.
    if (!key) return 0;
    uint32_t type = 0;
    std::string data;
    int err = key->read(name, type, data);
    if (err == ENOENT) return 0;
    if (err != 0) return error("setting %S: %s", name, errno_text(err));
    // out is written only on the paths that return 1, so the loader can reuse one string for all
    // its reads.
    if (type == plat::registry::reg_sz || type == plat::registry::reg_expand_sz) {
        out = text_of(data);
        return 1;
    }
    // Bytes are taken raw, so a binary marker may contain zeros, while a REG_SZ one ends at its
    // first zero.
    if (binary_too && type == plat::registry::reg_binary) {
        out = data;
        return 1;
    }
    return error("setting %S: not a text", name);
}

}  // namespace

UpdateSettings default_update_settings() {
    // All four members are strings, so a swapped pair would still compile: the order here must
    // follow the struct's.
    return {std::string(kDefaultServiceUrl), std::string(kDefaultServiceKey),
            std::string(kDefaultMarker), std::string(kDefaultInstallerKey)};
}

int load_update_settings(UpdateSettings& out) {
    out = default_update_settings();
    int err = 0;
    std::unique_ptr<plat::registry::Key> key =
        plat::registry::open_key(plat::registry::local_machine, kSettingsKey, false, err);
    // Any other failure to open must not pass for a registry without overrides.
    if (!key && err != ENOENT && err != EINVAL) return error("settings: %s", errno_text(err));
    std::string v;
    int r = read_value(key.get(), u"UpdateService", false, v);
    if (r < 0) return -1;
    if (r > 0) {
        if (!v.starts_with("http://") && !v.starts_with("https://"))
            return error("setting UpdateService: not an http:// or https:// address");
        out.service_url = v;
    }
    if ((r = read_value(key.get(), u"UpdateServiceKey", false, v)) < 0) return -1;
    if (r > 0) out.service_key = v;
    if ((r = read_value(key.get(), u"UpdateMarker", true, v)) < 0) return -1;
    if (r > 0) {
        // Counted after the conversion to UTF-8: 63 ASCII letters and one "é" make 65 bytes and
        // are refused.
        if (v.size() != 64)
            return error("setting UpdateMarker: %d bytes instead of 64",
                         static_cast<int>(v.size()));
        out.marker = v;
    }
    if ((r = read_value(key.get(), u"InstallerKey", false, v)) < 0) return -1;
    if (r > 0) out.installer_key = v;
    return 0;
}

}  // namespace pm
