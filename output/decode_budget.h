#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "output/picture_workers.h"

namespace qb::output::detail {

// Memory that decoding the pictures of one book holds at once over all its workers (each
// picture's share: its file and what its decoder measurably holds); a picture that would need
// more alone is not decoded.
inline constexpr std::uint64_t kDecodeBytesAtOnce = 512ull << 20;
// Processor time one picture may take to decode and re-encode: a camera's original of 100
// megapixels takes a few seconds on a slow machine; a hostile file that makes its decoder loop is
// ended here.
inline constexpr std::chrono::seconds kPictureDecodeTime{10};
// How long a worker may go without using processor time before it answers, in times one
// picture's processor time: a worker that stops without working (waiting on nothing that comes)
// is ended here, while one that a busy machine only slows keeps its time.
inline constexpr int kPictureIdleTimes = 3;
// Processor time the pictures of one article may take to decode and re-encode.
inline constexpr std::chrono::seconds kArticleDecodeTime{30};
// Processor time the pictures of one book may take in all: 2,000 ordinary photographs (the most
// pictures a book takes) at a tenth of a second each, twice over for a slower machine.
inline constexpr std::chrono::seconds kBookDecodeTime{400};

struct DecodeLimits {
    std::uint64_t bytesAtOnce = kDecodeBytesAtOnce;
    std::chrono::milliseconds pictureTime = kPictureDecodeTime;
    std::chrono::milliseconds pictureIdleTime = kPictureDecodeTime * kPictureIdleTimes;
    std::chrono::milliseconds articleTime = kArticleDecodeTime;
    std::chrono::milliseconds bookTime = kBookDecodeTime;
};

// The processor time the calling thread has used so far (not the time it waited or slept).
std::chrono::nanoseconds threadCpuTime();

// What decoding the pictures of one book may take: memory held at once by pictures decoded on
// several threads (a picture waits until its share fits), and processor time in all; and the
// picture workers that decode them, kept for the book's next pictures and ended with it.
class DecodeBudget {
public:
    explicit DecodeBudget(const DecodeLimits& limits = {});
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    const DecodeLimits& limits() const { return limits_; }

    // Waits until the bytes fit beside the shares held (one larger than the whole waits until it is
    // alone), asking the stop of this thread's work while it waits.
    void acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

    // True while the book's pictures have not spent its processor time; what is left of it.
    bool timeLeft();
    std::chrono::nanoseconds timeRemaining();
    void spend(std::chrono::nanoseconds time);

    PictureWorkers& workers() { return workers_; }

    struct Memory;

private:
    friend class DecodeShare;
    const DecodeLimits limits_;
    std::shared_ptr<Memory> memory_;
    std::mutex lock_;
    std::chrono::nanoseconds spent_{0};
    PictureWorkers workers_;
};

// One article's part of a book's budget: the processor time of its pictures. Used by one thread
// at a time.
class ArticleDecode {
public:
    explicit ArticleDecode(DecodeBudget& book) : book_(book) {}

    DecodeBudget& book() const { return book_; }

    // True while the article's pictures have not spent its processor time; what is left of it.
    bool timeLeft() const { return spent_ < book_.limits().articleTime; }
    std::chrono::nanoseconds timeRemaining() const { return book_.limits().articleTime - spent_; }
    // Adds the time one picture took to the article's total.
    void spend(std::chrono::nanoseconds time) { spent_ += time; }

private:
    DecodeBudget& book_;
    std::chrono::nanoseconds spent_{0};
};

// Holds a share of a budget's memory (none when the budget is null) until it dies or is released.
class DecodeShare {
public:
    DecodeShare(DecodeBudget* budget, std::uint64_t bytes);
    ~DecodeShare() { release(); }
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;

    void release();

private:
    std::shared_ptr<DecodeBudget::Memory> memory_;
    std::uint64_t bytes_;
};

// Measures the processor time of this thread from its start to done().
class DecodeTimer {
public:
    DecodeTimer() : start_(threadCpuTime()) {}
    std::chrono::nanoseconds done() const { return threadCpuTime() - start_; }

private:
    std::chrono::nanoseconds start_;
};

}  // namespace qb::output::detail
