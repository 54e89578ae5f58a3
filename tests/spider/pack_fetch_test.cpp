#include "spider/pack_fetch.h"

#include "core/helpers.h"
#include "extract/document/nesting_limit.h"
#include "extract/fetch/http.h"
#include "extract/wiki/wiki_api.h"
#include "spider/redirects.h"
#include "spider/titles.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


namespace {

namespace sp = qb::spider;
using qbtest::FakeWikiApi;

// Returns the text between the first opening mark and the next closing one, or nothing if the
// opening mark is absent. Without a closing mark the length becomes huge and substr stops at the
// end, giving the rest of the text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return "";
    const std::size_t b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

// Plain stand-ins for article extraction, so that the run itself is what is tested.
struct Extraction {
    // Collects the options of each extraction in call order, so a test can check how the pack's
    // limits were passed on.
    std::vector<qb::ExtractOptions> seen;

    // The first function serves wiki pages, the second web pages. Both capture this, so the object
    // has to outlive the run that uses them; the fixture keeps it as a member.
    sp::detail::PageExtractors extractors() {
        return {[this](const std::string& html, const std::string& url, const qb::ExtractOptions& o,
                       std::vector<std::string>*) {
                    seen.push_back(o);
                    qb::Article a;
                    a.title = between(html, "<h1 id=\"firstHeading\">", "</h1>");
                    a.sourceUrl = url;
                    a.bodyHtml = between(html, "<div id=\"mw-content-text\" lang=\"en\">", "</div></body>");
                    // Two images on each wiki page, so that a limit of one has something to cut.
                    a.images = {{"a.png", ""}, {"b.png", ""}};
                    return a;
                },
                [this](const qb::RawInput& raw, const qb::ExtractOptions& o, std::vector<std::string>*) {
                    seen.push_back(o);
                    // Blank content fails like a page with nothing to extract; the test with web
                    // pages expects this very message in the page's error.
                    if (qb::trim(raw.content).empty()) throw std::runtime_error("No HTML to extract. Fetch the page first.");
                    qb::Article a;
                    a.title = between(raw.content, "<title>", "</title>");
                    a.sourceUrl = raw.sourceUrl.value_or("");
                    a.bodyHtml = raw.content;
                    return a;
                }};
    }
};

qb::PackCandidate candidate(const std::string& key, bool selected = true) {
    qb::PackCandidate c;
    c.key = key;
    // The title differs from the key so that a test can tell which of the two a report carries.
    c.title = key + " title";
    c.url = sp::wikiArticleUrl("en", key);
    c.selected = selected;
    return c;
}

std::vector<std::string> keys(const qb::Pack& pack) {
    std::vector<std::string> out;
    for (const auto& p : pack.pages) out.push_back(p.candidate.key);
    return out;
}

class PackFetch : public ::testing::Test {
protected:
    // The order of these members matters: env reads the address of api while it is constructed,
    // and on destruction the override goes before the server it names.
    FakeWikiApi api;
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
    Extraction extraction;
    std::vector<qb::PackProgress> reports;
    // The default progress callback. It runs for each report and keeps a copy, so reports holds
    // the full sequence after a run.
    sp::ProgressCallback record = [this](const qb::PackProgress& p) { reports.push_back(p); };

