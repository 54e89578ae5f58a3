/*
 * Reads and resets the memory figures that the kernel keeps for the calling process.
 */
#include "support/process_memory.h"

#include <fstream>

namespace qbtest {

long statusKib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Flushing forces the write now, so that a refusal shows in the stream's state.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace qbtest
