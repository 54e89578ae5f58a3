/*
 * Judges whether downloads keep up: a check tests the picture's silence first, then its own pace,
 * then the pace of the page's total.
 */
#include "extract/picture_pace.h"

namespace qb::extract {

bool PagePace::over(PaceClock::time_point now) {
    // Once set, this holds, so bytes arriving later cannot bring the page back within its pace.
    if (over_.load()) return true;
    if (now <= qb::paceDeadline(start_, bytes_.load(), pace_)) return false;
    over_.store(true);
    return true;
}

void PicturePace::received(std::uint64_t bytes, PaceClock::time_point now) {
    if (bytes == 0) return;
    bytes_ += bytes;
    lastByte_ = now;
    page_.received(bytes);
}

PicturePace::Verdict PicturePace::check(PaceClock::time_point now) {
    if (now - lastByte_ >= stall_) return Verdict::stalled;
    if (now > qb::paceDeadline(start_, bytes_, pace_)) return Verdict::tooSlow;
    if (page_.over(now)) return Verdict::pageTooSlow;
    return Verdict::going;
}

}  // namespace qb::extract