    qb::Pack wikiPack(const std::vector<qb::PackCandidate>& candidates, const std::string& root, int delayMs = 0) {
        qb::PackLimits limits;
        limits.requestDelayMs = delayMs;
        // The root is passed by key and need not be among the candidates; one test relies on that.
        qb::Pack pack = sp::newPack(qb::PackKind::wikipedia, root, sp::wikiArticleUrl("en", root), "Pack", limits);
        sp::setPackPages(pack, candidates);
        return pack;
    }
    qb::Pack run(qb::Pack pack, const sp::CancelFlag* cancel = nullptr, const sp::ProgressCallback* progress = nullptr) {
        // Calls the variant that takes extractors. A null progress means the recording callback, a
        // null cancel means a run that cannot be cancelled.
        return sp::detail::fetchPackPages(std::move(pack), {}, progress ? *progress : record, cancel,
                                          extraction.extractors());
    }
    void addPages(const std::vector<std::string>& titles) {
        for (const auto& t : titles) api.addPage("en", t, "<p>" + t + " text</p>");
    }
};

TEST_F(PackFetch, NewPackAndPages) {
    qb::PackLimits limits;
    limits.maxArticles = 7;
    qb::Pack pack = sp::newPack(qb::PackKind::web, "k", "https://s.test/k", "Title", limits);
    EXPECT_EQ(pack.id.size(), 36u);
    EXPECT_EQ(pack.kind, qb::PackKind::web);
    EXPECT_EQ(pack.createdAt, pack.updatedAt);
    EXPECT_EQ(pack.limits.maxArticles, 7);
    // The same kind and key still give a new id, so two packs of one root stay apart.
    EXPECT_NE(sp::newPack(qb::PackKind::web, "k", "", "", limits).id, pack.id);

    pack.externalLinks.push_back({"x", "x", "x", "k"});
    sp::setPackPages(pack, {candidate("A"), candidate("B", false)});
    pack.pages[0].article = qb::Article{};
    // Setting pages again replaces the list as a whole: A's article is not carried over to C, and
    // B does not linger. The external links belong to the pack and survive.
    sp::setPackPages(pack, {candidate("C")});
    ASSERT_EQ(pack.pages.size(), 1u);
    EXPECT_EQ(pack.pages[0].candidate.title, "C title");
    EXPECT_EQ(pack.pages[0].state, qb::PackPageState::queued);
    EXPECT_FALSE(pack.pages[0].article);
    EXPECT_EQ(pack.externalLinks.size(), 1u);
}

// Root is given last and must be fetched first, while Two and Gone keep their order behind it.
TEST_F(PackFetch, RootFirstOnePageFailsTheRunGoesOn) {
    addPages({"Root", "Two"});
    qb::Pack pack = wikiPack({candidate("Two"), candidate("Gone"), candidate("Root")}, "Root");
    pack.limits.includeInfobox = true;
    pack.limits.maxImagesPerArticle = 1;
    // A marker that no clock would produce, so the later check does not depend on time passing.
    pack.updatedAt = "old";
    // Index 1 is Gone here, but Root moves to the front during the run, so the same page is at
    // index 2 in the checks below. Its older body must be cleared when the fetch fails.
    pack.pages[1].fetchedBodyHtml = "<p>an earlier fetch</p>";
    pack = run(std::move(pack));

    EXPECT_EQ(keys(pack), (std::vector<std::string>{"Root", "Two", "Gone"}));
    EXPECT_NE(pack.updatedAt, "old");
    EXPECT_EQ(pack.pages[0].state, qb::PackPageState::done);
    ASSERT_TRUE(pack.pages[0].article);
    EXPECT_EQ(pack.pages[0].article->title, "Root");
    // The extractor returned two images; the limit of one cut the second.
    EXPECT_EQ(pack.pages[0].article->images.size(), 1u);
    EXPECT_EQ(pack.pages[2].state, qb::PackPageState::failed);
    EXPECT_EQ(pack.pages[2].error, "Wikipedia could not find this article: The page you specified doesn't exist.");
    EXPECT_FALSE(pack.pages[2].article);
    // The body as fetched is kept beside the article, so that it is still there after the
    // article's links have been rewritten.
    EXPECT_EQ(pack.pages[0].fetchedBodyHtml, pack.pages[0].article->bodyHtml);
    EXPECT_EQ(pack.pages[2].fetchedBodyHtml, "");
    ASSERT_FALSE(extraction.seen.empty());
    EXPECT_TRUE(extraction.seen[0].keepInfobox);
    EXPECT_FALSE(extraction.seen[0].keepReferences);

    // Two reports per page, then the closing one.
    ASSERT_EQ(reports.size(), 7u);
    // The number done counts pages dealt with, failed ones included: Gone takes it from 2 to 3.
    const std::pair<int, std::string> expected[] = {{0, "Root title"}, {1, "Root title"}, {1, "Two title"},
                                                    {2, "Two title"},  {2, "Gone title"}, {3, "Gone title"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reports[i].phase, qb::PackPhase::fetching);
        EXPECT_EQ(reports[i].done, expected[i].first);
        EXPECT_EQ(reports[i].item, expected[i].second);
        EXPECT_EQ(reports[i].total, 3);
    }
    // Report 4 announces Gone before its request, so the issue first shows in report 5.
    EXPECT_TRUE(reports[4].issues.empty());
    ASSERT_EQ(reports[5].issues.size(), 1u);
    EXPECT_EQ(reports[5].issues[0].key, "Gone");
    EXPECT_EQ(reports[5].issues[0].title, "Gone title");
    EXPECT_EQ(reports[6].phase, qb::PackPhase::complete);
    // Counts successes, hence 2 although the number done reached 3.
    EXPECT_EQ(reports[6].message, "Fetched 2 of 3 pages.");
    EXPECT_EQ(reports[6].item, "");
}

// The root Nope is not among the candidates, so the order stays as given. A run in which nothing
// succeeds ends as failed, whereas a run with nothing to do ends as complete, with a single
// report.
TEST_F(PackFetch, EveryPageFailsOrNoneIsSelected) {
    qb::Pack pack = run(wikiPack({candidate("X"), candidate("Y")}, "Nope"));
    EXPECT_EQ(keys(pack), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(reports.back().phase, qb::PackPhase::failed);
    EXPECT_EQ(reports.back().message, "No page could be fetched.");
    for (const auto& p : pack.pages) EXPECT_EQ(p.state, qb::PackPageState::failed);

    reports.clear();
    // The first run has already used the same API, so the check compares against this count
    // instead of zero.
    const int before = api.requestCount();
    pack = run(wikiPack({candidate("X", false), candidate("Y", false)}, "X"));
    EXPECT_EQ(api.requestCount(), before);
    for (const auto& p : pack.pages) EXPECT_EQ(p.state, qb::PackPageState::skipped);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].phase, qb::PackPhase::complete);
    EXPECT_EQ(reports[0].done, 0);
    EXPECT_EQ(reports[0].total, 0);
    EXPECT_EQ(reports[0].message, "Fetched 0 of 0 pages.");
}

