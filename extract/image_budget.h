#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/article.h"

namespace qb::extract {

// Bounds of the pictures of one book as a whole (an article, or all pages of a pack). A picture
// that would pass one of them is left out with the reason.

// Pictures a book holds: far more than an article shows, few enough for a small book.
inline constexpr std::size_t kMaxBookImages = 2000;
// Bytes the pictures of a book hold at once, unpacked, counted while they arrive: four pictures
// at the 64 MiB cap of one.
inline constexpr std::uint64_t kMaxBookImageBytes = 256ull << 20;
// Bytes fetched from the network for the pictures of a book, as sent, kept or not.
inline constexpr std::uint64_t kMaxBookFetchedBytes = 512ull << 20;
// How long the pictures of one page may take to arrive, in all: a silent or slow picture
// server costs seconds, not hours.
inline constexpr std::chrono::seconds kPageImagesDeadline{10};

struct ImageLimits {
    std::size_t images = kMaxBookImages;
    std::uint64_t heldBytes = kMaxBookImageBytes;
    std::uint64_t fetchedBytes = kMaxBookFetchedBytes;
    std::chrono::milliseconds pageDeadline = kPageImagesDeadline;
};

// What the pictures of one book have taken of their limits; shared by the fetches of its pages,
// on any thread.
class BookImageBudget {
public:
    explicit BookImageBudget(const ImageLimits& limits = {}) : limits_(limits) {}
    BookImageBudget(const BookImageBudget&) = delete;
    BookImageBudget& operator=(const BookImageBudget&) = delete;

    const ImageLimits& limits() const { return limits_; }

    // Counts pictures already at hand (stored ones) as held.
    void holdKnown(const std::map<std::string, std::string>& images);
    // Counts the pictures at hand that fit as held and takes the others out of the map, each
    // with the reason.
    std::vector<LeftOutImage> keep(std::map<std::string, std::string>& images);
    // A place for one more picture; false when the book holds as many as it takes.
    bool takePlace();
    void givePlace();
    // More unpacked bytes of a picture that has taken `taken` so far. When the held bytes would
    // pass their bound, the picture's bytes go back at once (taken becomes 0) and the answer is false.
    bool takeBytes(std::uint64_t bytes, std::uint64_t& taken);
    void giveBytes(std::uint64_t bytes);
    // More bytes off the network; false, and nothing taken, when they would pass their bound.
    bool takeFetched(std::uint64_t bytes);

    // Why a picture was left out, as sentences.
    std::string tooManyText() const;
    std::string tooLargeText() const;
    std::string tooMuchFetchedText() const;
    std::string deadlineText() const;

private:
    const ImageLimits limits_;
    std::mutex lock_;
    std::size_t images_ = 0;
    std::uint64_t held_ = 0;
    std::uint64_t fetched_ = 0;
};

}  // namespace qb::extract
