#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qb::output::detail {

// Decoded pictures held at once over all threads of a book (see kDecodeBytesPerPixel).
inline constexpr std::uint64_t kDecodeBytesAtOnce = 512ull << 20;
// Pixels the pictures of one book may decode in all: the work of a few dozen photographs, or
// of five pictures at the 60-megapixel cap of one.
inline constexpr std::int64_t kBookDecodePixels = 300000000;
// Time the pictures of one book may spend decoding and re-encoding, summed over its threads.
inline constexpr std::chrono::seconds kBookDecodeTime{30};

// What decoding the pictures of one book may take: memory held at once by pictures decoded on
// several threads (a picture waits until its share fits; one larger than the whole goes
// alone), and pixels and time in all.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t bytes, std::int64_t pixels = kBookDecodePixels,
                          std::chrono::milliseconds time = kBookDecodeTime)
        : limit_(bytes), pixelLimit_(pixels), timeLimit_(time) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    void acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

    enum class Admission { admitted, outOfPixels, outOfTime };
    // Takes the pixels of one more picture from the book's total, unless the total or the
    // time is spent.
    Admission admit(std::int64_t pixels);
    // Adds the time one picture took.
    void spend(std::chrono::steady_clock::duration time);

    std::int64_t pixelLimit() const { return pixelLimit_; }
    std::chrono::milliseconds timeLimit() const { return timeLimit_; }

private:
    std::mutex lock_;
    std::condition_variable freed_;
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    const std::int64_t pixelLimit_;
    const std::chrono::milliseconds timeLimit_;
    std::int64_t pixels_ = 0;
    std::chrono::steady_clock::duration spent_{0};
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

// Adds the time from its start to its end to a budget (none when the budget is null).
class DecodeTimer {
public:
    explicit DecodeTimer(DecodeBudget* budget) : budget_(budget), start_(std::chrono::steady_clock::now()) {}
    ~DecodeTimer() {
        if (budget_ != nullptr) budget_->spend(std::chrono::steady_clock::now() - start_);
    }
    DecodeTimer(const DecodeTimer&) = delete;
    DecodeTimer& operator=(const DecodeTimer&) = delete;

private:
    DecodeBudget* budget_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qb::output::detail
