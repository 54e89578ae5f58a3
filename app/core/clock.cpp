/*
 * Gives elapsed seconds from the steady clock and the local time as text, with "00:00:00" when the
 * conversion fails.
 */
#include "app/core/clock.h"

#include <chrono>
#include <ctime>

namespace qb::app {

double monotonicSeconds() {
    // Set once, thread-safely, and before the second reading below, so the difference is not
    // negative.
    static const auto base = std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - base);
    return static_cast<double>(ns.count()) / 1e9;
}

std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "00:00:00";
    char buf[16];
    if (std::strftime(buf, sizeof buf, "%H:%M:%S", &local) == 0) return "00:00:00";
    return buf;
}

}  // namespace qb::app
