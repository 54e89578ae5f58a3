#pragma once
#include <chrono>
#include <cstdint>

namespace qb {

// A pace that bytes must keep: after a grace time, on average at least bytesPerSecond. Bytes
// that begin to come at some moment are thus due, n of them, by grace + n / bytesPerSecond later.
struct BytePace {
    std::chrono::milliseconds grace{0};
    std::uint64_t bytesPerSecond = 1;
};

// The moment by which more than `received` bytes begun at `start` must have come.
std::chrono::steady_clock::time_point paceDeadline(std::chrono::steady_clock::time_point start, std::uint64_t received,
                                                   const BytePace& pace);

}  // namespace qb
