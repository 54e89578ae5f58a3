/*
 * Runs the Wikipedia link scan against a local fake of the API and checks the candidate list, the
 * progress reports and the requests that arrived. A scan reads the root page, then at depth 2 the
 * linked pages, and afterwards asks about the collected titles in batches to resolve redirects,
 * drop titles without a page and mark disambiguation pages. The fixture points the scanner at the
 * fake through an environment variable and records the reports. Tests set up their pages before
 * they scan, and an override can replace single answers with errors or made-up redirects.
 */
#include "spider/link_scan.h"

#include "extract/wiki/wiki_api.h"
#include "spider/redirects.h"
#include "support/fake_wiki_api.h"
#include "support/temp_dir.h"

#include "spider/candidates.h"

#include <gtest/gtest.h>


namespace {

namespace sp = qb::spider;
using qbtest::FakeWikiApi;

// Gives the markup of a parsed wiki page with one link per title, in the order given, which is
// also the order the candidates are expected in. Titles go in unescaped, so they must not hold
// quotes or markup.
std::string linksTo(const std::vector<std::string>& titles) {
    std::string html = "<div class=\"mw-parser-output\"><p>";
    for (const auto& t : titles) html += "<a href=\"/wiki/" + t + "\">" + t + "</a> ";
    return html + "</p></div>";
}

qb::PackLimits limits(int depth, int maxArticles) {
    qb::PackLimits l;
    l.depth = depth;
    l.maxArticles = maxArticles;
    // No pause between requests keeps the tests quick; the pacing test sets its own delay.
    l.requestDelayMs = 0;
    return l;
}

// The body is an empty JSON object, so the status code is the one thing that tells the scanner of
// a failure.
FakeWikiApi::Reply status(int code) {
    FakeWikiApi::Reply r;
    r.status = code;
    r.body = "{}";
    return r;
}

class LinkScan : public ::testing::Test {
protected:
    FakeWikiApi api;
    // `api` must be declared before `env`, because this initializer asks it for its address.
    // Members are destroyed in reverse order, so the variable is given up before the fake goes
    // away.
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
    std::vector<qb::PackProgress> reports;
    // The callback captures `this` and adds to `reports`, which therefore also holds the reports
    // made before a scan throws.
    sp::ProgressCallback record = [this](const qb::PackProgress& p) { reports.push_back(p); };

    // Only the batch checks carry a "titles" parameter; page reads carry "page" and are left out
    // here.
    std::vector<std::string> queriedBatches() const {
        std::vector<std::string> out;
        for (const auto& r : api.requests())
            if (r.params.count("titles")) out.push_back(r.params.at("titles"));
        return out;
    }
};

TEST_F(LinkScan, DepthZeroMakesNoRequest) {
    // The language is lowered to "en" and the key is normalised: the underscore becomes a space
    // and the first letter a capital. The third field leaves no trace in the title.
    const auto list = sp::scanWikipediaLinks({"EN", "grand_canal", "ignored"}, limits(0, 20), record, nullptr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, "Grand canal");
    EXPECT_EQ(list[0].title, "Grand canal");
    EXPECT_EQ(list[0].url, "https://en.wikipedia.org/wiki/Grand_canal");
    EXPECT_EQ(list[0].depth, 0);
    EXPECT_TRUE(list[0].selected);
    EXPECT_FALSE(list[0].redirect || list[0].disambiguation || list[0].manual);
    EXPECT_EQ(api.requestCount(), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Depth 0: only the root page.");
    EXPECT_EQ(reports[0].done, 1);
    EXPECT_EQ(reports[0].total, 1);
}

TEST_F(LinkScan, RedirectsMergeMissingDropDisambiguationWaits) {
    // Of these eight titles "Missing" has no page and falls away, and "Alias" and "Alias2" fold
    // into "Kept", which leaves five candidates besides the root.
    api.addPage("en", "Root", linksTo({"Alias", "Moved", "Kept", "Missing", "Choice", "Other", "Third", "Alias2"}));
    api.addRedirect("en", "Typed root", "Root");
    for (const char* t : {"Kept", "Other", "Third", "Target"}) api.addPage("en", t, "<p></p>");
    api.addPage("en", "Choice", "<p></p>", {}, true);
    api.addRedirect("en", "Alias", "Kept");  // also linked under its own title
    api.addRedirect("en", "Alias2", "Kept");
    api.addRedirect("en", "Moved", "Target");  // reached only through the redirect

    const auto list = sp::scanWikipediaLinks({"en", "Typed root", ""}, limits(1, 3), record, nullptr);
    // A merged page takes the place of the first title that led to it: "Kept" comes before
    // "Target" because "Alias" was linked before "Moved".
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"Root", "Kept", "Target", "Choice", "Other", "Third"}));
    EXPECT_TRUE(list[0].redirect) << "the root was typed under a redirect";
    EXPECT_EQ(list[0].url, "https://en.wikipedia.org/wiki/Root");
    // "Kept" was also linked under its own title, so it is not marked as a redirect, unlike
    // "Target", which was reached through "Moved" alone.
    EXPECT_FALSE(qbtest::findCandidate(list, "Kept")->redirect);
    EXPECT_EQ(qbtest::findCandidate(list, "Kept")->linkCount, 1) << "one referring page, however many titles";
    EXPECT_TRUE(qbtest::findCandidate(list, "Target")->redirect);
    EXPECT_EQ(qbtest::findCandidate(list, "Target")->parentKey, "Root");
    EXPECT_TRUE(qbtest::findCandidate(list, "Choice")->disambiguation);
    // The root and the first two depth-1 pages that are no disambiguation page.
    std::vector<std::string> selected;
    for (const auto& c : list)
        if (c.selected) selected.push_back(c.key);
    EXPECT_EQ(selected, (std::vector<std::string>{"Root", "Kept", "Target"}));
    // The scan leaves the redirects it met where lookupRedirect finds them, the root's own one
    // included.
    EXPECT_EQ(sp::lookupRedirect("en", "Typed root"), "Root");
    EXPECT_EQ(sp::lookupRedirect("en", "Moved"), "Target");

    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0].message, "Reading the root article.");
    EXPECT_EQ(reports[0].item, "Typed root");
    EXPECT_EQ(reports[1].message, "Found 8 linked articles.");
    EXPECT_EQ(reports[1].item, "Root");
    EXPECT_EQ(reports[2].message, "Checking for disambiguation pages.");
    EXPECT_EQ(reports.back().message, "Found 5 candidates.");
    // At depth 1 the root is the one page read, so the counter ends at 1 of 1 however many
    // candidates turn up.
    EXPECT_EQ(reports.back().done, 1);
    EXPECT_EQ(reports.back().total, 1);
}

