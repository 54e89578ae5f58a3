#pragma once
#include <atomic>
#include <stdexcept>

namespace qb::spider {

// A job's cancel flag: set by another thread, only read by the spider. A null pointer
// means the run is never cancelled.
using CancelFlag = std::atomic<bool>;

// The one exception of a cancelled spider operation: "Cancelled.". Catch it before
// std::runtime_error, since it is one.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("Cancelled.") {}
};

// True when the flag is set.
bool isCancelled(const CancelFlag* cancel);

// Throws CancelledError when the flag is set.
void throwIfCancelled(const CancelFlag* cancel);

// Sleeps about ms milliseconds (none when ms <= 0) in slices of 10 ms, checking the flag
// before each; throws CancelledError as soon as it is set.
void sleepCancellable(int ms, const CancelFlag* cancel);

}  // namespace qb::spider
