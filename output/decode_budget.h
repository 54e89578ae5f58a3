#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qb::output::detail {

// Memory that decoding the pictures of one book holds at once over all its threads (each
// picture's share: its file and what decodeBytesPerPixel says its format holds); a picture that
// would need more alone is not decoded.
inline constexpr std::uint64_t kDecodeBytesAtOnce = 512ull << 20;
// Pixels the pictures of one article (a single article, a bundle's article, a pack's page) may
// decode in all: the work of a few dozen photographs, or of five pictures at the 60-megapixel
// cap of one. A deep or interlaced PNG counts each pixel several times (decodeWorkPerPixel).
inline constexpr std::int64_t kArticleDecodePixels = 300000000;
// Processor time the pictures of one article may take to decode and re-encode.
inline constexpr std::chrono::seconds kArticleDecodeTime{30};
// Processor time the pictures of one book may take in all: 2,000 ordinary photographs (the most
// pictures a book takes) at a tenth of a second each, twice over for a slower machine.
inline constexpr std::chrono::seconds kBookDecodeTime{400};

struct DecodeLimits {
    std::uint64_t bytesAtOnce = kDecodeBytesAtOnce;
    std::int64_t articlePixels = kArticleDecodePixels;
    std::chrono::milliseconds articleTime = kArticleDecodeTime;
    std::chrono::milliseconds bookTime = kBookDecodeTime;
};

// The processor time the calling thread has used so far (not the time it waited or slept).
std::chrono::nanoseconds threadCpuTime();

// What decoding the pictures of one book may take: memory held at once by pictures decoded on
// several threads (a picture waits until its share fits), and processor time in all. The
// memory's account lives as long as the last share in it, so a decoding left to end by itself
// after a stop still holds its share.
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

    // True while the book's pictures have not spent its processor time.
    bool timeLeft();
    void spend(std::chrono::nanoseconds time);

    struct Memory;

private:
    friend class DecodeShare;
    const DecodeLimits limits_;
    std::shared_ptr<Memory> memory_;
    std::mutex lock_;
    std::chrono::nanoseconds spent_{0};
};

// One article's part of a book's budget: the pixels and the processor time of its pictures. Used
// by one thread at a time.
class ArticleDecode {
public:
    explicit ArticleDecode(DecodeBudget& book) : book_(book) {}

    DecodeBudget& book() const { return book_; }

    enum class Admission { admitted, outOfPixels, outOfTime };
    // Takes the pixels of one more picture from the article's total, unless the total or the
    // article's time is spent.
    Admission admit(std::int64_t pixels);
    // Adds the time one picture took to the article's total.
    void spend(std::chrono::nanoseconds time) { spent_ += time; }

private:
    DecodeBudget& book_;
    std::int64_t pixels_ = 0;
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
