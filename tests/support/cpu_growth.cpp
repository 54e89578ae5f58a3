#include "support/cpu_growth.h"

#include <algorithm>
#include <chrono>

#include "output/decode_budget.h"

namespace qbtest {

namespace {

std::chrono::nanoseconds cpuTimeOf(const std::function<void(std::size_t)>& work, std::size_t size) {
    const auto start = qb::output::detail::threadCpuTime();
    work(size);
    return std::max(qb::output::detail::threadCpuTime() - start, std::chrono::nanoseconds(1));
}

}  // namespace

double cpuTimeGrowth(const std::function<void(std::size_t)>& work, std::size_t small, std::size_t large, int runs) {
    // Both sizes are measured from the same state: a first, untimed run of the large size leaves
    // the heap as large as either needs, so neither pays alone for mapping fresh memory; then the
    // runs take turns.
    work(large);
    auto smallTime = std::chrono::nanoseconds::max();
    auto largeTime = std::chrono::nanoseconds::max();
    for (int i = 0; i < std::max(runs, 1); ++i) {
        smallTime = std::min(smallTime, cpuTimeOf(work, small));
        largeTime = std::min(largeTime, cpuTimeOf(work, large));
    }
    return static_cast<double>(largeTime.count()) / static_cast<double>(smallTime.count());
}

}  // namespace qbtest
