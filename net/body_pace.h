#pragma once
#include <chrono>
#include <cstdint>

namespace qb::net::detail {

// How fast a request body must come, counted from the end of its head: after a grace time,
// on average at least bytesPerSecond. A body of n bytes is whole by grace + n / bytesPerSecond
// at the latest; one that falls behind is ended (408).
struct BodyPace {
    std::chrono::milliseconds grace{30000};
    uint64_t bytesPerSecond = 64 * 1024;
};

// The moment by which more than `received` bytes of a body begun at `start` must have come.
std::chrono::steady_clock::time_point bodyDeadline(std::chrono::steady_clock::time_point start, uint64_t received,
                                                   const BodyPace& pace);

}  // namespace qb::net::detail
