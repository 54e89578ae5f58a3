#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "net/discovery.h"

namespace qb::net {

// Lets one discovery run at a time: a caller that comes while one runs waits for it and
// shares its result instead of starting another sweep.
class DiscoveryGate {
public:
    // Runs discover, or waits for the one already running; an empty list when the cancel
    // flag turns true while waiting.
    std::vector<FoundReader> run(const std::function<std::vector<FoundReader>()>& discover, const CancelFlag* cancel);

private:
    void finish(const std::vector<FoundReader>& found);

    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    unsigned long long finished_ = 0;  // discoveries ended so far
    std::vector<FoundReader> last_;
};

}  // namespace qb::net
