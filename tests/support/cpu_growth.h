#pragma once
#include <cstddef>
#include <functional>

namespace qbtest {

// How many times the processor time this thread spends on work(large) is that on work(small),
// each the least of `runs` runs (a busy machine only adds to a run), taken in turns after one
// untimed run of the large size, so that both find the heap in the same state. Work that is
// linear in its size grows about as large / small; work that goes over its input again for each
// item grows as the square of that.
double cpuTimeGrowth(const std::function<void(std::size_t)>& work, std::size_t small, std::size_t large, int runs = 3);

}  // namespace qbtest
