#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qb {

// A pace that bytes must keep over recent time: on average at least bytesPerSecond over the last
// window, whatever came before it.
struct RecentPace {
    std::chrono::milliseconds window{0};
    std::uint64_t bytesPerSecond = 1;
};

// Bytes counted by when they came, in slots of a twentieth of the pace's window, to tell whether
// the last whole window kept the pace. Times are spans from a common origin.
class RecentBytes {
public:
    explicit RecentBytes(const RecentPace& pace);

    // Bytes that came at `at`; ones older than the last window no longer count.
    void add(std::chrono::nanoseconds at, std::uint64_t bytes);
    // True once a whole window has passed by `at` and the window of whole slots just before at's
    // slot holds fewer bytes than the pace asks of one of `shares` that share it evenly.
    bool behind(std::chrono::nanoseconds at, std::uint64_t shares = 1) const;

private:
    static constexpr std::size_t kSlots = 20;
    std::int64_t slotOf(std::chrono::nanoseconds at) const;

    std::chrono::nanoseconds slot_;
    std::uint64_t due_;  // bytes a whole window must hold
    std::array<std::uint64_t, kSlots + 1> bytes_{};
    std::array<std::int64_t, kSlots + 1> index_{};  // the slot each entry holds
};

}  // namespace qb
