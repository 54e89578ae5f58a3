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

DecodeBudget::Admission DecodeBudget::admit(std::int64_t pixels) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (spent_ >= timeLimit_) return Admission::outOfTime;
    if (pixels > pixelLimit_ - pixels_) return Admission::outOfPixels;
    pixels_ += pixels;
    return Admission::admitted;
}

void DecodeBudget::spend(std::chrono::steady_clock::duration time) {
    const std::lock_guard<std::mutex> hold(lock_);
    spent_ += time;
}

}  // namespace qb::output::detail
