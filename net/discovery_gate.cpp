/*
 * Serialises discoveries under one mutex, which is released while discover runs so that later
 * callers can get in and wait for the result.
 */
#include "net/discovery_gate.h"

#include <chrono>

#include "net/transfer.h"

namespace qb::net {

std::vector<FoundReader> DiscoveryGate::run(Clock::time_point asked,
                                            const std::function<std::vector<FoundReader>()>& discover,
                                            const CancelFlag* cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ && finished_ > 0 && asked <= lastEnded_) return last_;
    if (running_) {
        // Waiting for the counter to change, not for running_ to clear, means a waiter cannot miss
        // the end when another run starts at once.
        const auto seen = finished_;
        while (finished_ == seen) {
            if (detail::isCancelled(cancel)) return {};
            done_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return last_;
    }
    running_ = true;
    lock.unlock();

    std::vector<FoundReader> found;
    try {
        found = discover();
    } catch (...) {
        // Without this running_ would stay true and waiters would never be released; they get an
        // empty list instead.
        finish({});
        throw;
    }
    finish(found);
    return found;
}

void DiscoveryGate::finish(const std::vector<FoundReader>& found) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    ++finished_;
    lastEnded_ = Clock::now();
    last_ = found;
    done_.notify_all();
}

}  // namespace qb::net