// A root with one link: its counts say one as one.
TEST_F(LinkScan, OneLinkIsCountedAsOne) {
    api.addPage("en", "Root", linksTo({"Kept"}));
    api.addPage("en", "Kept", "<p></p>");
    const auto list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(1, 20), record, nullptr);
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"Root", "Kept"}));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[1].message, "Found 1 linked article.");
    EXPECT_EQ(reports.back().message, "Found 1 candidate.");
}

TEST_F(LinkScan, TheCapBoundsTheList) {
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("Page " + std::to_string(i));
    api.addPage("en", "Root", linksTo(many));
    for (const auto& t : many) api.addPage("en", t, "<p></p>");

    // With one article allowed the list stops at five: the root and "Page 0" to "Page 3". The root
    // takes the only selection.
    auto list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(1, 1), {}, nullptr);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4].key, "Page 3");
    for (const auto& c : list) EXPECT_EQ(c.selected, c.depth == 0) << c.key;

    // A maximum of zero or less still leaves the root, and leaves it selected.
    for (int max : {0, -3}) {
        list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(1, max), {}, nullptr);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].selected);
    }
}

TEST_F(LinkScan, AFullListAsksForNoFurtherPage) {
    // One article at most gives room for five candidates.
    api.addPage("en", "Full", linksTo({"Page 0", "Page 1", "Page 2", "Page 3"}));
    api.addPage("en", "Roomy", linksTo({"Page 0", "Page 1", "Page 2"}));
    // `t` is a std::string so that "Deep " + t joins text; with a plain const char* that
    // expression would not compile.
    for (const std::string t : {"Page 0", "Page 1", "Page 2", "Page 3"}) {
        api.addPage("en", t, linksTo({"Deep " + t}));
        api.addPage("en", "Deep " + t, "<p></p>");
    }
    struct Case {
        const char* root;
        std::vector<std::string> pagesRead;
    };
    const Case cases[] = {
        {"Full", {"Full"}},
        {"Roomy", {"Roomy", "Page 0"}},  // its one link fills the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // Both cases share one fake, so requests from before this scan have to be skipped.
        const std::size_t before = api.requests().size();
        // "Full" and its four links already make five, so no linked page is read. "Roomy" starts
        // with four entries, and the deep link found on "Page 0" is the fifth, so "Page 1" is not
        // read any more.
        const auto list = sp::scanWikipediaLinks({"en", c.root, ""}, limits(2, 1), {}, nullptr);
        EXPECT_EQ(list.size(), 5u);
        std::vector<std::string> read;
        const auto requests = api.requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            if (requests[i].params.count("page")) read.push_back(requests[i].params.at("page"));
        EXPECT_EQ(read, c.pagesRead);
    }
}

