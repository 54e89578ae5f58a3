#pragma once
// The limits the program keeps, as words for the sentences that name them.
#include <chrono>
#include <cstdint>
#include <string>

namespace qb {

// "1 second", "30 seconds": whole seconds, rounded up ("0 seconds" for none).
std::string secondsText(std::chrono::milliseconds time);

// "256 MiB" for whole mebibytes, else "1000 bytes".
std::string sizeText(std::uint64_t bytes);

}  // namespace qb
