/*
 * Words a quantity's inclusive range straight from the shared limits table.
 */
#include "core/Requests.h"

std::string RangeText(TQuantity quantity) {
    const TQuantityLimit& limit = LimitOf(quantity);
    return std::to_string(limit.Min) + " to " + std::to_string(limit.Max);
}
