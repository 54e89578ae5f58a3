/*
 * Keeps byte counts in a ring of 21 time slots: 20 whole ones to judge and the one still filling.
 * Adding files bytes under the slot of their time, and the check sums the slots before the current
 * one. Each entry records which slot it holds, so old counts are replaced or skipped without a
 * clearing pass.
 */
#include "core/recent_bytes.h"

#include <algorithm>
#include <limits>

namespace qb {

namespace {

// Far beyond any window or rate in use, small enough that their product cannot overflow.
constexpr std::int64_t kMostWindowMs = std::int64_t{1} << 31;
constexpr std::uint64_t kMostRate = std::uint64_t{1} << 31;

}  // namespace

RecentBytes::RecentBytes(const RecentPace& pace) {
    const std::int64_t ms = std::clamp<std::int64_t>(pace.window.count(), 0, kMostWindowMs);
    // At least 1 ns, since slotOf divides by it.
    slot_ = std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(ms) / kSlots, std::chrono::nanoseconds(1));
    const auto windowNs = static_cast<std::uint64_t>((slot_ * kSlots).count());
    // A 30000 ms window at 100 bytes per second must hold 100 * 30000 / 1000 = 3000.
    due_ = std::min(pace.bytesPerSecond, kMostRate) * (windowNs / 1000000) / 1000;
    index_.fill(-1);
}

std::int64_t RecentBytes::slotOf(std::chrono::nanoseconds at) const {
    return std::max<std::int64_t>(at.count(), 0) / slot_.count();
}

void RecentBytes::add(std::chrono::nanoseconds at, std::uint64_t bytes) {
    const std::int64_t slot = slotOf(at);
    const std::size_t entry = static_cast<std::size_t>(slot) % bytes_.size();
    // The entry already serves a slot at least 21 later, so these bytes are too old to count.
    if (index_[entry] > slot) return;
    if (index_[entry] != slot) {
        index_[entry] = slot;
        bytes_[entry] = 0;
    }
    // Stops at the maximum instead of wrapping round to a small count.
    bytes_[entry] += std::min(bytes, std::numeric_limits<std::uint64_t>::max() - bytes_[entry]);
}

bool RecentBytes::behind(std::chrono::nanoseconds at, std::uint64_t shares) const {
    const std::int64_t now = slotOf(at);
    if (now < static_cast<std::int64_t>(kSlots)) return false;
    const std::uint64_t due = due_ / std::max<std::uint64_t>(shares, 1);
    std::uint64_t sum = 0;
    for (std::int64_t slot = now - static_cast<std::int64_t>(kSlots); slot < now; ++slot) {
        const std::size_t entry = static_cast<std::size_t>(slot) % bytes_.size();
        if (index_[entry] == slot) sum += bytes_[entry];
        if (sum >= due) return false;
    }
    return true;
}

}  // namespace qb
