/*
 * Keeps a locked map from fixed-length byte keys to pointers. New entries go to an insert log;
 * when nothing is pinned, a reorganisation can move them into buckets that each cover a key range.
 * A successful ktable_get and an open iterator each pin the whole table, which stops entries from
 * moving and removed values from being released, so they must be paired with ktable_release and
 * ktable_iter_close. Removal only marks an entry, and its value goes to the release function
 * later, after the lock is dropped. A table with a release function is destroyed by
 * ktable_run_deferred, once it has no pins.
 */
#include "engine/base/keyed_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/mutex.h"

namespace pm {

struct KEntry {
    uint32_t flags = 0;  // bit 0: removed
    uint32_t hold = 0;   // set between get_or_create and create_done
    void* value = nullptr;
    std::array<uint8_t, kKTableMaxKey> key{};
    bool removed() const { return flags & 1; }
};

namespace {

constexpr size_t kBucketSplit = 129;
constexpr size_t kBucketMerge = 16;
constexpr size_t kLogReorganise = 128;

// bound is the largest key the bucket takes, itself included; the entries are in no particular
// order.
struct Bucket {
    std::array<uint8_t, kKTableMaxKey> bound{};
    std::vector<KEntry> entries;
};

}  // namespace

struct KTable {
    // Fixed when the table is made.
    KReleaseFn release;
    size_t key_size;
    size_t log_capacity;
    size_t max_live;

    plat::Mutex lock;
    size_t pins GUARDED_BY(lock) = 0;
    // Counts each entry still stored, removed or not, while live leaves out the removed ones; the
    // gap between the two tells when a clean-up pays.
    size_t total GUARDED_BY(lock) = 0;
    size_t insertions GUARDED_BY(lock) = 0;
    // Capacity reserved once: entry pointers stay valid.
    std::vector<KEntry> log GUARDED_BY(lock);
    size_t live GUARDED_BY(lock) = 0;
    std::vector<Bucket> buckets GUARDED_BY(lock);
    std::vector<KEntry> pending GUARDED_BY(lock);
    bool forced GUARDED_BY(lock) = false;
    // Values dropped while the lock was held; released once it is dropped.
    std::vector<void*> due GUARDED_BY(lock);

    int cmp(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, key_size); }

    void drop(KEntry& e) REQUIRES(lock) {
        if (release && e.value) due.push_back(e.value);
        e.value = nullptr;
        --total;
    }

    // Release functions take other locks (a device's): they must never run
    // inside this table's, or a thread holding such a lock while it looks
    // something up would deadlock against a reorganisation. After the
    // unlock the table may be destroyed by another thread: nothing of it is
    // touched but the copied list and function.
    void unlock_and_release() RELEASE(lock) {
        std::vector<void*> values = std::move(due);
        due.clear();
        KReleaseFn fn = release;
        lock.unlock();
        for (void* v : values) fn(v);
    }

    // Removed entries leave the array: dropped, or parked while held.
    void purge(std::vector<KEntry>& v) REQUIRES(lock) {
        // After a removal the index stays put, because the entry moved into slot i has not been
        // looked at yet.
        size_t i = 0;
        while (i < v.size()) {
            if (!v[i].removed()) {
                ++i;
                continue;
            }
            if (v[i].hold)
                pending.push_back(v[i]);
            else
                drop(v[i]);
            v[i] = v.back();  // fill the hole from the end
            v.pop_back();
        }
    }

    size_t bucket_for(const uint8_t* key) const REQUIRES(lock) {
        // Finds the first bucket whose bound is not below the key: with bounds 40, 90 and the
        // all-0xFF last one, key 40 goes to the first and 41 to the second.
        auto it = std::lower_bound(
            buckets.begin(), buckets.end(), key,
            [&](const Bucket& b, const uint8_t* k) { return cmp(b.bound.data(), k) < 0; });
        return it == buckets.end() ? buckets.size() - 1 : static_cast<size_t>(it - buckets.begin());
    }

