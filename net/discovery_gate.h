#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "net/discovery.h"

namespace qb::net {

// Lets one discovery run at a time: a caller that comes while one runs waits for it and
// shares its result instead of starting another sweep, and so does a caller that asked
// before the last one ended (it waited for a worker meanwhile).
class DiscoveryGate {
public:
    using Clock = std::chrono::steady_clock;

    // Runs discover, waits for the one already running, or takes the result of the last one
    // when it ended after `asked`; an empty list when the cancel flag turns true while
    // waiting.
    std::vector<FoundReader> run(Clock::time_point asked, const std::function<std::vector<FoundReader>()>& discover,
                                 const CancelFlag* cancel);

private:
    void finish(const std::vector<FoundReader>& found);

    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    unsigned long long finished_ = 0;  // discoveries ended so far
    Clock::time_point lastEnded_;
    std::vector<FoundReader> last_;
};

}  // namespace qb::net
