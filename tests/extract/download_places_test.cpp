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
        DownloadPlaces places(page("ddddgggggg"), kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        const auto wait = places.take(at(0ms));
        EXPECT_EQ(wait.kind, Kind::wait);
        EXPECT_EQ(wait.until, at(kPlaceWait));
        EXPECT_TRUE(beginAll(places, kPlaceWait - 1ms).empty());
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{4, 5, 6, 7}));
        for (const std::size_t i : {4, 5, 6, 7}) places.heard(i);
        places.ended(4, false);
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("four dead pictures in the middle");
        DownloadPlaces places(page("ggddddgggg"), kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.heard(0);
        places.heard(1);
        places.ended(0, false);
        places.ended(1, false);
        EXPECT_EQ(beginAll(places, 100ms), (Indices{4, 5}));
        EXPECT_TRUE(beginAll(places, 4999ms).empty());
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{6, 7}));
        EXPECT_EQ(beginAll(places, 5100ms), (Indices{8, 9}));
    }
    {
        SCOPED_TRACE("eight dead pictures first");
        DownloadPlaces places(page("ddddddddgg"), kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, kPlaceWait), (Indices{8, 9}));  // the dead site's next ones wait
        places.ended(8, false);
        places.ended(9, false);
        EXPECT_EQ(places.take(at(6000ms)).kind, Kind::wait);
        places.ended(0, true);  // unanswered: the site never answered any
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
        DownloadPlaces places(page("gggggggg"), kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_TRUE(beginAll(places, 5500ms).empty()) << "its next pictures wait for its answer";
        for (const std::size_t i : {0, 1, 2, 3}) places.heard(i);
        EXPECT_TRUE(beginAll(places, 6000ms).empty()) << "four at work";
        places.ended(0, false);
        EXPECT_EQ(beginAll(places, 6500ms), (Indices{4}));
    }
    {
        SCOPED_TRACE("a site that answered one picture and not the next");
        DownloadPlaces places(page("gggggg"), kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.heard(0);
        places.ended(0, false);
        for (const std::size_t i : {1, 2, 3}) places.ended(i, true);
        EXPECT_EQ(beginAll(places, 20000ms), (Indices{4, 5}));
    }
    {
        SCOPED_TRACE("two dead sites");
        std::vector<std::string> sites(4, "http://a:80");
        sites.insert(sites.end(), 4, "http://b:80");
        sites.insert(sites.end(), 4, "http://c:80");
        DownloadPlaces places(sites, kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        EXPECT_EQ(beginAll(places, 5000ms), (Indices{4, 5, 6, 7}));
        EXPECT_TRUE(beginAll(places, 10000ms).empty());
        places.ended(0, false);
        EXPECT_EQ(beginAll(places, 10000ms), (Indices{8}));
    }
    {
        SCOPED_TRACE("sources without a site");
        DownloadPlaces places({"", "", "", "", ""}, kPlaceWait);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{0, 1, 2, 3}));
        places.ended(0, true);
        EXPECT_EQ(beginAll(places, 0ms), (Indices{4}));
    }
}

}  // namespace