    KEntry* find(const uint8_t* key) REQUIRES(lock) {
        for (KEntry& e : buckets[bucket_for(key)].entries)
            if (!e.removed() && cmp(e.key.data(), key) == 0) return &e;
        for (KEntry& e : log)
            if (!e.removed() && cmp(e.key.data(), key) == 0) return &e;
        return nullptr;
    }

    void maybe_reorganise() REQUIRES(lock) {
        if (pins != 0) return;
        // A long log qualifies, and so does a table of 128 or more entries with about an eighth of
        // them removed: with 160 stored and none pending, 140 live qualify and 141 do not.
        bool worth = forced || log.size() >= kLogReorganise ||
                     (total >= 128 && total / 8 + pending.size() + live <= total);
        if (!worth) return;
        forced = false;
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].hold) {
                ++i;
                continue;
            }
            drop(pending[i]);
            pending[i] = pending.back();
            pending.pop_back();
        }
        purge(log);
        auto less = [&](const KEntry& a, const KEntry& b) {
            return cmp(a.key.data(), b.key.data()) < 0;
        };
        std::sort(log.begin(), log.end(), less);
        // Placing the log's entries needs the old bounds intact, so it is finished before the loop
        // below splits, merges or moves a bucket.
        for (KEntry& e : log) {
            Bucket& b = buckets[bucket_for(e.key.data())];
            if (b.entries.size() == b.entries.capacity()) b.entries.reserve(b.entries.size() + 32);
            b.entries.push_back(e);
        }
        // Clearing keeps the reserved capacity, which later insertions rely on.
        log.clear();

        std::vector<Bucket> rebuilt;
        for (size_t i = 0; i < buckets.size(); ++i) {
            Bucket& b = buckets[i];
            purge(b.entries);
            bool last = i + 1 == buckets.size();
            if (b.entries.size() >= kBucketSplit) {
                // Sorting makes each half a key range with its largest key at the back, ready to
                // be its bound. 129 entries become 65 and 64.
                std::sort(b.entries.begin(), b.entries.end(), less);
                Bucket upper;
                size_t half = b.entries.size() / 2;
                upper.entries.reserve(half + 32);
                upper.entries.assign(b.entries.end() - static_cast<long>(half), b.entries.end());
                b.entries.resize(b.entries.size() - half);
                b.bound = b.entries.back().key;
                upper.bound = upper.entries.back().key;
                rebuilt.push_back(std::move(b));
                rebuilt.push_back(std::move(upper));
            } else if (b.entries.size() < kBucketMerge && !last) {
                // The next bucket's bound covers these keys once this bucket is gone. It is
                // visited next, so it may in turn split or merge: 10 entries joining 125 make 135,
                // which split.
                Bucket& next = buckets[i + 1];
                next.entries.insert(next.entries.end(), b.entries.begin(), b.entries.end());
            } else {
                rebuilt.push_back(std::move(b));
            }
        }
        buckets = std::move(rebuilt);
        // A split may have set this to the largest key present, but the last bucket must take
        // every key above the other bounds. The loop always keeps the last bucket, so back()
        // exists.
        buckets.back().bound.fill(0xFF);
    }

    void unpin() REQUIRES(lock) {
        if (pins > 0 && --pins == 0) maybe_reorganise();
    }
};

