#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace qb::net::detail {

// Whole milliseconds of the steady clock since the instant.
inline int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A wait for a message: "5 s", "30 s", "0.4 s" (tenths, cut, only below 10 s).
inline std::string waitedText(int64_t ms) {
    const int64_t tenths = ms < 0 ? 0 : ms / 100;
    if (tenths >= 100 || tenths % 10 == 0) return std::to_string(tenths / 10) + " s";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace qb::net::detail
