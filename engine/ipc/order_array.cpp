/*
 * Keeps a growable array of pointers in the order given by the caller's comparison. A search gives
 * a result code and, for an absent key, the index where it belongs; adding passes that index to
 * the insertion, so no sort is needed. Only pointers are held, and freeing the array leaves the
 * elements to their owner.
 */
#include "engine/ipc/order_array.h"

#include <new>

namespace pm {

OrderArray* order_array_create(uint32_t capacity, uint32_t step, OrderCompare compare,
                               void (*release)(void*)) {
    auto* a = new (std::nothrow) OrderArray;
    if (!a) return nullptr;
    a->capacity = capacity;
    // With a step of 0 a full array would not grow, and the insertion would write past its end.
    a->step = step ? step : 1;
    a->items.assign(capacity, nullptr);
    a->compare = compare;
    a->release = release;
    return a;
}

void order_array_free(OrderArray* a) {
    delete a;
}

int order_array_search(const OrderArray* a, const void* key, uint32_t* index) {
    auto set = [&](uint32_t i) {
        if (index) *index = i;
    };
    if (a->count == 0) return set(0), kOrderEmpty;
    if (a->compare(a->items[0], key) > 0) return set(0), kOrderBeforeFirst;
    if (a->compare(a->items[a->count - 1], key) < 0) return set(a->count), kOrderAfterLast;
    uint32_t lo = 0, hi = a->count - 1;
    // The key stays between items[lo] and items[hi]. With 20 elements the window may go 0-19,
    // 9-19, 9-14; those last six are then scanned in order.
    while (hi - lo > 8) {
        uint32_t mid = (lo + hi) / 2;
        int c = a->compare(a->items[mid], key);
        if (c == 0) return set(mid), kOrderFound;
        if (c > 0)
            hi = mid;
        else
            lo = mid;
    }
    for (uint32_t i = lo; i <= hi; ++i) {
        int c = a->compare(a->items[i], key);
        if (c == 0) return set(i), kOrderFound;
        if (c > 0) return set(i), kOrderNotFound;
    }
    // items[hi] already compared at or after the key, so passing it means the comparison
    // contradicted itself. The index is left unset.
    return kOrderUnsorted;
}

int order_array_insert(OrderArray* a, void* element, uint32_t index) {
    if (index > a->count) return kOrderNotFound;
    if (a->count == a->capacity) {
        a->capacity += a->step;
        try {
            a->items.resize(a->capacity, nullptr);
        } catch (const std::bad_alloc&) {
            return kOrderNoMemory;
        }
    }
    for (uint32_t i = a->count; i > index; --i) a->items[i] = a->items[i - 1];
    a->items[index] = element;
    ++a->count;
    return 0;
}

// For an equal element already present, gives the existing slot and does not store the new
// pointer. The slot's address lasts only until the array next grows.
void** order_array_add(OrderArray* a, void* element) {
    if (!element) return nullptr;
    uint32_t index = 0;
    int r = order_array_search(a, element, &index);
    if (r == kOrderFound) return &a->items[index];
    if (r == kOrderUnsorted || order_array_insert(a, element, index) != 0) return nullptr;
    return &a->items[index];
}

void** order_array_find(OrderArray* a, const void* key) {
    uint32_t index = 0;
    return order_array_search(a, key, &index) == kOrderFound ? &a->items[index] : nullptr;
}

}  // namespace pm