// The delay of 300 ms leaves a pause before the third request. The flag is raised as P3 is
// announced, and its request must then not go out.
TEST_F(PackFetch, CancelInTheDelayThenResume) {
    addPages({"P1", "P2", "P3", "P4", "P5"});
    qb::Pack pack = wikiPack({candidate("P1"), candidate("P2"), candidate("P3"), candidate("P4"), candidate("P5")},
                             "P1", 300);
    sp::CancelFlag flag{false};
    sp::ProgressCallback cancelAtThird = [&](const qb::PackProgress& p) {
        reports.push_back(p);
        if (p.item == "P3 title") flag = true;
        // Thrown on each report, yet the run carries on to P3: an exception from the progress
        // callback must not end the fetch.
        throw std::runtime_error("ignored");
    };
    pack.updatedAt = "old";
    pack = run(std::move(pack), &flag, &cancelAtThird);
    EXPECT_NE(pack.updatedAt, "old");
    // P1 and P2. The third page was announced but not requested.
    EXPECT_EQ(api.requestCount(), 2);
    const auto& last = reports.back();
    EXPECT_EQ(last.phase, qb::PackPhase::cancelled);
    EXPECT_EQ(last.done, 2);
    EXPECT_EQ(last.item, "P3 title");
    EXPECT_EQ(last.message, "Cancelled.");
    EXPECT_EQ(pack.pages[1].state, qb::PackPageState::done);
    // P3 goes back to queued with no error, so the next run treats it like the pages that were not
    // reached.
    for (int i : {2, 3, 4}) EXPECT_EQ(pack.pages[i].state, qb::PackPageState::queued) << i;
    EXPECT_TRUE(pack.pages[2].error.empty());

    // The second run fetches the rest, its first request at once and the next ones paced.
    pack.pages[4].candidate.selected = false;
    pack.pages[0].candidate.selected = false;  // done and unselected: skipped, article kept
    reports.clear();
    // The same flag is passed again and has to be lowered, or the second run would be cancelled
    // too.
    flag = false;
    const auto start = std::chrono::steady_clock::now();
    pack = run(std::move(pack), &flag);
    auto requests = api.requests();
    // The API counts across both runs: two requests from the first and two from this one, so
    // indexes 2 and 3 belong to the second run.
    ASSERT_EQ(requests.size(), 4u);
    // The bound lies below the delay of 300 ms, so a pause before the first request would break
    // it.
    EXPECT_LT(requests[2].at - start, std::chrono::milliseconds(250));
    EXPECT_GE(requests[3].at - requests[2].at, std::chrono::milliseconds(300));
    EXPECT_EQ(requests[2].params["page"], "P3");
    EXPECT_EQ(requests[3].params["page"], "P4");
    EXPECT_EQ(pack.pages[0].state, qb::PackPageState::skipped);
    EXPECT_TRUE(pack.pages[0].article);
    EXPECT_EQ(pack.pages[4].state, qb::PackPageState::skipped);
    ASSERT_FALSE(reports.empty());
    // P2 is done already, and P1 and P5 are unselected, so the total covers P3 and P4.
    EXPECT_EQ(reports.back().message, "Fetched 2 of 2 pages.");
}

