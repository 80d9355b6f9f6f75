// The requests of the command protocol (docs/protocol.md), one builder per
// command the programs send. Nothing else in the programs names a command
// number or puts a request together by hand, so a key spelled or typed
// differently in two places cannot happen.
//
// Roots are in the engine's form ("/E/"), local paths in the engine's form
// or the native one, paths inside a version in the engine's form; times are
// seconds since 1970 and are held to 0..kTimeMax, as the wire carries them.
// Passwords are the bytes a person typed, in UTF-8; nothing sends no
// password (the key is left out). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/fid.h"
#include "engine/json/json.h"

namespace pm::client {

// The protocol carries times as signed 32-bit seconds since 1970.
inline constexpr int64_t kTimeMax = 2147483647;

// One request and whether the engine answers it.
struct Request {
    json::Ref body;
    bool answered = true;
};

namespace request {

Request status();
Request list_devices();
Request create_device(std::u16string_view root, const std::optional<std::string>& password);
Request delete_device(std::u16string_view root);
Request query_unlocked(std::u16string_view root);
// save: the digest becomes this host's read key for the device.
Request unlock(std::u16string_view root, const std::optional<std::string>& password, bool save);
Request change_password(std::u16string_view root, const std::optional<std::string>& old_password,
                        const std::optional<std::string>& new_password);

Request subscribe(std::u16string_view local_path);
Request unsubscribe_local(std::u16string_view local_path);
// By the device path, exactly as the subscription list gives it.
Request unsubscribe_device_path(std::u16string_view device_path);
// The list is the host's, asked through any present device.
Request list_subscriptions(std::u16string_view root);

// The versions with begin < date <= end (0: no bound), newest first; a range
// holding none gives the version in effect at begin.
Request list_versions(std::u16string_view root, int64_t begin, int64_t end);
// The version in effect at `at` (the newest made at or before it) in a reply
// of at most one version: begin = end = at. Nothing for a time at or before
// 0, which no version can precede and which the engine reads as "no bound".
std::optional<Request> version_at(std::u16string_view root, int64_t at);
// The newest version: the one in effect at the last time the wire carries.
Request newest_version(std::u16string_view root);
Request remove_version(std::u16string_view root, const FID& commit);

// What a path (engine form, "/" first) of the version with root tree `tree`
// names.
Request lookup_path(std::u16string_view root, const FID& tree, std::u16string_view path);
Request list_tree(std::u16string_view root, const FID& tree);
// Restores the object to a local path; mtime, when given, is the time the
// restored file or folder itself gets (what is inside a folder has its own).
Request restore(std::u16string_view root, const FID& object, std::u16string_view target,
                std::optional<int64_t> mtime);

Request backup_now();
Request list_skipped(std::u16string_view root);
// Never answered: the updater looks for a new version at once.
Request check_update();

}  // namespace request

// The UTF-8 bytes of a password typed as UTF-16: nothing for an empty text,
// false when the text has no UTF-8 form (a lone surrogate), so that no digest
// of other bytes than a person typed is ever sent.
bool password_bytes(std::u16string_view typed, std::optional<std::string>& out);

}  // namespace pm::client
