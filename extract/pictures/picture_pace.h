#pragma once
// The pace that the downloads of a page's pictures must keep: no deadline, but bytes that keep
// coming. Bytes are counted as they come off the network (before any gzip is undone), and the
// floors look at recent progress, so a burst does not pay for a trickle after it.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/recent_bytes.h"
#include "extract/pictures/image_budget.h"

namespace qb::extract {

using PaceClock = std::chrono::steady_clock;

// The pictures of one page (one fetch) in all; shared by the downloads of its workers. Its floor
// runs on the time some download of it is flowing (has its first byte of its picture and goes
// on): a wait for a server to start answering is no slow line.
class PagePace {
public:
    PagePace(const ImageLimits& limits, PaceClock::time_point start);
    PagePace(const PagePace&) = delete;
    PagePace& operator=(const PagePace&) = delete;

    // A download's first byte of its picture came; a download that had one ended.
    void began(PaceClock::time_point now);
    void ended(PaceClock::time_point now);
    void received(std::uint64_t bytes, PaceClock::time_point now);
    // True once the page's bytes over the last window of flowing time fell behind its floor: no
    // further picture begins. It stays so.
    bool behind(PaceClock::time_point now);
    // The downloads flowing now.
    int flowing();

private:
    void advance(PaceClock::time_point now);  // with the lock held

    std::mutex mutex_;
    qb::RecentBytes recent_;
    PaceClock::time_point clock_;  // the latest moment the flowing time was brought up to
    std::chrono::nanoseconds flowing_{0};
    int downloads_ = 0;  // flowing now
    bool behind_ = false;
};

// One picture's download, on one thread, begun at start.
class PicturePace {
public:
    enum class Verdict { going, unanswered, stalled, tooSlow, pageTooSlow };

    PicturePace(PagePace& page, const ImageLimits& limits, PaceClock::time_point start);
    ~PicturePace();
    PicturePace(const PicturePace&) = delete;
    PicturePace& operator=(const PicturePace&) = delete;

    // A line of a head came: no byte of the picture, but no stall either once its bytes flow.
    void heard(PaceClock::time_point now);
    // Bytes of the picture came.
    void received(std::uint64_t bytes, PaceClock::time_point now);
    // Whether the download may go on at now, and if not, why.
    Verdict check(PaceClock::time_point now);
    // The most downloads of the page that flowed at once since this one's first byte: its floor
    // is that share of a picture's.
    std::uint64_t sharedBy() const { return sharedBy_; }

private:
    void share();

    PagePace& page_;
    const std::chrono::milliseconds firstByteWait_;
    const std::chrono::milliseconds stall_;
    qb::RecentBytes recent_;
    const PaceClock::time_point start_;
    std::optional<PaceClock::time_point> firstByte_;
    PaceClock::time_point lastByte_;
    PaceClock::time_point latest_;  // the latest moment told
    std::uint64_t sharedBy_ = 1;
};

}  // namespace qb::extract