// The state alone does not spare a page from being fetched; it must have its article as well.
TEST_F(PackFetch, DoneWithoutArticleIsFetchedAgainAndRedirectsAreRemembered) {
    api.addPage("en", "Canonical name", "<p>c</p>");
    api.addRedirect("en", "Asked", "Canonical name");
    qb::Pack pack = wikiPack({candidate("Asked")}, "Asked");
    pack.pages[0].state = qb::PackPageState::done;
    pack = run(std::move(pack));
    EXPECT_EQ(api.requestCount(), 1);
    EXPECT_EQ(pack.pages[0].state, qb::PackPageState::done);
    EXPECT_EQ(pack.pages[0].candidate.key, "Asked");
    // Here the memory runs from the server's title to the key in the pack. The page keeps the key
    // it was asked under, so a link that names the canonical title can still be traced to it.
    EXPECT_EQ(sp::lookupRedirect("en", "Canonical name"), "Asked");
}

TEST_F(PackFetch, RateLimitWaitsAreReportedForThePageInHand) {
    qb::extract::detail::HttpTuning fast;
    // A second of waiting lasts one millisecond here. The wait of 3 s takes about 3 ms while the
    // report still says 3s.
    fast.waitSecond = std::chrono::milliseconds(1);
    qb::extract::detail::ScopedHttpTuning tuning(fast);
    addPages({"Busy"});
    api.failNext(1, 429, "3");
    run(wikiPack({candidate("Busy")}, "Busy"));
    // The page announced, the wait, the page finished, and the closing report.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].message, "rate limited, waiting 3s");
    EXPECT_EQ(reports[1].item, "Busy title");
    // The page still counts as unfinished while the run waits.
    EXPECT_EQ(reports[1].done, 0);
    EXPECT_EQ(reports.back().message, "Fetched 1 of 1 pages.");
}

TEST_F(PackFetch, WebPagesComeFromTheSite) {
    qbtest::LoopbackHttpServer site;
    site.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
    site.server().Get("/final", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Final</title></head><body><p>f</p></body></html>", "text/html");
    });
    site.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content(" ", "text/html"); });
    site.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 410; });
    // The routes are registered before the server starts to answer.
    site.start();

    qb::PackLimits limits;
    limits.requestDelayMs = 0;
    qb::Pack pack = sp::newPack(qb::PackKind::web, site.url("/moved"), site.url("/moved"), "Web", limits);
    std::vector<qb::PackCandidate> candidates;
    for (const char* path : {"/moved", "/empty", "/gone"}) {
        qb::PackCandidate c;
        // For web pages the address serves as the key.
        c.key = c.url = site.url(path);
        c.title = path;
        c.selected = true;
        candidates.push_back(c);
    }
    sp::setPackPages(pack, candidates);
    pack = run(std::move(pack));
    ASSERT_TRUE(pack.pages[0].article);
    EXPECT_EQ(pack.pages[0].article->title, "Final");
    // The article records the address that answered after the redirect, while the candidate keeps
    // /moved.
    EXPECT_EQ(pack.pages[0].article->sourceUrl, site.url("/final"));
    EXPECT_EQ(pack.pages[1].error, "No HTML to extract. Fetch the page first.");
    EXPECT_EQ(pack.pages[2].error, "The site answered with HTTP 410. Check the address.");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "Fetched 1 of 3 pages.");
    // A web pack must not touch the wiki API, even though the fixture has one ready.
    EXPECT_EQ(api.requestCount(), 0);
}

