#include "core/byte_pace.h"

#include <algorithm>

namespace qb {

std::chrono::steady_clock::time_point paceDeadline(std::chrono::steady_clock::time_point start, std::uint64_t received,
                                                   const BytePace& pace) {
    // Far beyond any body limit, and small enough that the milliseconds cannot overflow.
    constexpr std::uint64_t kMostCounted = std::uint64_t{1} << 40;
    const std::uint64_t rate = std::max<std::uint64_t>(pace.bytesPerSecond, 1);
    const std::uint64_t ms = std::min(received, kMostCounted) * 1000 / rate;
    return start + pace.grace + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace qb
