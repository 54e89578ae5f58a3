/*
 * Looks up processes by reading their text files under /proc. A stat line is cut after its last
 * ')', because the command name before it may itself hold blanks and brackets, and its fields are
 * counted from the state on. A stat file that cannot be read is taken to mean that the process is
 * gone.
 */
#include "support/process_children.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qbtest {

std::vector<int> childrenWith(int parent, const std::string& argument) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Process directories have names of digits alone; the other entries of /proc are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read, and is then left out.
        if (!std::getline(stat, line)) continue;
        // After the command's name in brackets: state, then the parent's id.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || state == 'Z' || state == 'X') continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // cmdline separates arguments with NUL bytes, so a search text that joins two arguments
        // with a blank does not match.
        if (args.find(argument) != std::string::npos) found.push_back(std::atoi(name.c_str()));
    }
    return found;
}

bool processEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    // A blank stands between ')' and the state letter, as in "42 (sh) S 1".
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

double processorSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields from the state on: utime and stime are the 12th and 13th.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12) ticks += std::atof(field.c_str());
    // At 100 ticks a second, 250 user and 50 system ticks make 3 seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace qbtest
