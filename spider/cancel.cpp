/*
 * Lets a job stop early by polling an atomic flag, with waits cut into short sleeps so that a set
 * flag is noticed soon.
 */
#include "spider/cancel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qb::spider {

bool isCancelled(const CancelFlag* cancel) { return cancel && cancel->load(); }

void throwIfCancelled(const CancelFlag* cancel) {
    if (isCancelled(cancel)) throw CancelledError();
}

void sleepCancellable(int ms, const CancelFlag* cancel) {
    throwIfCancelled(cancel);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (std::chrono::steady_clock::now() < deadline) {
        throwIfCancelled(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Catches a flag set during the last slice.
    throwIfCancelled(cancel);
}

}  // namespace qb::spider
