#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/recent_bytes.h"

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

// The pictures of a page take as long as their bytes keep coming; a silent or trickling picture
// server costs seconds, not hours. The floors look at recent progress, not an average since
// the start, so a burst that turns into a trickle is found within seconds.
// A picture server may take this long to start answering (the first byte of the picture; a head
// or a redirect is none); a picture that has no byte of its own by then is left out, and so are
// the page's pictures not yet begun once nothing of any of them came for as long, and those of a
// site that never answered.
inline constexpr std::chrono::seconds kPictureFirstByteWait{20};
// A download that has had no byte of its picture for this long no longer holds one of the
// page's four places, so that a site that never answers does not keep the other pictures
// waiting: another picture may begin (one of another site).
inline constexpr std::chrono::seconds kPicturePlaceWait{5};
// Once its bytes flow, a picture that receives no byte, of its head or body, for this long is
// left out.
inline constexpr std::chrono::seconds kPictureStallTime{5};
// A picture's own floor, as its bytes come off the network: 4 KiB a second over its last 5 s
// when it comes alone, half of the page's floor. Downloads that come at once share one line, so
// while n of them do, a picture's floor is an nth of this (half of an even share).
inline constexpr qb::RecentPace kPicturePace{std::chrono::seconds(5), 4u << 10};
// The floor of the pictures of one page in all: 8 KiB (64 kbit) a second over the last 10 s in
// which some picture's bytes flowed, the pace of the slowest throttled mobile plans; a 180 KB
// picture takes 22 s at that rate.
inline constexpr qb::RecentPace kPagePicturesPace{std::chrono::seconds(10), 8u << 10};

struct ImageLimits {
    std::size_t images = kMaxBookImages;
    std::uint64_t heldBytes = kMaxBookImageBytes;
    std::uint64_t fetchedBytes = kMaxBookFetchedBytes;
    std::chrono::milliseconds firstByteWait = kPictureFirstByteWait;
    std::chrono::milliseconds placeWait = kPicturePlaceWait;
    std::chrono::milliseconds stall = kPictureStallTime;
    qb::RecentPace picturePace = kPicturePace;
    qb::RecentPace pagePace = kPagePicturesPace;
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
    std::string unansweredText() const;
    std::string siteUnansweredText() const;
    std::string siteSentNothingText() const;
    std::string stalledText() const;
    // A picture behind its floor while `sharedBy` downloads shared the line.
    std::string tooSlowText(std::uint64_t sharedBy = 1) const;
    std::string pageTooSlowText() const;
    std::string pageSilentText() const;

private:
    const ImageLimits limits_;
    std::mutex lock_;
    std::size_t images_ = 0;
    std::uint64_t held_ = 0;
    std::uint64_t fetched_ = 0;
};

}  // namespace qb::extract
