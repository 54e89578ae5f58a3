// Which of a page's pictures begin when, with sites that answer, answer late or never.
#include "extract/download_places.h"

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

// The sources begun at now, in order, until none may begin.
std::vector<std::size_t> beginAll(DownloadPlaces& places, std::chrono::milliseconds now) {
    std::vector<std::size_t> begun;
    for (;;) {
        const auto next = places.take(at(now));
        if (next.kind != Kind::begin) return begun;
        begun.push_back(next.index);
    }
}

// Sites of the page in order: "d" a dead site, "g" a good one.
std::vector<std::string> page(const std::string& shape) {
    std::vector<std::string> sites;
    for (const char c : shape) sites.push_back(c == 'd' ? "http://dead:80" : "http://good:80");
    return sites;
}

using Indices = std::vector<std::size_t>;

// Four pictures of a site that never answers take the four places; once they waited for their
// site as long as a place is held, the good pictures after them begin, and once one of them went
// unanswered the dead site's pictures not yet begun are left out untried.
TEST(DownloadPlaces, ADeadSiteHoldsNoPlaceAfterItsWait) {
    {
        SCOPED_TRACE("four dead pictures first");
        DownloadPlaces places(page("ddddgggggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        const auto wait = places.take(at(0ms));
        EXPECT_EQ(wait.kind, Kind::wait);
        EXPECT_EQ(wait.until, at(kPlaceWait));
        EXPECT_TRUE(beginAll(places, kPlaceWait - 1ms).empty());
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {4, 5, 6, 7}) places.heard(i, at(5050ms));
        places.ended(4, false, at(5100ms));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("four dead pictures in the middle");
        DownloadPlaces places(page("ggddddgggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.heard(0, at(50ms));
        places.heard(1, at(50ms));
        places.ended(0, false, at(50ms));
        places.ended(1, false, at(50ms));
        EXPECT_EQ(beginAll(places, 100ms), (Indices{4, 5}));
        EXPECT_TRUE(beginAll(places, 4999ms).empty());
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{6, 7}));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8, 9}));
    }
    {
        SCOPED_TRACE("eight dead pictures first");
        DownloadPlaces places(page("ddddddddgg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{8, 9}));  // the dead site's next ones wait
        places.ended(8, false, at(5500ms));
        places.ended(9, false, at(5500ms));
        EXPECT_EQ(places.take(at(6000ms)).kind, Kind::wait);
        places.ended(0, true, at(20000ms));  // unanswered: the site never answered any
        for (const std::size_t i : {4, 5, 6, 7}) {
            const auto next = places.take(at(20000ms));
            EXPECT_EQ(next.kind, Kind::leaveOut);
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
        DownloadPlaces places(page("gggggggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_TRUE(beginAll(places, 5500ms).empty()) << "its next pictures wait for its answer";
        for (const std::size_t i : {0, 1, 2, 3}) places.heard(i, at(6000ms));
        EXPECT_TRUE(beginAll(places, 6000ms).empty()) << "four at work";
        places.ended(0, false, at(6000ms));
        EXPECT_EQ(beginAll(places, 6500ms), (Indices{4}));
    }
    {
        SCOPED_TRACE("a site that answered one picture and not the next");
        DownloadPlaces places(page("gggggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.heard(0, at(1000ms));
        places.ended(0, false, at(1000ms));
        for (const std::size_t i : {1, 2, 3}) places.ended(i, true, at(20000ms));
        EXPECT_EQ(beginAll(places, 20000ms), (Indices{4, 5}));
    }
    {
        SCOPED_TRACE("two dead sites");
        std::vector<std::string> sites(4, "http://a:80");
        sites.insert(sites.end(), 4, "http://b:80");
        sites.insert(sites.end(), 4, "http://c:80");
        DownloadPlaces places(sites, kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
        EXPECT_TRUE(beginAll(places, 10000ms).empty());
        places.ended(0, false, at(10000ms));
        EXPECT_EQ(beginAll(places, 10000ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("sources without a site");
        DownloadPlaces places({"", "", "", "", ""}, kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.ended(0, true, at(0ms));
        EXPECT_EQ(beginAll(places, 0ms), (Indices{4}));
    }
}

// Once nothing of the page's pictures came for as long as a first byte may take, no further
// picture from the web begins, and none does again; that silence runs while the page waits on
// its sites, but not while all eight places are held by downloads waiting on theirs.
TEST(DownloadPlaces, ThePageFallsSilentOnlyWhileItCouldTry) {
    {
        SCOPED_TRACE("pictures that came at 15 s, then nothing");
        DownloadPlaces places(page("gggggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.heard(i, at(15000ms));
        for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, false, at(15000ms));
        EXPECT_EQ(places.take(at(34999ms)).kind, Kind::begin);
        const auto next = places.take(at(35000ms));
        EXPECT_EQ(next.kind, Kind::pageSilent);
        EXPECT_EQ(next.index, 5u);
    }
    {
        SCOPED_TRACE("a site that sends nothing from the start");
        DownloadPlaces places(page("ggggggg"), kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, false, at(19000ms));
        EXPECT_EQ(places.take(at(19999ms)).kind, Kind::begin);
        EXPECT_EQ(places.take(at(20000ms)).kind, Kind::pageSilent);
        places.heard(4, at(20500ms));
        EXPECT_EQ(places.take(at(20500ms)).kind, Kind::pageSilent) << "it stays so";
    }
    {
        SCOPED_TRACE("two dead sites hold every place from 10 s to 25 s");
        std::vector<std::string> sites(4, "http://a:80");
        sites.insert(sites.end(), 4, "http://b:80");
        for (const char* site : {"http://c:80", "http://d:80", "http://e:80"}) sites.push_back(site);
        DownloadPlaces places(sites, kPlaceWait, kSilence, t0);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
        EXPECT_TRUE(beginAll(places, 24000ms).empty());
        for (const std::size_t i : {0, 1, 2, 3}) places.ended(i, true, at(25000ms));
        EXPECT_EQ(places.take(at(25000ms)).kind, Kind::begin);  // silent 10 s: none ran while all eight waited
        EXPECT_EQ(places.take(at(34999ms)).kind, Kind::begin);
        EXPECT_EQ(places.take(at(35000ms)).kind, Kind::pageSilent);
    }
    {
        SCOPED_TRACE("sources without a site");
        DownloadPlaces places({"http://a:80", ""}, kPlaceWait, kSilence, t0);
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::pageSilent);
        EXPECT_EQ(places.take(at(30000ms)).kind, Kind::begin);
    }
}

}  // namespace
