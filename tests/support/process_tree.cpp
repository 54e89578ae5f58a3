/*
 * Finds, measures and kills the processes below this one by what /proc says. processesBelow reads
 * /proc once and builds the tree from the parent ids; TreeWatch repeats that on its own thread to
 * keep memory and processor figures, and endLeftovers uses it after a run to kill and reap what
 * remains. becomeChildSubreaper has to come before the run: without it an orphan goes to another
 * reaper, drops out of the tree and cannot be waited for here.
 */
#include "support/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace qbtest {

namespace {

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// One parsed stat line, with ticks and pages already turned into seconds and KiB.
struct Stat {
    int pid = 0;
    int parent = 0;
    char state = '?';
    double cpuSeconds = 0;
    long residentKib = 0;
};

// One process's stat line; false when it ended meanwhile.
bool readStat(int pid, Stat& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char line[1024];
    // One byte is kept back for the terminator that strrchr and sscanf need.
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The name may hold blanks and parentheses: the fields start after its last ')'.
    const char* p = std::strrchr(line, ')');
    if (p == nullptr) return false;
    char state = '?';
    int parent = 0;
    unsigned long utime = 0, stime = 0;
    long rss = 0;
    // p + 2 steps over ')' and a blank to the state letter. Starred fields are read but not
    // stored, so a complete line yields exactly five values.
    if (std::sscanf(p + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d %*u %*u %ld",
                    &state, &parent, &utime, &stime, &rss) != 5)
        return false;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    static const long pageKib = ::sysconf(_SC_PAGESIZE) / 1024;
    // With 100 ticks a second and 4 KiB pages, 150 + 50 ticks become 2 seconds and 1000 pages
    // become 4000 KiB.
    out = {pid, parent, state, static_cast<double>(utime + stime) / static_cast<double>(ticks), rss * pageKib};
    return true;
}

// The program the process runs, "" when it cannot be read.
std::string programOf(const std::string& pid) {
    char path[4096];
    // readlink writes no terminator, so its result gives the length of the string.
    const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), path, sizeof path);
    return n <= 0 ? std::string() : std::string(path, static_cast<std::size_t>(n));
}

// The process's arguments as /proc shows them, "" when they cannot be read.
std::string argumentsOf(int pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r");
    if (f == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// A child forked from its parent that has not yet started a program of its own.
bool forkedOnly(const TreeProcess& p) {
    // Between fork and exec a child shows its parent's program and arguments. An unreadable
    // program gives false, so such a process has its memory counted.
    const std::string program = programOf(std::to_string(p.pid));
    return !program.empty() && program == programOf(std::to_string(p.parent)) &&
           argumentsOf(p.pid) == argumentsOf(p.parent);
}

}  // namespace

double cpuSecondsOf(int pid) {
    Stat stat;
    return readStat(pid, stat) ? stat.cpuSeconds : -1;
}

bool processEnded(int pid) {
    Stat stat;
    return !readStat(pid, stat) || stat.state == 'Z' || stat.state == 'X';
}

std::vector<TreeProcess> processesBelow(int root) {
    std::multimap<int, Stat> byParent;
    std::unique_ptr<DIR, DirClose> dir(::opendir("/proc"));
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        Stat stat;
        // A name such as "self" leaves end on a letter and is skipped, as is a process that ended
        // since it was listed.
        if (*end != '\0' || pid <= 0 || !readStat(static_cast<int>(pid), stat)) continue;
        byParent.emplace(stat.parent, stat);
    }
    std::vector<TreeProcess> below;
    std::vector<int> parents{root};
    // Walks down from root through the parents still to be looked at. root itself is not in the
    // result, and a process is listed before its own children.
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        const auto [from, to] = byParent.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            const Stat& s = it->second;
            below.push_back({s.pid, s.state == 'Z' || s.state == 'X', s.residentKib, s.cpuSeconds, s.parent});
            parents.push_back(s.pid);
        }
    }
    return below;
}

bool becomeChildSubreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

// thread_ is declared last, so the atomics that run uses exist before the thread starts.
TreeWatch::TreeWatch(long killAboveKib, std::chrono::milliseconds every)
    : thread_([this, killAboveKib, every] { run(killAboveKib, every); }) {}

TreeWatch::~TreeWatch() { stop(); }

// A second call finds the thread joined already, so the destructor may follow an explicit stop.
// The join waits for the sample under way and its sleep.
void TreeWatch::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void TreeWatch::run(long killAboveKib, std::chrono::milliseconds every) {
    const int self = static_cast<int>(::getpid());
    const std::string own = programOf("self");
    while (!stopping_) {
        long resident = 0;
        double cpu = 0;
        const std::vector<TreeProcess> below = processesBelow(self);
        for (const TreeProcess& p : below) {
            // A child forked from this process that has not yet started its program shares this one's
            // memory: its resident size is not its own.
            if ((own.empty() || programOf(std::to_string(p.pid)) != own) && !forkedOnly(p)) resident += p.residentKib;
            cpu += p.cpuSeconds;
        }
        // Only this thread writes the peak, so a plain compare and store is enough.
        if (resident > peakKib_) peakKib_ = resident;
        cpuSeconds_ = cpu;
        // Everything in the snapshot is killed and the sampling goes on, so a process started
        // meanwhile is met again in a later round if memory is still over the limit.
        if (killAboveKib > 0 && resident > killAboveKib) {
            killed_ = true;
            for (const TreeProcess& p : below) ::kill(p.pid, SIGKILL);
        }
        std::this_thread::sleep_for(every);
    }
}

Leftovers endLeftovers(std::chrono::milliseconds grace) {
    const int self = static_cast<int>(::getpid());
    auto alive = [self] {
        std::vector<int> pids;
        for (const TreeProcess& p : processesBelow(self))
            if (!p.ended) pids.push_back(p.pid);
        return pids;
    };
    Leftovers left;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::vector<int> pids = alive();
    while (!pids.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pids = alive();
    }
    // Counted before anything is killed: these outlived the grace.
    left.alive = static_cast<int>(pids.size());
    // Killed and reaped until nothing is below: a child's children come to this reaper when it ends.
    for (int round = 0; round < 100; ++round) {
        const std::vector<TreeProcess> below = processesBelow(self);
        // Zombies are still listed, so the tree is empty only once all are reaped; the round limit
        // ends the loop if one never can be.
        if (below.empty()) break;
        for (const TreeProcess& p : below)
            if (!p.ended) ::kill(p.pid, SIGKILL);
        // Parents come before their children here, so a grandchild may have passed to this process
        // by its turn; if not, wait4 fails and a later round takes it. The usage wait4 gives
        // includes that of children the process had itself waited for.
        for (const TreeProcess& p : below) {
            int status = 0;
            rusage usage{};
            if (::wait4(p.pid, &status, __WALL, &usage) == p.pid)
                left.cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    return left;
}

}  // namespace qbtest
