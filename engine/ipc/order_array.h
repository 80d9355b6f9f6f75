// A sorted array of element pointers with binary search, ordered by a
// caller's comparison. Not synchronised: its owner guards it.
#pragma once

#include <cstdint>
#include <vector>

namespace pm {

// Negative when the element sorts before the key, 0 when equal, positive
// after. Element and key have the same shape.
using OrderCompare = int (*)(const void* element, const void* key);

inline constexpr int kOrderFound = 0;
inline constexpr int kOrderEmpty = -51;
inline constexpr int kOrderBeforeFirst = -59;
inline constexpr int kOrderAfterLast = -65;
inline constexpr int kOrderNotFound = -92;
inline constexpr int kOrderUnsorted = -95;
inline constexpr int kOrderNoMemory = -112;

struct OrderArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t step = 0;
    std::vector<void*> items;  // items.size() == capacity
    OrderCompare compare = nullptr;
    void (*release)(void*) = nullptr;  // for the owner; the array never calls it
};

OrderArray* order_array_create(uint32_t capacity, uint32_t step, OrderCompare compare,
                               void (*release)(void*));
void order_array_free(OrderArray* a);
int order_array_search(const OrderArray* a, const void* key, uint32_t* index);
int order_array_insert(OrderArray* a, void* element, uint32_t index);
void** order_array_add(OrderArray* a, void* element);
void** order_array_find(OrderArray* a, const void* key);

}  // namespace pm
