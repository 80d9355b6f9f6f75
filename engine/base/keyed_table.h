// Keyed table: a thread-safe ordered map from fixed-size byte keys (compared
// as memcmp does) to pointer values, used for the device table and for the
// allocator's call-site records.
//
// Readers pin the table instead of holding its lock while they use a value:
// while any lookup result or iteration is outstanding, no entry is freed and
// the structure is not reorganised. Insertions go to an unsorted insert log,
// removals only mark entries; a table with no pins reorganises itself (drops
// removed entries, calling the release function on their values, and sorts
// the log into range buckets) once enough work has piled up.
//
// Every function may be called from any thread; each takes the table's own
// lock for a short time and never calls out while holding it, except
// `ktable_with`'s function and the value store between
// `ktable_get_or_create` and `ktable_create_done`. Release functions (and
// removal callbacks) run after the lock is dropped, on the thread whose call
// made them due: they may take other locks, and may use the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

struct KTable;
struct KEntry;
struct KTableIter;

using KReleaseFn = void (*)(void* value);

inline constexpr size_t kKTableMaxKey = 32;
inline constexpr size_t kKTableMinLog = 640;

// Null when the key size is 0 or above kKTableMaxKey.
KTable* ktable_create(size_t key_size, size_t log_capacity, size_t max_live, KReleaseFn release);

// The live value for the key, or null. On success the table stays pinned
// until the caller calls ktable_release.
void* ktable_get(KTable* t, const void* key);
void ktable_release(KTable* t, void* value);

// Refused (false) when more than max_live entries are live, when the insert
// log is full, or when the key exists and replace is false. With replace, the
// old entry's value is released at a later reorganisation.
bool ktable_insert(KTable* t, const void* key, void* value, bool replace);

KTableIter* ktable_iter_open(KTable* t);
// The next live entry and its value; null at the end.
KEntry* ktable_iter_next(KTableIter* it, void** value);
// Marks the entry removed, calls the callback (if any) with its value and
// returns it; null if it was already removed.
void* ktable_iter_remove(KTableIter* it, KEntry* entry, KReleaseFn callback);
void ktable_iter_close(KTableIter* it);

// Returns with the table's lock held: the value slot of the existing entry, or
// of a new entry with a null value (*created set). The caller stores the value
// and calls ktable_create_done, which drops a created entry left null and
// unlocks. Returns null (lock released) when nothing can be created.
struct KCreate {
    KTable* table = nullptr;
    KEntry* entry = nullptr;
    bool created = false;
};
void** ktable_get_or_create(KTable* t, const void* key, KCreate* handle);
void ktable_create_done(KCreate* handle);

// Calls fn(value, out) under the table's lock; returns the value (null if
// the key is absent, and fn is then not called).
void* ktable_with(KTable* t, const void* key, void (*fn)(void* value, void* out), void* out);

// With a release function (given here or the table's own) the table goes to
// the deferred release list: 1. Without one it is destroyed at once: 0, or -1
// while pinned, -2 while it holds live entries.
int ktable_destroy(KTable* t, KReleaseFn release);
// Destroys every deferred table that has no pins, releasing every value it
// still holds.
void ktable_run_deferred();
int ktable_deferred_init();

// For tests and diagnostics.
struct KTableStats {
    size_t live = 0, total = 0, log = 0, buckets = 0, pins = 0, pending = 0;
};
KTableStats ktable_stats(KTable* t);

}  // namespace pm
