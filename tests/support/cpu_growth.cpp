#include "support/cpu_growth.h"

#include <algorithm>
#include <chrono>

#include "output/decode_budget.h"

namespace qbtest {

namespace {

std::chrono::nanoseconds leastCpuTime(const std::function<void(std::size_t)>& work, std::size_t size, int runs) {
    auto least = std::chrono::nanoseconds::max();
    for (int i = 0; i < std::max(runs, 1); ++i) {
        const auto start = qb::output::detail::threadCpuTime();
        work(size);
        least = std::min(least, qb::output::detail::threadCpuTime() - start);
    }
    return std::max(least, std::chrono::nanoseconds(1));
}

}  // namespace

double cpuTimeGrowth(const std::function<void(std::size_t)>& work, std::size_t small, std::size_t large, int runs) {
    const auto smallTime = leastCpuTime(work, small, runs);
    const auto largeTime = leastCpuTime(work, large, runs);
    return static_cast<double>(largeTime.count()) / static_cast<double>(smallTime.count());
}

}  // namespace qbtest