namespace {

// The table's lock for a scope; values whose release fell due meanwhile are
// released after it is dropped.
class SCOPED_CAPABILITY TableLock {
  public:
    explicit TableLock(KTable* t) ACQUIRE(t->lock) : t_(t) { t_->lock.lock(); }
    ~TableLock() RELEASE() { t_->unlock_and_release(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    KTable* t_;
};

}  // namespace

// A place in the walk. The pin keeps it valid between calls, and entries inserted meanwhile land
// in the log, which is visited last.
struct KTableIter {
    KTable* table;
    size_t bucket = 0;
    size_t index = 0;
};

namespace {

struct Deferred {
    KTable* table;
    KReleaseFn release;
};

plat::Mutex& deferred_lock() {
    static plat::Mutex m;
    return m;
}
std::vector<Deferred>& deferred_list() REQUIRES(deferred_lock()) {
    static std::vector<Deferred> list;
    return list;
}

// Nobody uses the table any more; its values are released outside its lock
// all the same, as every release is.
void destroy_now(KTable* t, KReleaseFn release) {
    std::vector<void*> values;
    {
        // Removed entries not yet purged are collected too, since their values are still owed a
        // release. The block must end before the delete, as the mutex is part of the table.
        plat::MutexLock g(t->lock);
        auto collect = [&](const std::vector<KEntry>& v) {
            for (const KEntry& e : v)
                if (release && e.value) values.push_back(e.value);
        };
        for (const Bucket& b : t->buckets) collect(b.entries);
        collect(t->log);
        collect(t->pending);
    }
    for (void* v : values) release(v);
    delete t;
}

}  // namespace

KTable* ktable_create(size_t key_size, size_t log_capacity, size_t max_live, KReleaseFn release) {
    if (key_size == 0 || key_size > kKTableMaxKey) return nullptr;
    auto* t = new KTable{};
    t->release = release;
    t->key_size = key_size;
    t->log_capacity = std::max(log_capacity, kKTableMinLog);
    t->max_live = max_live;
    plat::MutexLock g(t->lock);
    t->log.reserve(t->log_capacity);
    Bucket first;
    first.bound.fill(0xFF);
    first.entries.reserve(64);
    t->buckets.push_back(std::move(first));
    return t;
}

void* ktable_get(KTable* t, const void* key) {
    TableLock g(t);
    // Must come before the lookup, since it may move the entry that would be found.
    t->maybe_reorganise();
    KEntry* e = t->find(static_cast<const uint8_t*>(key));
    if (!e) return nullptr;
    ++t->pins;
    return e->value;
}

void ktable_release(KTable* t, void* value) {
    // value only tells a hit from a miss; the pin belongs to the table, not to one value.
    if (!value) return;
    TableLock g(t);
    t->unpin();
}

bool ktable_insert(KTable* t, const void* key, void* value, bool replace) {
    TableLock g(t);
    t->maybe_reorganise();
    // While the table is pinned the log cannot be emptied, so it can fill up; going past its
    // capacity would reallocate it and break entry pointers. This is checked before the old entry
    // is marked, so a refused insert leaves that entry in place.
    if (t->live > t->max_live || t->log.size() >= t->log_capacity) return false;
    const auto* k = static_cast<const uint8_t*>(key);
    if (KEntry* old = t->find(k)) {
        if (!replace) return false;
        old->flags |= 1;
        --t->live;
    }
    KEntry e;
    e.value = value;
    std::memcpy(e.key.data(), k, t->key_size);
    t->log.push_back(e);
    ++t->live;
    ++t->total;
    ++t->insertions;
    return true;
}

KTableIter* ktable_iter_open(KTable* t) {
    TableLock g(t);
    t->maybe_reorganise();
    ++t->pins;
    return new KTableIter{t};
}

KEntry* ktable_iter_next(KTableIter* it, void** value) {
    KTable* t = it->table;
    TableLock g(t);
    // Buckets in index order, then the insert log (index == buckets.size()).
    while (it->bucket <= t->buckets.size()) {
        std::vector<KEntry>& v =
            it->bucket < t->buckets.size() ? t->buckets[it->bucket].entries : t->log;
        while (it->index < v.size()) {
            KEntry& e = v[it->index++];
            if (e.removed() || e.hold) continue;
            if (value) *value = e.value;
            return &e;
        }
        ++it->bucket;
        it->index = 0;
    }
    return nullptr;
}

void* ktable_iter_remove(KTableIter* it, KEntry* entry, KReleaseFn callback) {
    KTable* t = it->table;
    void* value;
    {
        TableLock g(t);
        if (!entry || entry->removed()) return nullptr;
        // Marked only: the table's own release function, if it has one, still gets the value when
        // the entry is purged, besides any callback here.
        entry->flags |= 1;
        --t->live;
        value = entry->value;
    }
    // The iteration's pin keeps the value alive; the callback runs unlocked.
    if (callback) callback(value);
    return value;
}

void ktable_iter_close(KTableIter* it) {
    {
        TableLock g(it->table);
        it->table->unpin();
    }
    delete it;
}

// Returns holding the table's lock, which ktable_create_done drops (the
// handle's destructor at the latest): the analysis follows a lock within a
// function only.
void** ktable_get_or_create(KTable* t, const void* key, KCreate* handle) NO_THREAD_SAFETY_ANALYSIS {
    // No pin is taken, so the returned slot is good only until ktable_create_done lets go of the
    // lock.
    t->lock.lock();
    t->maybe_reorganise();
    handle->table = t;
    const auto* k = static_cast<const uint8_t*>(key);
    if (KEntry* e = t->find(k)) {
        handle->entry = e;
        handle->created = false;
        return &e->value;
    }
    if (t->live > t->max_live || t->log.size() >= t->log_capacity) {
        handle->table = nullptr;
        t->unlock_and_release();
        return nullptr;
    }
    KEntry e;
    e.hold = 1;
    std::memcpy(e.key.data(), k, t->key_size);
    t->log.push_back(e);
    ++t->live;
    ++t->total;
    ++t->insertions;
    handle->entry = &t->log.back();
    handle->created = true;
    return &handle->entry->value;
}

void ktable_create_done(KCreate* handle) NO_THREAD_SAFETY_ANALYSIS {
    KTable* t = handle->table;
    if (!t) return;
    if (handle->created) {
        handle->entry->hold = 0;
        // An entry whose value was left null is marked removed again, so lookups will not find it.
        if (!handle->entry->value) {
            handle->entry->flags |= 1;
            --t->live;
        }
    }
    // Cleared before the unlock so that a second call, such as the one from the destructor, does
    // nothing.
    handle->table = nullptr;
    t->unlock_and_release();
}

void* ktable_with(KTable* t, const void* key, void (*fn)(void* value, void* out), void* out) {
    TableLock g(t);
    t->maybe_reorganise();
    KEntry* e = t->find(static_cast<const uint8_t*>(key));
    if (!e) return nullptr;
    // fn runs under the lock, so the value cannot be released by the table meanwhile. Without a
    // pin the returned pointer has no such protection; what is needed later should be copied to
    // out.
    if (fn) fn(e->value, out);
    return e->value;
}

int ktable_destroy(KTable* t, KReleaseFn release) {
    // Returns 1 if queued, whatever pins or entries remain. With no release function at all it
    // returns 0 if destroyed at once, -1 if pinned and -2 if live entries remain.
    if (!release) release = t->release;
    if (release) {
        plat::MutexLock g(deferred_lock());
        deferred_list().push_back({t, release});
        return 1;
    }
    {
        plat::MutexLock g(t->lock);
        if (t->pins) return -1;
        if (t->live) return -2;
    }
    destroy_now(t, nullptr);
    return 0;
}

void ktable_run_deferred() {
    std::vector<Deferred> ready;
    {
        plat::MutexLock g(deferred_lock());
        auto& list = deferred_list();
        for (size_t i = 0; i < list.size();) {
            bool pinned;
            {
                plat::MutexLock tg(list[i].table->lock);
                pinned = list[i].table->pins != 0;
            }
            // A pinned table waits for a later run. Pins are not checked again before the delete,
            // so no new use may start on a queued table.
            if (pinned) {
                ++i;
                continue;
            }
            ready.push_back(list[i]);
            list.erase(list.begin() + static_cast<long>(i));
        }
    }
    // Runs without the list's lock, so a release function may itself queue another table.
    for (Deferred& d : ready) destroy_now(d.table, d.release);
}

int ktable_deferred_init() {
    plat::MutexLock g(deferred_lock());
    // Only reserves room; the list works without it.
    deferred_list().reserve(16);
    return 0;
}

KTableStats ktable_stats(KTable* t) {
    TableLock g(t);
    return {t->live, t->total, t->log.size(), t->buckets.size(), t->pins, t->pending.size()};
}

}  // namespace pm
