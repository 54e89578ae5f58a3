/*
 * Lets concurrent requests reserve body bytes under one limit; a BodyShare records only what
 * take() granted, so its destructor returns exactly that.
 */
#include "net/helper_body_budget.h"

namespace qb::net::detail {

bool BodyBudget::take(uint64_t bytes) {
    const uint64_t limit = limit_.load();
    uint64_t held = held_.load();
    do {
        // Subtracting from the limit avoids an overflow of held + bytes.
        if (bytes > limit || held > limit - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void BodyBudget::giveBack(uint64_t bytes) { held_.fetch_sub(bytes); }

bool BodyShare::grow(uint64_t bytes) {
    if (!budget_.take(bytes)) return false;
    held_ += bytes;
    return true;
}

}  // namespace qb::net::detail
