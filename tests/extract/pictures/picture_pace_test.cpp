// The pace the downloads of a page's pictures must keep, at the moments its bounds are passed.
#include "extract/pictures/picture_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

namespace qb::extract {

void PrintTo(PicturePace::Verdict verdict, std::ostream* out) {
    static const char* const names[] = {"going", "unanswered", "stalled", "tooSlow", "pageTooSlow"};
    *out << names[static_cast<int>(verdict)];
}

}  // namespace qb::extract

namespace {

using qb::extract::ImageLimits;
using qb::extract::PagePace;
using qb::extract::PicturePace;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Verdict = PicturePace::Verdict;

const Clock::time_point t0{};

Clock::time_point at(std::chrono::milliseconds ms) { return t0 + ms; }

struct Event {
    std::chrono::milliseconds when;
    std::uint64_t bytes;  // 0: a line of the head
};

void tell(PicturePace& pace, const std::vector<Event>& events) {
    for (const Event& e : events) {
        if (e.bytes == 0) pace.heard(at(e.when));
        else pace.received(e.bytes, at(e.when));
    }
}

// Each bound of one download's pace, a moment before and at the moment it is passed.
TEST(PicturePace, EachBoundHoldsUpToItsLimit) {
    // A first byte within 20 s; then a stall of 5 s; a picture 4 KiB/s over its last 5 s (slots
    // of 250 ms); the page 32 KiB/s over its last 10 s of flowing bytes.
    ImageLimits limits;
    const struct {
        const char* name;
        std::vector<Event> events;
        std::chrono::milliseconds lastGoing;
        Verdict then;
        std::chrono::milliseconds thenAt;
    } cases[] = {
        {"nothing comes: the server may take 20 s to answer", {}, 19999ms, Verdict::unanswered, 20000ms},
        {"a head, then nothing: a head is no picture byte", {{3000ms, 0}}, 19999ms, Verdict::unanswered, 20000ms},
        {"a first byte at the end of the wait, then a stall", {{19999ms, 40960}}, 24998ms, Verdict::stalled, 24999ms},
        {"a stall once the bytes flow", {{1000ms, 40960}, {3000ms, 40960}}, 7999ms, Verdict::stalled, 8000ms},
        {"too few bytes in the first window", {{1000ms, 4096}, {5000ms, 4096}}, 5999ms, Verdict::tooSlow, 6000ms},
        {"a burst, then a trickle: found once the burst leaves the window",
         {{1000ms, 512u << 10}, {5000ms, 1}, {6000ms, 1}},
         6249ms, Verdict::tooSlow, 6250ms},
        {"a head after the bytes keeps a picture from stalling, not above its floor",
         {{1000ms, 40960}, {5000ms, 0}}, 6249ms, Verdict::tooSlow, 6250ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePace page(limits, t0);
        PicturePace pace(page, limits, t0);
        tell(pace, c.events);
        EXPECT_EQ(pace.check(at(c.lastGoing)), Verdict::going);
        EXPECT_EQ(pace.check(at(c.thenAt)), c.then);
    }
}

// Pictures that send the same bytes every second from 1 s on, four at a time or one alone: a
// steady line at a floor keeps going for a minute, one a byte a second under it is found once
// the first window has passed. Four at once share the line: each one's floor is a quarter of a
// picture's.
TEST(PicturePace, ASteadyLineIsJudgedOnItsLastWindow) {
    ImageLimits alone;
    alone.pagePace.bytesPerSecond = 4096;  // one picture: the page's floor is its own
    const ImageLimits four;
    ImageLimits shared;
    shared.pagePace.bytesPerSecond = 4096;  // four at a quarter of 4 KiB/s each keep the page's floor
    const struct {
        const char* name;
        ImageLimits limits;
        int pictures;
        std::uint64_t bytesPerSecond;  // each
        Verdict then;
        std::chrono::milliseconds thenAt;  // going before; 0: going throughout
    } cases[] = {
        {"a picture at its floor", alone, 1, 4096, Verdict::going, 0ms},
        {"a picture a byte a second under it", alone, 1, 4095, Verdict::tooSlow, 6000ms},
        {"four pictures at the page's floor in all", four, 4, 2048, Verdict::going, 0ms},
        {"four pictures a byte a second under it", four, 4, 2047, Verdict::pageTooSlow, 11000ms},
        {"four pictures at their share of a picture's floor", shared, 4, 1024, Verdict::going, 0ms},
        {"four pictures a byte a second under their share", shared, 4, 1023, Verdict::tooSlow, 6000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePace page(c.limits, t0);
        std::vector<std::unique_ptr<PicturePace>> paces;
        for (int i = 0; i < c.pictures; ++i) paces.push_back(std::make_unique<PicturePace>(page, c.limits, t0));
        Verdict first = Verdict::going;
        std::chrono::milliseconds firstAt{0};
        for (auto now = 1000ms; now <= 60000ms && first == Verdict::going; now += 250ms) {
            for (auto& pace : paces) {
                if (now % 1000ms == 0ms) pace->received(c.bytesPerSecond, at(now));
                if (const Verdict v = pace->check(at(now)); v != Verdict::going && first == Verdict::going) {
                    first = v;
                    firstAt = now;
                }
            }
        }
        EXPECT_EQ(first, c.then);
        EXPECT_EQ(firstAt, c.thenAt);
    }
}

// A page's pictures on one line of so many bytes a second, at most four at once, each taking an
// even share of it every quarter second; the next picture begins as one ends. Slow honest lines
// keep every picture however long they take; a line under the page's floor, or one picture alone
// under its own, is found once the first window has passed.
TEST(PicturePace, ASlowLineSharedByThePicturesKeepsThemAll) {
    const ImageLimits limits;
    const struct {
        const char* name;
        std::uint64_t lineRate;
        int pictures;
        std::uint64_t size;
        int kept;
        Verdict then;
        std::chrono::milliseconds endsBy;
    } cases[] = {
        {"16 KiB/s shared by eight pictures of 180 KB", 16u << 10, 8, 180000, 8, Verdict::going, 90000ms},
        {"28 KiB/s shared by eight pictures of 180 KB", 28u << 10, 8, 180000, 8, Verdict::going, 51000ms},
        {"one picture of 670 KB at 20 KiB/s", 20u << 10, 1, 670000, 1, Verdict::going, 34000ms},
        {"7 KiB/s shared by eight pictures of 180 KB", 7u << 10, 8, 180000, 0, Verdict::pageTooSlow, 11000ms},
        {"one picture of 670 KB at 3 KiB/s", 3u << 10, 1, 670000, 0, Verdict::tooSlow, 5250ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePace page(limits, t0);
        struct Download {
            std::unique_ptr<PicturePace> pace;
            std::uint64_t left;
        };
        std::vector<Download> running;
        int next = 0;
        int kept = 0;
        Verdict first = Verdict::going;
        auto now = 0ms;
        for (; now <= 200000ms && first == Verdict::going; now += 250ms) {
            while (running.size() < 4 && next < c.pictures) {
                running.push_back({std::make_unique<PicturePace>(page, limits, at(now)), c.size});
                ++next;
            }
            if (running.empty()) break;
            const std::uint64_t share = c.lineRate / 4 / running.size();
            for (auto it = running.begin(); it != running.end();) {
                const std::uint64_t bytes = std::min(share, it->left);
                it->pace->received(bytes, at(now));
                it->left -= bytes;
                if (const Verdict v = it->pace->check(at(now)); v != Verdict::going) first = v;
                if (it->left == 0) {
                    ++kept;
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(first, c.then);
        EXPECT_LE(now, c.endsBy);
        EXPECT_GE(now, c.endsBy - 2000ms);
    }
}

// A picture that shared the line keeps the floor of its share once the others have come: it
// had its share of the line over its last window, not the whole line.
TEST(PicturePace, APictureKeepsItsShareOnceTheOthersCame) {
    ImageLimits limits;
    limits.pagePace.bytesPerSecond = 1024;
    PagePace page(limits, t0);
    PicturePace last(page, limits, t0);
    {
        std::vector<std::unique_ptr<PicturePace>> others;
        for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<PicturePace>(page, limits, t0));
        for (auto& pace : others) pace->received(100000, at(0ms));
        last.received(1024, at(0ms));
        EXPECT_EQ(last.check(at(250ms)), Verdict::going);
    }
    for (auto now = 1000ms; now <= 30000ms; now += 1000ms) {
        last.received(1024, at(now));
        EXPECT_EQ(last.check(at(now)), Verdict::going) << now.count();
    }
    EXPECT_EQ(last.sharedBy(), 4u);
    last.received(1024, at(31000ms));
    EXPECT_EQ(last.check(at(35999ms)), Verdict::tooSlow);
}

// The page's floor runs only while some picture's bytes flow, so a wait for servers to start
// answering is not counted against the line, and each picture keeps its own wait for a first
// byte whenever it began.
TEST(PicturePace, APageCountsFlowingTime) {
    const ImageLimits limits;
    {
        SCOPED_TRACE("four pictures whose server answers after 15 s");
        PagePace page(limits, t0);
        std::vector<std::unique_ptr<PicturePace>> paces;
        for (int i = 0; i < 4; ++i) paces.push_back(std::make_unique<PicturePace>(page, limits, t0));
        for (auto& pace : paces) EXPECT_EQ(pace->check(at(14999ms)), Verdict::going);
        for (auto& pace : paces) pace->received(600000, at(15000ms));
        for (auto& pace : paces) EXPECT_EQ(pace->check(at(15500ms)), Verdict::going);
        paces.clear();  // all came
        EXPECT_FALSE(page.behind(at(35000ms)));
    }
    {
        SCOPED_TRACE("a silent server");
        PagePace page(limits, t0);
        PicturePace pace(page, limits, t0);
        EXPECT_EQ(pace.check(at(19999ms)), Verdict::going);
        EXPECT_EQ(pace.check(at(20000ms)), Verdict::unanswered);
    }
    {
        SCOPED_TRACE("a picture begun while the page is silent keeps its own wait");
        PagePace page(limits, t0);
        {
            PicturePace first(page, limits, t0);
            first.received(1000, at(1000ms));
        }
        PicturePace late(page, limits, at(2000ms));
        EXPECT_EQ(late.check(at(21999ms)), Verdict::going);
        EXPECT_EQ(late.check(at(22000ms)), Verdict::unanswered);
    }
    {
        SCOPED_TRACE("gaps without flowing bytes do not count");
        PagePace page(limits, t0);
        // Two pictures of 192 KiB, each in 6 s, 14 s apart: 12 s of flowing time, whose last 10 s
        // hold the page's floor exactly.
        for (const auto start : {0ms, 20000ms}) {
            PicturePace pace(page, limits, at(start));
            for (auto s = 0ms; s < 6000ms; s += 1000ms) {
                pace.received(32u << 10, at(start + s));
                EXPECT_EQ(pace.check(at(start + s + 999ms)), Verdict::going);
            }
        }
        EXPECT_FALSE(page.behind(at(26000ms)));
    }
}

// The page's pictures in all, once behind their floor, stay behind whatever comes later.
TEST(PicturePace, APageBehindItsFloorStaysOver) {
    const ImageLimits limits;
    PagePace page(limits, t0);
    page.began(t0);
    page.received(320u << 10, t0);
    EXPECT_FALSE(page.behind(t0 + 10499ms));
    EXPECT_TRUE(page.behind(t0 + 10500ms));
    page.received(64u << 20, t0 + 10501ms);
    EXPECT_TRUE(page.behind(t0 + 10502ms));
}

}  // namespace
