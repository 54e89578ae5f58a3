#pragma once
// The pace that the downloads of a page's pictures must keep: no deadline, but bytes that keep
// coming. Bytes are counted as they come off the network (before any gzip is undone).
#include <atomic>
#include <chrono>
#include <cstdint>

#include "extract/image_budget.h"

namespace qb::extract {

using PaceClock = std::chrono::steady_clock;

// The pictures of one page (one fetch) in all; shared by the downloads of its workers.
class PagePace {
public:
    PagePace(const ImageLimits& limits, PaceClock::time_point start) : pace_(limits.pagePace), start_(start) {}

    void received(std::uint64_t bytes) { bytes_.fetch_add(bytes); }
    // True once the page's bytes have fallen behind its floor; it stays so.
    bool over(PaceClock::time_point now);

private:
    const qb::BytePace pace_;
    const PaceClock::time_point start_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> over_{false};
};

// One picture's download, on one thread, begun at start.
class PicturePace {
public:
    enum class Verdict { going, stalled, tooSlow, pageTooSlow };

    PicturePace(PagePace& page, const ImageLimits& limits, PaceClock::time_point start)
        : page_(page), stall_(limits.stall), pace_(limits.picturePace), start_(start), lastByte_(start) {}

    void heard(PaceClock::time_point now) { lastByte_ = now; }
    void received(std::uint64_t bytes, PaceClock::time_point now);
    // Whether the download may go on at now, and if not, why.
    Verdict check(PaceClock::time_point now);

private:
    PagePace& page_;
    const std::chrono::milliseconds stall_;
    const qb::BytePace pace_;
    const PaceClock::time_point start_;
    PaceClock::time_point lastByte_;
    std::uint64_t bytes_ = 0;
};

}  // namespace qb::extract
