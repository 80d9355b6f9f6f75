// Subscriptions: the local files and folders chosen for automatic backup,
// each mapped to the path under which devices record it (the same path, as
// the engine makes them). One list per host and user, in "subscription.dat".
//
// Threads: every function takes the subscription lock; results are copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"

namespace pm {

struct repository;

struct subscription {
    std::u16string local_alias;
    std::u16string local_path;   // engine form
    std::u16string device_path;  // engine form
    int64_t date = 0;            // when added in this run; 0 when loaded
    int32_t is_dir = 0;
};

// Whether path lies under base: it begins with base and the next unit is the
// end or "/".
bool path_under(std::u16string_view path, std::u16string_view base);

// Loads the list once per run (recovering it from the device when the host
// has none). The count, or -1 (reported).
int load_subscriptions(repository* repo);
int save_subscriptions();
// 0 added or already there; 1 covered by another subscription; -1 error.
int add_subscription(std::u16string_view device_path, std::u16string_view local_path);
int remove_subscription(std::u16string_view local_path);
json::Ref list_subscriptions();
std::vector<subscription> subscriptions_copy();
std::optional<std::u16string> local_to_device(std::u16string_view local_path);
std::optional<std::u16string> device_to_local(std::u16string_view device_path);
// Forgets the list (tests; a new run).
void subscriptions_reset();

}  // namespace pm
