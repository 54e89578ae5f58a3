#pragma once
// Which of a page's pictures may begin to download, and when. At most four downloads are at
// work at once. A download that has heard nothing of its site for a while no longer holds a
// place, so that a site that never answers does not keep the page's other pictures waiting;
// while it waits, no further picture of that site begins, and once one of its downloads went
// unanswered and the site never answered any, its pictures not yet begun are left out untried.
// Not safe for use from several threads at once: the caller holds a lock.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "extract/picture_pace.h"

namespace qb::extract {

class DownloadPlaces {
public:
    // Downloads at work at once, and in all with those that wait for their site.
    static constexpr std::size_t kAtWork = 4;
    static constexpr std::size_t kMost = 8;

    // The site of each source, in page order; an empty one (no web address) is never waited on.
    DownloadPlaces(const std::vector<std::string>& sites, std::chrono::milliseconds placeWait);

    struct Next {
        enum class Kind { begin, leaveOut, wait, none };
        Kind kind = Kind::none;
        std::size_t index = 0;  // begin, leaveOut: the source
        PaceClock::time_point until = PaceClock::time_point::max();  // wait: when it may change by itself
    };
    // The next source to begin or to leave out at now; wait when none may begin yet; none when
    // every source was handed out.
    Next take(PaceClock::time_point now);
    // The download of the source heard something of its site.
    void heard(std::size_t index);
    // The download of the source ended; unanswered: it gave up waiting for its first byte.
    void ended(std::size_t index, bool unanswered);

private:
    struct Site {
        bool answered = false;
        bool dead = false;
    };
    struct Download {
        std::size_t index;
        PaceClock::time_point begun;
        bool heard = false;
    };
    bool waiting(const Download& d, PaceClock::time_point now) const;

    const std::chrono::milliseconds placeWait_;
    std::vector<std::size_t> siteOf_;  // by source; kNoSite for none
    std::vector<Site> sites_;
    std::vector<std::size_t> pending_;  // sources not yet handed out, in page order
    std::vector<Download> running_;
};

}  // namespace qb::extract
