// Which of a page's pictures begin when, with sites that answer, answer late or never.
#include "extract/pictures/download_places.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using qb::extract::DownloadPlaces;
using Kind = DownloadPlaces::Next::Kind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Clock::time_point t0{};
constexpr auto kPlaceWait = 5000ms;
constexpr auto kSilence = 20000ms;

Clock::time_point at(std::chrono::milliseconds ms) { return t0 + ms; }

std::string site(char letter) { return std::string("http://") + letter + ":80"; }

// The sources begun at now, in order, until none may begin.
std::vector<std::size_t> beginAll(DownloadPlaces& places, std::chrono::milliseconds now) {
    std::vector<std::size_t> begun;
    for (;;) {
        const auto next = places.take(at(now));
        if (next.kind != Kind::begin) return begun;
        begun.push_back(next.index);
    }
}

// Sites of the page in order, one letter each ("d" a dead one, "g" a good one, ...); "-" a source
// without a site.
std::vector<std::string> page(const std::string& shape) {
    std::vector<std::string> sites;
    for (const char c : shape) sites.push_back(c == '-' ? "" : site(c));
    return sites;
}

using Indices = std::vector<std::size_t>;

// Four pictures of a site that never answers take the four places; once they waited for their
// site as long as a place is held, the good pictures after them begin, and once one of them went
// unanswered the dead site's pictures not yet begun are left out untried.
TEST(DownloadPlaces, ADeadSiteHoldsNoPlaceAfterItsWait) {
    {
        SCOPED_TRACE("four dead pictures first");
        DownloadPlaces places(page("ddddgggggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        const auto wait = places.take(at(0ms));
        EXPECT_EQ(wait.kind, Kind::wait);
        EXPECT_EQ(wait.until, at(kPlaceWait));
        EXPECT_TRUE(beginAll(places, kPlaceWait - 1ms).empty());
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {4, 5, 6, 7}) places.received(i, at(5050ms));
        places.ended(4, false, at(5100ms));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("four dead pictures in the middle");
        DownloadPlaces places(page("ggddddgggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.received(0, at(50ms));
        places.received(1, at(50ms));
        places.ended(0, false, at(50ms));
        places.ended(1, false, at(50ms));
        EXPECT_EQ(beginAll(places, 100ms), (Indices{4, 5}));
        EXPECT_TRUE(beginAll(places, 4999ms).empty());
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{6, 7}));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8, 9}));
    }
    {
        SCOPED_TRACE("eight dead pictures first");
        DownloadPlaces places(page("ddddddddgg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{8, 9}));  // the dead site's next ones wait
        places.ended(8, false, at(5500ms));
        places.ended(9, false, at(5500ms));
        EXPECT_EQ(places.take(at(6000ms)).kind, Kind::wait);
        places.ended(0, true, at(20000ms));  // unanswered: the site never answered any
        for (const std::size_t i : {4, 5, 6, 7}) {
            const auto next = places.take(at(20000ms));
            EXPECT_EQ(next.kind, Kind::siteUnanswered);
            EXPECT_EQ(next.index, i);
        }
        EXPECT_EQ(places.take(at(20000ms)).kind, Kind::none);
    }
}

// A site that answers, however late, is never left out untried and keeps the page at four
// downloads at work; two dead sites hold no more than eight downloads in all.
TEST(DownloadPlaces, OnlyASiteThatNeverAnsweredIsGivenUp) {
    {
        SCOPED_TRACE("a site that answers after 6 s");
        DownloadPlaces places(page("gggggggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_TRUE(beginAll(places, 5500ms).empty()) << "its next pictures wait for its answer";
        for (const std::size_t i : {0, 1, 2, 3}) places.received(i, at(6000ms));
        EXPECT_TRUE(beginAll(places, 6000ms).empty()) << "four at work";
        places.ended(0, false, at(6000ms));
        EXPECT_EQ(beginAll(places, 6500ms), (Indices{4}));
    }
    {
        SCOPED_TRACE("a site that answered one picture and not the next");
        DownloadPlaces places(page("gggggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.received(0, at(1000ms));
        places.ended(0, false, at(1000ms));
        for (const std::size_t i : {1, 2, 3}) places.ended(i, true, at(20000ms));
        EXPECT_EQ(beginAll(places, 20000ms), (Indices{4, 5}));
    }
    {
        SCOPED_TRACE("two dead sites");
        std::vector<std::string> sites(4, "http://a:80");
        sites.insert(sites.end(), 4, "http://b:80");
        sites.insert(sites.end(), 4, "http://c:80");
        DownloadPlaces places(sites, "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
        EXPECT_TRUE(beginAll(places, 10000ms).empty());
        places.ended(0, false, at(10000ms));
        EXPECT_EQ(beginAll(places, 10000ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("sources without a site");
        DownloadPlaces places({"", "", "", "", ""}, "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.ended(0, true, at(0ms));
        EXPECT_EQ(beginAll(places, 0ms), (Indices{4}));
    }
}

// Everything handed out at now, by kind, until none may be.
struct Handed {
    Indices begun, unanswered, sentNothing, silent;
};
Handed handOut(DownloadPlaces& places, std::chrono::milliseconds now) {
    Handed handed;
    for (;;) {
        const auto next = places.take(at(now));
        switch (next.kind) {
            case Kind::begin: handed.begun.push_back(next.index); break;
            case Kind::siteUnanswered: handed.unanswered.push_back(next.index); break;
            case Kind::siteSentNothing: handed.sentNothing.push_back(next.index); break;
            case Kind::pageSilent: handed.silent.push_back(next.index); break;
            default: return handed;
        }
    }
}

Indices range(std::size_t from, std::size_t to) {
    Indices indices;
    for (std::size_t i = from; i < to; ++i) indices.push_back(i);
    return indices;
}

// A site that answered (it served the page, or sent a head or a redirect for a picture) begins
// its next pictures in their turn while one of its downloads waits for bytes, and one download of
// it that gives up does not cost it its untried pictures.
TEST(DownloadPlaces, ASiteThatAnsweredIsNotHeldBack) {
    const struct {
        const char* name;
        std::string pageSite;  // "" for none
        bool answersHead;      // the first picture's site sends a head or a redirect at once
    } firstStalls[] = {
        {"the page's own site", site('s'), false},
        {"a site that sent a redirect", "", true},
    };
    for (const auto& c : firstStalls) {
        SCOPED_TRACE(c.name);
        // s0 leads to a host that never answers; three pictures of t take 6 s; then six of s.
        DownloadPlaces places(page("stttssssss"), c.pageSite, kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        if (c.answersHead) places.answered(0);
        for (const std::size_t i : {1, 2, 3}) places.received(i, at(100ms));
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4})) << "s0 no longer holds a place";
        places.received(4, at(5100ms));
        places.ended(4, false, at(5100ms));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{5}));
        for (const std::size_t i : {1, 2, 3}) places.ended(i, false, at(6000ms));
        EXPECT_EQ(beginAll(places, 6000ms), (Indices{6, 7, 8}));
        places.ended(5, false, at(6000ms));
        EXPECT_EQ(beginAll(places, 6000ms), (Indices{9}));
        places.ended(0, true, at(20000ms));
        EXPECT_EQ(places.take(at(20000ms)).kind, Kind::none);
    }
    {
        SCOPED_TRACE("the page's site, its good pictures behind slow ones of another site");
        DownloadPlaces places(page("stttttsss"), site('s'), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {1, 2, 3}) places.received(i, at(100ms));
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4}));
        places.received(4, at(5100ms));
        places.ended(0, true, at(20000ms));  // one picture of the page's site that led nowhere
        EXPECT_TRUE(beginAll(places, 20000ms).empty());
        for (const std::size_t i : {1, 2, 3, 4}) places.received(i, at(29000ms));
        for (const std::size_t i : {1, 2, 3}) places.ended(i, false, at(30000ms));
        const Handed handed = handOut(places, 30000ms);
        EXPECT_EQ(handed.begun, (Indices{5, 6, 7}));
        EXPECT_TRUE(handed.sentNothing.empty());
        places.ended(5, false, at(30100ms));
        EXPECT_EQ(beginAll(places, 30100ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("six pictures that send a head and nothing, then four good ones, on one site");
        DownloadPlaces places(page("ssssssssss"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.answered(i);
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {6, 7}) {
            places.received(i, at(5100ms));
            places.ended(i, false, at(5100ms));
        }
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8, 9}));
    }
}

// A site's untried pictures are left out once a download of it gave up and none of its pictures
// brought a byte: after one such download when it never answered, after as many as are at work
// at once when it answered, and never once one of its pictures came; the reason says which. The
// downloads still at work of a site that answered end with it.
TEST(DownloadPlaces, ASiteIsGivenUpOnlyWhenNoneOfItsPicturesCame) {
    {
        SCOPED_TRACE("thirty pictures that send a head and nothing, then four good ones elsewhere");
        DownloadPlaces places(page(std::string(30, 'h') + "gggg"), site('g'), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.answered(i);
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {4, 5, 6, 7}) places.answered(i);
        EXPECT_TRUE(beginAll(places, 10000ms).empty()) << "eight at work and waiting";
        for (const std::size_t i : {0, 1, 2}) places.ended(i, true, at(20000ms));
        EXPECT_EQ(beginAll(places, 20000ms), (Indices{8, 9, 10})) << "three that led nowhere say little";
        EXPECT_FALSE(places.givenUp(8));
        places.ended(3, true, at(20000ms));
        for (const std::size_t i : {4, 8}) EXPECT_TRUE(places.givenUp(i)) << "at work, it ends";
        EXPECT_FALSE(places.givenUp(30));
        const Handed handed = handOut(places, 20000ms);
        EXPECT_EQ(handed.sentNothing, range(11, 30));
        EXPECT_EQ(handed.begun, (Indices{30}));
        EXPECT_TRUE(handed.unanswered.empty());
        places.received(10, at(20000ms));
        EXPECT_FALSE(places.givenUp(10)) << "its bytes came as its site was given up";
        places.received(30, at(20100ms));
        places.ended(30, false, at(20100ms));
        EXPECT_EQ(beginAll(places, 20100ms), (Indices{31}));
    }
    {
        SCOPED_TRACE("a site that never answered, after one");
        DownloadPlaces places(page("dddddd"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.ended(0, true, at(20000ms));
        EXPECT_FALSE(places.givenUp(1)) << "it runs out its own wait";
        const Handed handed = handOut(places, 20000ms);
        EXPECT_EQ(handed.unanswered, (Indices{4, 5}));
        EXPECT_TRUE(handed.sentNothing.empty());
    }
    {
        SCOPED_TRACE("a site that brought one picture, after any number");
        DownloadPlaces places(page(std::string(14, 's')), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.received(0, at(5000ms));
        places.ended(0, false, at(5000ms));
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {1, 2, 3}) places.ended(i, true, at(20000ms));
        EXPECT_EQ(beginAll(places, 20000ms), (Indices{8, 9, 10, 11}));
        places.received(8, at(20100ms));
        for (const std::size_t i : {4, 5, 6, 7}) places.ended(i, true, at(25000ms));
        EXPECT_FALSE(places.givenUp(9));
        EXPECT_EQ(beginAll(places, 25000ms), (Indices{12, 13}));
    }
}

// Four pictures of site a, four of site b, then others: a's four begin at once, b's once a's
// waited 5 s, the next four at 20 s once a's gave up, and b's give up at 25 s.
void twoDeadSitesGiveUp(DownloadPlaces& places) {
    EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
    EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
    for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, true, at(20000ms));
    EXPECT_EQ(beginAll(places, 20000ms), (Indices{8, 9, 10, 11}));
    for (const std::size_t i : {4, 5, 6, 7}) places.ended(i, true, at(25000ms));
}

// Once nothing of the page's pictures came for as long as a first byte may take, no further
// picture from the web begins; the page is taken for silent, and its web pictures not yet begun
// left out, only once no download at work could still bring bytes, and it stays so. The silence
// does not run while all eight places are held by downloads waiting on their sites.
TEST(DownloadPlaces, ThePageFallsSilentOnlyWhenNothingCanStillCome) {
    {
        SCOPED_TRACE("pictures that came at 15 s, then one that begins just before the silence runs out");
        DownloadPlaces places(page("gggggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.received(i, at(15000ms));
        for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, false, at(15000ms));
        EXPECT_EQ(places.take(at(34999ms)).kind, Kind::begin);
        EXPECT_EQ(places.take(at(35000ms)).kind, Kind::wait) << "the picture begun at 34.999 s may still come";
        EXPECT_EQ(places.take(at(54998ms)).kind, Kind::wait);
        const auto next = places.take(at(54999ms));
        EXPECT_EQ(next.kind, Kind::pageSilent);
        EXPECT_EQ(next.index, 5u);
    }
    {
        SCOPED_TRACE("a picture within its wait brings bytes after the silence ran out");
        DownloadPlaces places(page("ggggggg"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, false, at(19000ms));
        EXPECT_EQ(places.take(at(19999ms)).kind, Kind::begin);
        EXPECT_EQ(places.take(at(20000ms)).kind, Kind::wait);
        places.received(4, at(20500ms));
        EXPECT_EQ(beginAll(places, 20500ms), (Indices{5, 6}));
    }
    {
        SCOPED_TRACE("two dead sites, then eight pictures of a server that takes 12 s to its first byte");
        DownloadPlaces places(page("aaaabbbbgggggggg"), "", kPlaceWait, kSilence, t0);
        twoDeadSitesGiveUp(places);
        EXPECT_EQ(places.take(at(25000ms)).kind, Kind::wait);
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::wait) << "silent 20 s, but g's pictures may still come";
        EXPECT_EQ(places.take(at(31999ms)).kind, Kind::wait);
        for (const std::size_t i : {8, 9, 10, 11}) places.received(i, at(32000ms));
        for (const std::size_t i : {8, 9, 10, 11}) places.ended(i, false, at(32500ms));
        EXPECT_EQ(beginAll(places, 32500ms), (Indices{12, 13, 14, 15}));
    }
    {
        SCOPED_TRACE("two dead sites, then pictures each on a site of its own that never answers");
        DownloadPlaces places(page("aaaabbbbcdefghijklmn"), "", kPlaceWait, kSilence, t0);
        twoDeadSitesGiveUp(places);
        EXPECT_EQ(beginAll(places, 25000ms), (Indices{12, 13, 14, 15}));
        // Silent 10 s by 10 s, none from 10 s to 20 s while all eight waited, 20 s by 30 s.
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::wait);
        for (const std::size_t i : {8, 9, 10, 11}) places.ended(i, true, at(40000ms));
        EXPECT_EQ(places.take(at(44999ms)).kind, Kind::wait);
        EXPECT_EQ(places.take(at(45000ms)).kind, Kind::pageSilent);
        places.received(12, at(45100ms));
        EXPECT_EQ(handOut(places, 45100ms).silent, (Indices{17, 18, 19})) << "it stays so";
    }
    {
        SCOPED_TRACE("sources without a site");
        DownloadPlaces places(page("a-"), "", kPlaceWait, kSilence, t0);
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::pageSilent);
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::begin);
    }
}

}  // namespace
