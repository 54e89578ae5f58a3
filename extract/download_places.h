#pragma once
// Which of a page's pictures may begin to download, and when. At most four downloads are at
// work at once. A download that has had no byte of its picture for a while no longer holds a
// place, so that a site that never sends one (silent, or a head or a redirect and then nothing)
// does not keep the page's other pictures waiting; while it waits, no further picture of that
// site begins, and once one of its downloads went unanswered and the site never sent a picture's
// byte, its pictures not yet begun are left out untried. Once nothing of the page's pictures came
// for as long as a first byte may take, no further picture from the web begins; that silence
// does not run while every place is held by a download waiting on its site, as the page could
// try nothing then.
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
    DownloadPlaces(const std::vector<std::string>& sites, std::chrono::milliseconds placeWait,
                   std::chrono::milliseconds silence, PaceClock::time_point start);

    struct Next {
        // leaveOut: its site never answered; pageSilent: nothing of the page's pictures came.
        enum class Kind { begin, leaveOut, pageSilent, wait, none };
        Kind kind = Kind::none;
        std::size_t index = 0;  // begin, leaveOut, pageSilent: the source
        PaceClock::time_point until = PaceClock::time_point::max();  // wait: when it may change by itself
    };
    // The next source to begin or to leave out at now; wait when none may begin yet; none when
    // every source was handed out.
    Next take(PaceClock::time_point now);
    // Bytes of the source's picture came.
    void heard(std::size_t index, PaceClock::time_point now);
    // The download of the source ended; unanswered: it gave up waiting for its first byte.
    void ended(std::size_t index, bool unanswered, PaceClock::time_point now);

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
    void advance(PaceClock::time_point now);

    const std::chrono::milliseconds placeWait_;
    const std::chrono::milliseconds silenceLimit_;
    std::vector<std::size_t> siteOf_;  // by source; kNoSite for none
    std::vector<Site> sites_;
    std::vector<std::size_t> pending_;  // sources not yet handed out, in page order
    std::vector<Download> running_;
    PaceClock::time_point clock_;   // the moment silence_ was brought up to
    PaceClock::duration silence_{};  // since the page's latest picture bytes
    bool silent_ = false;           // it stays so
};

}  // namespace qb::extract
