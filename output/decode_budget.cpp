#include "output/decode_budget.h"

namespace qb::output::detail {

void DecodeBudget::acquire(std::uint64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return used_ == 0 || used_ + bytes <= limit_; });
    used_ += bytes;
}

void DecodeBudget::release(std::uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

}  // namespace qb::output::detail
