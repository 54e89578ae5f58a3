/*
 * Words a duration or a byte count for use inside a sentence.
 */
#include "core/limit_text.h"

namespace qb {

std::string secondsText(std::chrono::milliseconds time) {
    const auto ms = time.count();
    // Adding 999 rounds up: 1001 ms gives 2000 / 1000 = 2.
    const auto seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1u << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace qb
