#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qbtest {

// One process of a tree as /proc shows it.
struct TreeProcess {
    int pid = 0;
    bool ended = false;      // a zombie, waiting to be reaped
    long residentKib = 0;
    double cpuSeconds = 0;   // its own user and system time
    int parent = 0;
};

// The processes below root (its children, theirs, and so on), found from every process's parent
// in /proc.
std::vector<TreeProcess> processesBelow(int root);

// The process's own user and system time; -1 once it is gone.
double cpuSecondsOf(int pid);

// True once the process has ended: gone, or a zombie not yet reaped.
bool processEnded(int pid);

// Makes this process the reaper of its orphaned descendants, so that a process whose parent
// ended stays in its tree; false when the system refuses.
bool becomeChildSubreaper();

// Samples the processes below this one every few milliseconds: the peak of their summed
// resident memory (a child forked and not yet started on its own, still running this program or
// its parent's with the same arguments, shares that memory and is not counted) and of their
// summed processor time. Past killAboveKib of memory (when above
// 0), every one is killed, so that a runaway run cannot take the machine.
class TreeWatch {
public:
    explicit TreeWatch(long killAboveKib = 0, std::chrono::milliseconds every = std::chrono::milliseconds(10));
    ~TreeWatch();
    TreeWatch(const TreeWatch&) = delete;
    TreeWatch& operator=(const TreeWatch&) = delete;

    long peakKib() const { return peakKib_; }
    bool killedForMemory() const { return killed_; }
    // The summed processor time of the live processes at the last sample.
    double cpuSeconds() const { return cpuSeconds_; }
    void stop();

private:
    void run(long killAboveKib, std::chrono::milliseconds every);

    std::atomic<long> peakKib_{0};
    std::atomic<double> cpuSeconds_{0};
    std::atomic<bool> killed_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// What was left below this process after a run: processes still alive when it was looked at
// (each killed then), and the processor time of all of them, reaped here.
struct Leftovers {
    int alive = 0;
    double cpuSeconds = 0;
};
// Waits up to grace for the processes below this one to end, then kills those alive and reaps
// every child (all that is below is a child here, being the reaper).
Leftovers endLeftovers(std::chrono::milliseconds grace);

}  // namespace qbtest
