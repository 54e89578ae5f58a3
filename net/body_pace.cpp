#include "net/body_pace.h"

#include <algorithm>

namespace qb::net::detail {

std::chrono::steady_clock::time_point bodyDeadline(std::chrono::steady_clock::time_point start, uint64_t received,
                                                   const BodyPace& pace) {
    // Far beyond any body limit, and small enough that the milliseconds cannot overflow.
    constexpr uint64_t kMostCounted = uint64_t{1} << 40;
    const uint64_t rate = std::max<uint64_t>(pace.bytesPerSecond, 1);
    const uint64_t ms = std::min(received, kMostCounted) * 1000 / rate;
    return start + pace.grace + std::chrono::milliseconds(static_cast<int64_t>(ms));
}

}  // namespace qb::net::detail