// A page whose article shows nothing is failed as a page that could not be read; the next
// run asks for it again.
TEST_F(PackFetch, APageThatShowsNothingCountsAsOneThatCouldNotBeRead) {
    qbtest::LoopbackHttpServer site;
    site.server().Get("/quay", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>The quay reopens.</p>", "text/html");
    });
    site.server().Get("/scripted", [](const httplib::Request&, httplib::Response& res) {
        // The page has markup, but its text is one zero-width space and a comment, so it is not
        // blank as a string and still shows nothing to a reader.
        res.set_content("<div id=\"app\">\u200B</div><!-- filled in by a script -->", "text/html");
    });
    site.start();
    qb::PackLimits limits;
    limits.requestDelayMs = 0;
    qb::Pack pack = sp::newPack(qb::PackKind::web, site.url("/quay"), site.url("/quay"), "Web", limits);
    std::vector<qb::PackCandidate> candidates;
    for (const char* path : {"/quay", "/scripted"}) {
        qb::PackCandidate c;
        c.key = c.url = site.url(path);
        c.title = path;
        c.selected = true;
        candidates.push_back(c);
    }
    sp::setPackPages(pack, candidates);
    // Checks that a failed page does not keep the body of an earlier success.
    pack.pages[1].fetchedBodyHtml = "<p>an earlier fetch</p>";
    pack = run(std::move(pack));

    const std::string message = "The page holds no article text the program could find.";
    EXPECT_EQ(pack.pages[0].state, qb::PackPageState::done);
    const qb::PackPage& scripted = pack.pages[1];
    EXPECT_EQ(scripted.state, qb::PackPageState::failed);
    EXPECT_EQ(scripted.error, message);
    EXPECT_FALSE(scripted.article);
    EXPECT_EQ(scripted.fetchedBodyHtml, "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().phase, qb::PackPhase::complete);
    EXPECT_EQ(reports.back().message, "Fetched 1 of 2 pages.");
    ASSERT_EQ(reports.back().issues.size(), 1u);
    EXPECT_EQ(reports.back().issues[0].reason, message);

    reports.clear();
    pack = run(std::move(pack));
    ASSERT_FALSE(reports.empty());
    // The second run takes up the failed page alone, since /quay is done and has its article.
    // Nothing succeeds in that run, so it reports that no page could be fetched although the pack
    // holds one.
    EXPECT_EQ(reports.back().total, 1);
    EXPECT_EQ(reports.back().message, "No page could be fetched.");
    EXPECT_EQ(pack.pages[1].error, message);
}

}  // namespace

TEST_F(PackFetch, PageNestedTooDeepIsKeptWholeAndReported) {
    // The lambda wraps one paragraph in 3000 nested elements, with another paragraph before them,
    // so that text lost at the bottom would show.
    const std::string deep = "<p>Start of the deep page.</p>" + [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "<div>";
        s += "<p>Bottom words.</p>";
        for (int i = 0; i < 3000; ++i) s += "</div>";
        return s;
    }();
    api.addPage("en", "Root", "<p>Root text.</p>");
    api.addPage("en", "Deep", deep);
    qb::Pack pack = wikiPack({candidate("Root"), candidate("Deep")}, "Root");
    pack = sp::detail::fetchPackPages(std::move(pack), {}, record, nullptr, sp::detail::articleExtractors());

    ASSERT_EQ(pack.pages.size(), 2u);
    for (const auto& page : pack.pages) ASSERT_EQ(page.state, qb::PackPageState::done) << page.error;
    EXPECT_NE(pack.pages[1].article->bodyHtml.find("Bottom words."), std::string::npos);
    std::vector<std::string> warned;
    for (const auto& r : reports)
        if (r.message == qb::extract::detail::deepNestingWarning) warned.push_back(r.item);
    // Comparing the full list shows that Deep is warned about once and Root not at all.
    EXPECT_EQ(warned, std::vector<std::string>{"Deep title"});
}
