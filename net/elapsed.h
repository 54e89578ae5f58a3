#pragma once
#include <chrono>
#include <cstdint>

namespace qb::net::detail {

// Whole milliseconds of the steady clock since the instant.
inline int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace qb::net::detail
