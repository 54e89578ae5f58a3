#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace qb::app {

// Orders the writes of one file: one writer at a time, and a snapshot never overwrites one
// that was taken after it. The user-interface thread takes a ticket when it takes a snapshot;
// the writer (a save job or the user-interface thread) hands the ticket back with the write.
class SaveGate {
public:
    // The ticket of a snapshot taken now; later tickets are larger.
    std::uint64_t ticket() { return next_.fetch_add(1) + 1; }

    // Runs write under the gate unless a later snapshot has already been written; a write
    // that returns true counts as written. False when skipped or when write returned false.
    // An exception from write passes through and counts as not written.
    bool writeIfNewest(std::uint64_t ticket, const std::function<bool()>& write);

private:
    std::atomic<std::uint64_t> next_{0};
    std::mutex mutex_;
    std::uint64_t written_ = 0;
};

// The outcome of the newest save of one file that reached the disk or failed: an empty
// problem when it was written. An older save that reports late changes nothing.
struct SaveOutcome {
    std::uint64_t ticket = 0;
    std::string problem;
    void note(std::uint64_t saveTicket, std::string saveProblem) {
        if (saveTicket < ticket) return;
        ticket = saveTicket;
        problem = std::move(saveProblem);
    }
};

}  // namespace qb::app
