#pragma once
// Which of a page's pictures may begin to download, and when. At most four downloads are at
// work at once. A download that has had no byte of its picture for a while no longer holds a
// place, so that a site that never sends one (silent, or a head or a redirect and then nothing)
// does not keep the page's other pictures waiting.
//
// A site answered once it served the page or sent a reply head (a redirect's too) for a picture;
// it delivered once bytes of one of its pictures came. While a site that never answered has a
// download waiting, no further picture of it begins; a site that answered begins its next
// pictures in their turn. A site that never delivered has its pictures not yet begun left out
// untried once one of its downloads gave up waiting for a first byte, when it never answered, or
// once as many as are at work at once gave up, when it did: one picture that leads nowhere says
// little about the others of a site that answers; its downloads still at work end then too.
//
// Once nothing of the page's pictures came for as long as a first byte may take, no further
// picture from the web begins; that silence does not run while every place is held by a download
// waiting on its site, as the page could try nothing then. The page is taken for silent, and its
// web pictures not yet begun left out, only once no download that could still bring bytes is at
// work; it stays so.
// Not safe for use from several threads at once: the caller holds a lock.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "extract/pictures/picture_pace.h"

namespace qb::extract {

class DownloadPlaces {
public:
    // Downloads at work at once, and in all with those that wait for their site.
    static constexpr std::size_t kAtWork = 4;
    static constexpr std::size_t kMost = 8;

    // The site of each source, in page order (an empty one, no web address, is never waited on),
    // and the site that served the page (empty for none). firstByteWait is how long a download
    // waits for its first byte, and how long the page's pictures may all be silent.
    DownloadPlaces(const std::vector<std::string>& sites, const std::string& pageSite,
                   std::chrono::milliseconds placeWait, std::chrono::milliseconds firstByteWait,
                   PaceClock::time_point start);

    struct Next {
        // siteUnanswered: its site never answered; siteSentNothing: its site answered and then
        // sent nothing of its pictures; pageSilent: nothing of the page's pictures came.
        enum class Kind { begin, siteUnanswered, siteSentNothing, pageSilent, wait, none };
        Kind kind = Kind::none;
        std::size_t index = 0;  // begin, siteUnanswered, siteSentNothing, pageSilent: the source
        PaceClock::time_point until = PaceClock::time_point::max();  // wait: when it may change by itself
    };
    // The next source to begin or to leave out at now; wait when none may begin yet; none when
    // every source was handed out.
    Next take(PaceClock::time_point now);
    // A line of a reply head came for the source (of a redirect too).
    void answered(std::size_t index);
    // Bytes of the source's picture came.
    void received(std::size_t index, PaceClock::time_point now);
    // The download of the source ended; unanswered: it gave up waiting for its first byte.
    void ended(std::size_t index, bool unanswered, PaceClock::time_point now);
    // True once the source's site answered and then was given up: a download of it at work,
    // which brought no byte, ends too, as its site sent nothing. Downloads of a site that never
    // answered began together, before it was held back, and each runs out its own wait.
    bool givenUp(std::size_t index) const;

private:
    struct Site {
        bool answered = false;   // served the page, or sent a reply head for a picture
        bool delivered = false;  // bytes of a picture came
        std::size_t gaveUp = 0;  // downloads that gave up waiting for their first byte
        bool dead = false;       // its pictures not yet begun are left out
    };
    struct Download {
        std::size_t index;
        PaceClock::time_point begun;
        bool received = false;
    };
    bool waiting(const Download& d, PaceClock::time_point now) const;
    bool heldBack(std::size_t site, PaceClock::time_point now) const;
    bool couldStillBring(PaceClock::time_point now) const;
    void advance(PaceClock::time_point now);

    const std::chrono::milliseconds placeWait_;
    const std::chrono::milliseconds firstByteWait_;
    std::vector<std::size_t> siteOf_;  // by source; kNoSite for none
    std::vector<Site> sites_;
    std::vector<std::size_t> pending_;  // sources not yet handed out, in page order
    std::vector<Download> running_;
    PaceClock::time_point clock_;   // the moment silence_ was brought up to
    PaceClock::duration silence_{};  // since the page's latest picture bytes
    bool silent_ = false;           // it stays so
};

}  // namespace qb::extract
