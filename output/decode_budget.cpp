/*
 * Limits how many bytes decoding may claim at once and keeps count of the processor time a book
 * has spent. Byte claims block until they fit, while time is just added up for callers to compare.
 * DecodeShare ties a claim to an object.
 */
#include "output/decode_budget.h"

#include <time.h>

#include <condition_variable>

#include "core/work_cancel.h"

namespace qb::output::detail {

struct DecodeBudget::Memory {
    explicit Memory(std::uint64_t bytes) : limit(bytes) {}

    void take(std::uint64_t bytes) {
        std::unique_lock<std::mutex> hold(lock);
        // A claim above the whole limit is let in once nothing else is held: with a limit of 100,
        // a claim of 150 waits for used to reach 0 instead of forever.
        const auto fits = [&] { return used == 0 || used + bytes <= limit; };
        while (!freed.wait_for(hold, kStopPoll, fits)) {
            hold.unlock();
            checkWorkCancel();
            hold.lock();
        }
        used += bytes;
    }

    void give(std::uint64_t bytes) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            used -= bytes;
        }
        freed.notify_all();
    }

    std::mutex lock;
    std::condition_variable freed;
    const std::uint64_t limit;
    std::uint64_t used = 0;
};

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::nanoseconds(0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

DecodeBudget::DecodeBudget(const DecodeLimits& limits)
    : limits_(limits), memory_(std::make_shared<Memory>(limits.bytesAtOnce)) {}

void DecodeBudget::acquire(std::uint64_t bytes) { memory_->take(bytes); }

void DecodeBudget::release(std::uint64_t bytes) { memory_->give(bytes); }

bool DecodeBudget::timeLeft() {
    const std::lock_guard<std::mutex> hold(lock_);
    return spent_ < limits_.bookTime;
}

std::chrono::nanoseconds DecodeBudget::timeRemaining() {
    const std::lock_guard<std::mutex> hold(lock_);
    // Falls below zero when spend has passed the limit.
    return limits_.bookTime - spent_;
}

void DecodeBudget::spend(std::chrono::nanoseconds time) {
    const std::lock_guard<std::mutex> hold(lock_);
    spent_ += time;
}

DecodeShare::DecodeShare(DecodeBudget* budget, std::uint64_t bytes) : bytes_(bytes) {
    if (budget == nullptr) return;
    budget->memory_->take(bytes);
    // Set after take has returned, so a claim that failed is not given back; the shared pointer
    // lets the share outlast the budget.
    memory_ = budget->memory_;
}

void DecodeShare::release() {
    if (!memory_) return;
    memory_->give(bytes_);
    // The reset makes a second call do nothing.
    memory_.reset();
}

}  // namespace qb::output::detail
