// The updater's settings: where the update service is, the key its session
// blocks are enciphered for, the marker agreed with it, and the key an
// installer must be signed with. Built-in defaults, each overridable by a
// value of HKEY_LOCAL_MACHINE "Software\Pellomar\Divavizozi" (the machine's
// registry file, written by the installation or by a deployment; tests point
// PELLOMAR_REGISTRY at their own):
//
//   "UpdateService"     REG_SZ   the service's address, "http://" or "https://"
//   "UpdateServiceKey"  REG_SZ   its RSA public key (DER) in letter-hex
//   "UpdateMarker"      REG_SZ or REG_BINARY, the 64-byte request marker
//   "InstallerKey"      REG_SZ   PEM public key installers are signed with
//
// Only the machine's key counts: a user's own registry must not choose what
// the engine runs. Read afresh for every check; any thread.
#pragma once

#include <string>

namespace pm {

struct UpdateSettings {
    std::string service_url;
    std::string service_key;  // letters 'A'..'P', decoded when a session opens
    std::string marker;       // exactly 64 bytes
    std::string installer_key;
};

// The registry key and value names above.
inline constexpr const char16_t* kSettingsKey = u"Software\\Pellomar\\Divavizozi";

// The defaults with the machine's overrides. 0, or -1 (reported, naming the
// value) when a value is present but unusable: a wrong address or marker is
// never replaced by the default behind the deployment's back.
int load_update_settings(UpdateSettings& out);

// The built-in defaults alone.
UpdateSettings default_update_settings();

}  // namespace pm
