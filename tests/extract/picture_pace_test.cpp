// The pace the downloads of a page's pictures must keep, at the moments its bounds are passed.
#include "extract/picture_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using qb::extract::ImageLimits;
using qb::extract::PagePace;
using qb::extract::PicturePace;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Verdict = PicturePace::Verdict;

// Each bound of one download's pace, a moment before and at the moment it is passed.
TEST(PicturePace, EachBoundHoldsUpToItsLimit) {
    ImageLimits limits;  // stall 5 s; a picture 4 KiB/s after 5 s; the page 32 KiB/s after 10 s
    const Clock::time_point t0{};
    const auto at = [t0](std::chrono::milliseconds ms) { return t0 + ms; };
    struct Event {
        std::chrono::milliseconds when;
        std::uint64_t bytes;  // 0: a line of the head
    };
    const struct {
        const char* name;
        std::vector<Event> events;
        std::chrono::milliseconds lastGoing;
        Verdict then;
        std::chrono::milliseconds thenAt;
    } cases[] = {
        {"nothing comes", {}, 4999ms, Verdict::stalled, 5000ms},
        {"a head, then nothing: a head is no picture byte", {{3000ms, 0}}, 5000ms, Verdict::tooSlow, 5001ms},
        {"the head of a later reply keeps a picture from stalling", {{1000ms, 40960}, {4000ms, 0}}, 8999ms,
         Verdict::stalled, 9000ms},
        {"bytes buy time at the floor", {{1000ms, 4096}, {5000ms, 4096}}, 7000ms, Verdict::tooSlow, 7001ms},
        {"a steady picture above its floor, below the page's",
         {{2000ms, 16384}, {4000ms, 16384}, {6000ms, 16384}, {8000ms, 16384}},
         12000ms, Verdict::pageTooSlow, 12001ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePace page(limits, t0);
        PicturePace pace(page, limits, t0);
        for (const Event& e : c.events) {
            if (e.bytes == 0) pace.heard(at(e.when));
            else pace.received(e.bytes, at(e.when));
        }
        EXPECT_EQ(pace.check(at(c.lastGoing)), Verdict::going);
        EXPECT_EQ(pace.check(at(c.thenAt)), c.then);
    }
}

// The page's pictures in all: due by its grace plus their bytes at its floor; once behind, the
// page stays over whatever comes later.
TEST(PicturePace, APageBehindItsFloorStaysOver) {
    ImageLimits limits;
    const Clock::time_point t0{};
    PagePace page(limits, t0);
    page.received(32u << 10);
    EXPECT_FALSE(page.over(t0 + 11s));
    EXPECT_TRUE(page.over(t0 + 11001ms));
    page.received(64u << 20);
    EXPECT_TRUE(page.over(t0 + 11002ms));
}

}  // namespace
