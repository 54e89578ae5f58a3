#pragma once
#include <atomic>
#include <cstdint>

namespace qb::net::detail {

// What the request bodies that all helper requests hold may come to together.
class BodyBudget {
public:
    explicit BodyBudget(uint64_t limit) : limit_(limit) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // Takes bytes from what is left; false, taking nothing, when not that much is left.
    bool take(uint64_t bytes);
    void giveBack(uint64_t bytes);
    void setLimit(uint64_t limit) { limit_.store(limit); }

private:
    std::atomic<uint64_t> limit_;
    std::atomic<uint64_t> held_{0};
};

// One request's share of the budget, given back when it ends.
class BodyShare {
public:
    explicit BodyShare(BodyBudget& budget) : budget_(budget) {}
    ~BodyShare() { budget_.giveBack(held_); }
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;

    // False, holding nothing more, when the budget has not that much left.
    bool grow(uint64_t bytes);

private:
    BodyBudget& budget_;
    uint64_t held_ = 0;
};

}  // namespace qb::net::detail