TEST_F(LinkScan, QueryChecksGoInBatchesOfFifty) {
    std::vector<std::string> many;
    // Together with the root these make 120 titles, which split into batches of 50, 50 and 20.
    for (int i = 0; i < 119; ++i) many.push_back("P" + std::to_string(i));
    api.addPage("en", "Root", linksTo(many));
    for (const auto& t : many) api.addPage("en", t, "<p></p>");
    const auto list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(1, 30), record, nullptr);
    EXPECT_EQ(list.size(), 120u);
    const auto batches = queriedBatches();
    ASSERT_EQ(batches.size(), 3u);
    // Titles in a query are joined by "|", so their number is one more than the number of bars.
    auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '|') + 1; };
    EXPECT_EQ(count(batches[0]), 50);
    EXPECT_EQ(count(batches[1]), 50);
    EXPECT_EQ(count(batches[2]), 20);
    EXPECT_EQ(batches[0].substr(0, 8), "Root|P0|");
    EXPECT_EQ(reports.back().message, "Found 119 candidates.");
}

TEST_F(LinkScan, RedirectChainsStopAfterFiveSteps) {
    api.addPage("en", "Root", linksTo({"R0", "L1"}));
    // A chain of seven redirects and a loop, answered in one query.
    api.setOverride([](const FakeWikiApi::Request& r) -> std::optional<FakeWikiApi::Reply> {
        // Only queries get the made-up answer. Page reads fall through to the fake's own pages, so
        // the root's links are still found.
        if (r.params.count("action") && r.params.at("action") == "query") {
            nlohmann::json redirects = nlohmann::json::array();
            for (int i = 0; i < 7; ++i) redirects.push_back({{"from", "R" + std::to_string(i)}, {"to", "R" + std::to_string(i + 1)}});
            redirects.push_back({{"from", "L1"}, {"to", "L2"}});
            redirects.push_back({{"from", "L2"}, {"to", "L1"}});
            FakeWikiApi::Reply reply;
            // The page list is empty, so no title is reported as missing and none is dropped for
            // that reason.
            reply.body = nlohmann::json{{"query", {{"redirects", redirects}, {"pages", nlohmann::json::array()}}}}.dump();
            return reply;
        }
        return std::nullopt;
    });
    const auto list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(1, 20), {}, nullptr);
    // Five steps from "R0" end at "R5", although the chain goes on to "R7". In the loop, five
    // steps from "L1" go L2, L1, L2, L1, L2 and stop there.
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"Root", "R5", "L2"}));
}

TEST_F(LinkScan, DepthTwoFailuresBecomeIssuesAndTheScanGoesOn) {
    api.addPage("en", "Root", linksTo({"A", "Bad", "B"}));
    api.addPage("en", "A", linksTo({"Shared", "Root", "A"}));
    api.addPage("en", "B", linksTo({"Shared", "A"}));
    api.addPage("en", "Shared", "<p></p>");
    int queries = 0;
    api.setOverride([&queries](const FakeWikiApi::Request& r) -> std::optional<FakeWikiApi::Reply> {
        if (r.params.count("page") && r.params.at("page") == "Bad") return status(500);
        // The parameter test comes first, so that only batch checks are counted. The first try and
        // three retries use up the four refusals, and the batch is then given up.
        if (r.params.count("titles") && queries++ < 4) return status(503);  // through every retry
        return std::nullopt;
    });
    qb::extract::detail::HttpTuning fast;
    // One second of waiting lasts a millisecond here, so the reported waits of 2, 4 and 8 seconds
    // take about 14 ms in all.
    fast.waitSecond = std::chrono::milliseconds(1);
    qb::extract::detail::ScopedHttpTuning tuning(fast);

    const auto list = sp::scanWikipediaLinks({"en", "Root", ""}, limits(2, 20), record, nullptr);
    // The failed query batch leaves every title unchecked, so Bad stays.
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"Root", "A", "Bad", "B", "Shared"}));
    // A page counts once for each other page that links to it: "Shared" from A and B, "A" from the
    // root and B, and the root from A. A's link to itself adds nothing. The parent is the page
    // that led there first.
    EXPECT_EQ(qbtest::findCandidate(list, "Shared")->linkCount, 2);
    EXPECT_EQ(qbtest::findCandidate(list, "Shared")->parentKey, "A");
    EXPECT_EQ(qbtest::findCandidate(list, "A")->linkCount, 2);
    EXPECT_EQ(qbtest::findCandidate(list, "Root")->linkCount, 1);

    const auto& issues = reports.back().issues;
    // The issues stand in the order they arose: "Bad" failed while pages were being read, and the
    // batch check came after that. The second one is filed under the root's key.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].key, "Bad");
    EXPECT_EQ(issues[0].title, "Bad");
    EXPECT_EQ(issues[0].reason, "Wikipedia answered with HTTP 500.");
    EXPECT_EQ(issues[1].key, "Root");
    EXPECT_EQ(issues[1].title, "Disambiguation check");
    EXPECT_EQ(issues[1].reason, "Wikipedia answered with HTTP 503.");

    std::vector<std::string> waits;
    for (const auto& p : reports)
        if (p.message.rfind("rate limited", 0) == 0) waits.push_back(p.message);
    EXPECT_EQ(waits, (std::vector<std::string>{"rate limited, waiting 2s", "rate limited, waiting 4s",
                                               "rate limited, waiting 8s"}));
    // Each depth-2 page is announced with its counter.
    std::vector<std::pair<int, std::string>> pages;
    for (const auto& p : reports)
        if (p.message.empty()) pages.emplace_back(p.done, p.item);
    EXPECT_EQ(pages, (std::vector<std::pair<int, std::string>>{{1, "A"}, {2, "Bad"}, {3, "B"}}));
    EXPECT_EQ(reports.back().done, 4);
    EXPECT_EQ(reports.back().total, 4);
}

