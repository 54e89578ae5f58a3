/*
 * Measures whether picture downloads keep up a recent flow of bytes, for each download alone and
 * for the page's downloads together. A PicturePace tells the shared PagePace of its first byte,
 * its later bytes and its end, and the PagePace guards its totals with a mutex. The PagePace must
 * outlive every PicturePace made on it, since they hold it by reference.
 */
#include "extract/pictures/picture_pace.h"

#include <algorithm>

namespace qb::extract {

PagePace::PagePace(const ImageLimits& limits, PaceClock::time_point start)
    : recent_(limits.pagePace), clock_(start) {}

void PagePace::advance(PaceClock::time_point now) {
    if (now <= clock_) return;
    // The span since clock_ belongs to the downloads counted before this call, so callers advance
    // first and change downloads_ afterwards. A moment older than clock_, as threads may bring,
    // adds nothing.
    if (downloads_ > 0) flowing_ += now - clock_;
    clock_ = now;
}

void PagePace::began(PaceClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    advance(now);
    ++downloads_;
}

void PagePace::ended(PaceClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    advance(now);
    if (downloads_ > 0) --downloads_;
}

void PagePace::received(std::uint64_t bytes, PaceClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    advance(now);
    recent_.add(flowing_, bytes);
}

bool PagePace::behind(PaceClock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    advance(now);
    if (!behind_) behind_ = recent_.behind(flowing_);
    return behind_;
}

int PagePace::flowing() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return downloads_;
}

PicturePace::PicturePace(PagePace& page, const ImageLimits& limits, PaceClock::time_point start)
    : page_(page),
      firstByteWait_(limits.firstByteWait),
      stall_(limits.stall),
      recent_(limits.picturePace),
      start_(start),
      lastByte_(start),
      latest_(start) {}

PicturePace::~PicturePace() {
    // Only a download that had its first byte was counted by began, so only such a one is counted
    // out.
    if (firstByte_) page_.ended(latest_);
}

void PicturePace::heard(PaceClock::time_point now) {
    latest_ = std::max(latest_, now);
    lastByte_ = now;
}

void PicturePace::received(std::uint64_t bytes, PaceClock::time_point now) {
    if (bytes == 0) return;
    latest_ = std::max(latest_, now);
    if (!firstByte_) {
        firstByte_ = now;
        page_.began(now);
    }
    lastByte_ = now;
    recent_.add(now - *firstByte_, bytes);
    page_.received(bytes, now);
}

void PicturePace::share() {
    // The share never falls: a picture that once flowed beside three others keeps 4 after they
    // end.
    sharedBy_ = std::max<std::uint64_t>(sharedBy_, static_cast<std::uint64_t>(std::max(page_.flowing(), 1)));
}

PicturePace::Verdict PicturePace::check(PaceClock::time_point now) {
    latest_ = std::max(latest_, now);
    if (!firstByte_) {
        if (now - start_ >= firstByteWait_) return Verdict::unanswered;
    } else {
        if (now - lastByte_ >= stall_) return Verdict::stalled;
        share();
        if (recent_.behind(now - *firstByte_, sharedBy_)) return Verdict::tooSlow;
    }
    if (page_.behind(now)) return Verdict::pageTooSlow;
    return Verdict::going;
}

}  // namespace qb::extract
