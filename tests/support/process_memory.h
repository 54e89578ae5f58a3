#pragma once
#include <string>

namespace qbtest {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKib(const std::string& key);

// Starts the peak-memory mark (VmHWM) afresh from the present size; false when the system
// does not allow it.
bool resetPeak();

}  // namespace qbtest