TEST_F(LinkScan, RootFailureEndsTheScan) {
    try {
        sp::scanWikipediaLinks({"en", "Nothing here", ""}, limits(1, 20), record, nullptr);
        FAIL();
    } catch (const sp::CancelledError&) {
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Wikipedia API error: The page you specified doesn't exist.");
    }
    // Only the announcement that the root is being read went out; the failure arrives as an
    // exception and not as a report.
    ASSERT_EQ(reports.size(), 1u);
}

TEST_F(LinkScan, RequestsArePacedAndCancelReportsOnce) {
    api.addPage("en", "Root", linksTo({"A", "B", "C"}));
    for (const char* t : {"A", "B", "C"}) api.addPage("en", t, linksTo({"Root"}));
    qb::PackLimits l = limits(2, 20);
    l.requestDelayMs = 120;
    sp::scanWikipediaLinks({"en", "Root", ""}, l, {}, nullptr);
    const auto requests = api.requests();
    // Five requests are the root, its three linked pages and one batch check for the four titles.
    ASSERT_EQ(requests.size(), 5u);
    // The gaps are measured between arrivals at the fake, beginning with the second request, as
    // the first has none before it.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, std::chrono::milliseconds(120)) << i;

    sp::CancelFlag flag{false};
    reports.clear();
    // The callback throws on each report, and the scan has to swallow that and go on. The flag is
    // set before the throw, so the cancel still takes effect.
    sp::ProgressCallback cancelAtB = [&](const qb::PackProgress& p) {
        reports.push_back(p);
        if (p.item == "B") flag = true;
        throw std::runtime_error("callbacks may throw");
    };
    EXPECT_THROW(sp::scanWikipediaLinks({"en", "Root", ""}, l, cancelAtB, &flag), sp::CancelledError);
    ASSERT_GE(reports.size(), 2u);
    const auto& last = reports.back();
    EXPECT_EQ(last.phase, qb::PackPhase::cancelled);
    EXPECT_EQ(last.message, "Cancelled.");
    EXPECT_EQ(last.item, "B");
    // The flag goes up as "B" is announced, when the root and "A" have been read: 2 of 4.
    EXPECT_EQ(last.done, 2);
    EXPECT_EQ(last.total, 4);
}

TEST(ApplyTitleMapping, ReadsOnlyWellFormedPairs) {
    const nlohmann::json query = nlohmann::json::parse(
        R"({"normalized":[{"from":"a","to":"A"},{"from":"b"},{"from":1,"to":"x"},"junk",{"from":"a","to":"A2"}],
            "redirects":"not a list"})");
    std::map<std::string, std::string> map;
    // A pair without "to", one whose "from" is a number and a plain string are passed over. "a"
    // appears twice and the later target wins, giving "A2".
    sp::applyTitleMapping(query, "normalized", map);
    // A string in place of the list, and in the next call an array in place of the query object,
    // must leave the map as it was and not throw.
    sp::applyTitleMapping(query, "redirects", map);
    sp::applyTitleMapping(nlohmann::json::array(), "normalized", map);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "A2"}}));
}

}  // namespace
