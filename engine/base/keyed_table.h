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
//
// KPin, KIteration and KCreate hold a pin, an iteration and a creation for a
// scope, so no path out of it can leave the table pinned or locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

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

// A pin from ktable_get on a value of type T, released when the holder goes.
template <typename T>
class KPin {
  public:
    KPin() = default;
    // Takes over the pin of a ktable_get result (none when value is null).
    KPin(KTable* t, void* value) : table_(t), value_(static_cast<T*>(value)) {}
    ~KPin() { reset(); }
    KPin(KPin&& other) noexcept
        : table_(other.table_), value_(std::exchange(other.value_, nullptr)) {}
    KPin& operator=(KPin&& other) noexcept {
        if (this != &other) {
            reset();
            table_ = other.table_;
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }
    KPin(const KPin&) = delete;
    KPin& operator=(const KPin&) = delete;

    T* get() const { return value_; }
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    explicit operator bool() const { return value_ != nullptr; }
    void reset() {
        if (value_) ktable_release(table_, std::exchange(value_, nullptr));
    }

  private:
    KTable* table_ = nullptr;
    T* value_ = nullptr;
};

KTableIter* ktable_iter_open(KTable* t);
// The next live entry and its value; null at the end.
KEntry* ktable_iter_next(KTableIter* it, void** value);
// Marks the entry removed, calls the callback (if any) with its value and
// returns it; null if it was already removed.
void* ktable_iter_remove(KTableIter* it, KEntry* entry, KReleaseFn callback);
void ktable_iter_close(KTableIter* it);

// An iteration for a scope: open (pinned) from construction until the holder
// goes.
class KIteration {
  public:
    explicit KIteration(KTable* t) : it_(ktable_iter_open(t)) {}
    ~KIteration() { ktable_iter_close(it_); }
    KIteration(const KIteration&) = delete;
    KIteration& operator=(const KIteration&) = delete;

    KEntry* next(void** value) { return ktable_iter_next(it_, value); }
    void* remove(KEntry* entry, KReleaseFn callback = nullptr) {
        return ktable_iter_remove(it_, entry, callback);
    }

  private:
    KTableIter* it_;
};

// Returns with the table's lock held: the value slot of the existing entry, or
// of a new entry with a null value (*created set). The caller stores the value
// and calls ktable_create_done, which drops a created entry left null and
// unlocks. Returns null (lock released) when nothing can be created. A handle
// that goes before ktable_create_done was called calls it.
struct KCreate;
void ktable_create_done(KCreate* handle);
struct KCreate {
    KCreate() = default;
    ~KCreate() { ktable_create_done(this); }
    KCreate(const KCreate&) = delete;
    KCreate& operator=(const KCreate&) = delete;

    KTable* table = nullptr;
    KEntry* entry = nullptr;
    bool created = false;
};
void** ktable_get_or_create(KTable* t, const void* key, KCreate* handle);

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
