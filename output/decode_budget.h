#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qb::output::detail {

// Memory that pictures being decoded on several threads may hold together. A picture waits
// until its share fits; one that is larger than the whole budget goes alone.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t bytes) : limit_(bytes) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    void acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

private:
    std::mutex lock_;
    std::condition_variable freed_;
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

// Holds a share of a budget (none when the budget is null) until it dies.
class DecodeShare {
public:
    DecodeShare(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
        if (budget_ != nullptr) budget_->acquire(bytes_);
    }
    ~DecodeShare() {
        if (budget_ != nullptr) budget_->release(bytes_);
    }
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;

private:
    DecodeBudget* budget_;
    std::uint64_t bytes_;
};

}  // namespace qb::output::detail
