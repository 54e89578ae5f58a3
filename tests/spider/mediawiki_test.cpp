// The spider against a real MediaWiki on loopback: link scan, page fetch and rewriting of
// what the real server answers.
#include "extract/wiki/wiki_api.h"
#include "spider/link_scan.h"
#include "spider/pack_fetch.h"
#include "spider/pack_rewrite.h"
#include "spider/redirects.h"
#include "spider/wiki_page.h"
#include "spider/wiki_root.h"
#include "support/mediawiki_server.h"
#include "support/temp_dir.h"

#include "extract/document/dom.h"
#include "extract/document/selector.h"

#include "spider/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using qbtest::MediaWikiServer;
namespace sp = qb::spider;

// A dozen small articles: links between them, redirects, a redirect chain and a loop, red
// links, links into other namespaces and non-ASCII titles. Link targets come first.
std::vector<MediaWikiServer::Page> wikiPages() {
    // The tests below derive their link lists, depths and referrer counts from these texts, so
    // adding or removing one link here changes expected values in several of them. Nowhere, Omega,
    // Talk:Beta and User:Someone are linked but have no entry, which makes them the missing
    // targets.
    return {
        {"Delta", "Delta is a leaf."},
        {"Zürich", "Zürich is a city.\n== History ==\nOld. See [[Beta]]."},
        {"Ελληνικά", "Greek. Back to [[Alpha]]."},
        {"Gamma", "Gamma links to [[Delta]] and [[Zürich]]."},
        {"Éclair", "A pastry, see [[Gamma]]."},
        {"Beta", "Beta links back to [[Alpha]], to [[Gamma]] and to [[Nowhere]]."},
        {"Epsilon", "Epsilon links to [[Delta]], [[Old Beta]], [[Omega]] and [[User:Someone]]."},
        {"Old Beta", "#REDIRECT [[Beta]]"},
        {"Chain start", "#REDIRECT [[Chain middle]]"},
        {"Chain middle", "#REDIRECT [[Gamma]]"},
        {"Loop one", "#REDIRECT [[Loop two]]"},
        {"Loop two", "#REDIRECT [[Loop one]]"},
        {"Alpha",
         "'''Alpha''' is the root. It links to [[Beta]], [[beta|Beta again]], [[Old Beta]], [[Chain start]], "
         "[[Loop one]], [[Nowhere]], [[Talk:Beta]], [[Help:Contents]], [[Zürich#History|the city]], [[Ελληνικά]], "
         "[[éclair]], [[Epsilon]], [[Alpha|itself]] and [[#Section|a section]].\n"
         "[[File:Missing picture.png|thumb|A caption naming [[Gamma]]]]\n"
         "{| class=\"infobox\"\n| [[Delta]]\n|}\n"
         "== Section ==\nText.\n[[Category:Letters]]"},
    };
}

// One server is shared by the whole suite, while the environment override belongs to the fixture
// object, which gtest builds anew for each test. The tests are skipped where the packages for a
// real server are absent.
class RealWiki : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the packages server_ stays null, and SetUp then skips before anything uses it.
        if (MediaWikiServer::missingPackages().empty()) server_ = std::make_unique<MediaWikiServer>(wikiPages());
    }
    // Destroys the server when the suite ends instead of leaving it to static destruction.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        const std::string missing = MediaWikiServer::missingPackages();
        // GTEST_SKIP returns from SetUp, so a machine without the packages does not reach the
        // assertion on the null server below.
        if (!missing.empty()) GTEST_SKIP() << "No real MediaWiki to test against: " << missing;
        // A server that was built but did not come up fails the test with its own error text. The
        // pointer is tested first in both places because it may be null.
        ASSERT_TRUE(server_ && server_->ok()) << (server_ ? server_->error() : "");
        // Must come after the server check, since the address is asked of the running server.
        env_ = std::make_unique<qbtest::ScopedEnv>(qb::extract::kWikiApiBaseEnv, server_->apiBase());
    }

    static std::unique_ptr<MediaWikiServer> server_;
    std::unique_ptr<qbtest::ScopedEnv> env_;
};

std::unique_ptr<MediaWikiServer> RealWiki::server_;

// Alpha names Beta three ways. The first two are one title, because MediaWiki capitalises the
// first letter of "beta", so Beta stands once; Old Beta is listed as written, because reading
// links does not resolve the redirects they point at. Zürich#History counts as Zürich.
TEST_F(RealWiki, ReadPageLinksKeepsArticleLinksInPageOrder) {
    const sp::PageLinks links = sp::readPageLinks("en", "Alpha", nullptr, {});
    EXPECT_EQ(links.title, "Alpha");
    // Red links, other namespaces, the self link, the section link and the infobox are
    // left out; the link that stands only in a figure caption comes last.
    EXPECT_EQ(links.links, (std::vector<std::string>{"Beta", "Old Beta", "Chain start", "Loop one", "Zürich",
                                                     "Ελληνικά", "Éclair", "Epsilon", "Gamma"}));
}

// The page asked for is itself a redirect, so both the title and the links are those of its
// target. Beta's third link, to Nowhere, is red and left out.
TEST_F(RealWiki, ReadPageLinksFollowsTheRedirectAndFailsForMissingPages) {
    const sp::PageLinks links = sp::readPageLinks("en", "Old_Beta", nullptr, {});
    EXPECT_EQ(links.title, "Beta");
    EXPECT_EQ(links.links, (std::vector<std::string>{"Alpha", "Gamma"}));

    try {
        sp::readPageLinks("en", "Nowhere", nullptr, {});
        // Reached when the call returns normally. The catch below then pins the exact wording,
        // which carries the server's own explanation after a fixed prefix.
        FAIL() << "a missing page must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Wikipedia API error: The page you specified doesn't exist.");
    }
}

TEST_F(RealWiki, ScanDepthOneMergesRedirectsAndDropsNothingReal) {
    qb::PackLimits limits;
    limits.depth = 1;
    // Limits how many candidates are selected, not how many are listed: the list still holds the
    // pages beyond the fifth.
    limits.maxArticles = 5;
    // No pause between requests, so that the test does not spend its time waiting.
    limits.requestDelayMs = 0;
    std::vector<qb::PackProgress> reports;
    // The second argument, the language, is empty because the address already names it.
    const auto root = sp::parseWikiRoot("https://en.wikipedia.org/wiki/Alpha", "");
    ASSERT_TRUE(root);
    const auto list = sp::scanWikipediaLinks(*root, limits, [&](const qb::PackProgress& p) { reports.push_back(p); },
                                             nullptr);

    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].key, "Alpha");
    EXPECT_EQ(list[0].depth, 0);
    EXPECT_TRUE(list[0].selected);
    // Old Beta joins Beta; the chain start ends at Gamma and takes Gamma's place.
    EXPECT_EQ(qbtest::findCandidate(list, "Old Beta"), nullptr);
    EXPECT_EQ(qbtest::findCandidate(list, "Chain start"), nullptr);
    const auto* beta = qbtest::findCandidate(list, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(beta->redirect);
    // Counts referring pages, not links: the root reaches Beta as Beta, beta and Old Beta, and
    // that is still one referrer.
    EXPECT_EQ(beta->linkCount, 1);
    const auto* gamma = qbtest::findCandidate(list, "Gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_FALSE(gamma->redirect) << "Gamma is also linked under its own title";
    EXPECT_EQ(gamma->url, "https://en.wikipedia.org/wiki/Gamma");
    const auto* zurich = qbtest::findCandidate(list, "Zürich");
    ASSERT_NE(zurich, nullptr);
    // The key keeps the readable title while the address carries its UTF-8 bytes percent-encoded:
    // ü is C3 BC, hence %C3%BC.
    EXPECT_EQ(zurich->url, "https://en.wikipedia.org/wiki/Z%C3%BCrich");
    ASSERT_NE(qbtest::findCandidate(list, "Ελληνικά"), nullptr);
    ASSERT_NE(qbtest::findCandidate(list, "Éclair"), nullptr);
    // The loop ends somewhere in the loop, under a redirect flag.
    bool loop = false;
    // Either title is accepted because the two redirects point at each other, so neither is a real
    // end.
    for (const auto& c : list)
        if (c.key == "Loop one" || c.key == "Loop two") loop = true;
    EXPECT_TRUE(loop) << ::testing::PrintToString(qbtest::candidateKeys(list));

    int selected = 0;
    for (const auto& c : list) selected += c.selected;
    // The root is selected too, so five means the root and four of its links.
    EXPECT_EQ(selected, 5);
    EXPECT_EQ(sp::lookupRedirect("en", "Old Beta"), "Beta");
    // The redirect memory holds the end of the chain, not the next step: Chain middle does not
    // appear.
    EXPECT_EQ(sp::lookupRedirect("en", "Chain start"), "Gamma");

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().phase, qb::PackPhase::scanning);
    // The message leaves out the root, hence the minus one. Alpha's nine links, less Old Beta and
    // Chain start that merge into others, make seven candidates.
    EXPECT_EQ(reports.back().message, "Found " + std::to_string(list.size() - 1) + " candidates.");
    EXPECT_TRUE(reports.back().issues.empty());
}

TEST_F(RealWiki, ScanDepthTwoCountsReferrersAndDropsMissingPages) {
    qb::PackLimits limits;
    limits.depth = 2;
    limits.maxArticles = 40;
    limits.requestDelayMs = 0;
    // The root is given as "alpha" with an empty address; the first candidate must still carry the
    // title the server uses.
    const auto list = sp::scanWikipediaLinks({"en", "alpha", ""}, limits, {}, nullptr);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].key, "Alpha");
    // Delta is reached from Gamma and Epsilon at depth 2; Omega is a red link and never
    // enters; the user page is another namespace.
    const auto* delta = qbtest::findCandidate(list, "Delta");
    ASSERT_NE(delta, nullptr);
    // Alpha links Delta from its infobox as well. Depth 2 and a count of 2 therefore also show
    // that the infobox link was ignored; had it counted, Delta would stand at depth 1 with three
    // referrers.
    EXPECT_EQ(delta->depth, 2);
    EXPECT_EQ(delta->linkCount, 2);
    // The limit of 40 is far above the number of pages in this wiki, so it is not what leaves
    // Delta unselected.
    EXPECT_FALSE(delta->selected);
    EXPECT_EQ(qbtest::findCandidate(list, "Omega"), nullptr);
    EXPECT_EQ(qbtest::findCandidate(list, "User:Someone"), nullptr);
    // Beta is linked by the root, by Zürich, by Epsilon (through Old Beta) and not by itself.
    const auto* beta = qbtest::findCandidate(list, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->linkCount, 3);
    // Candidates come nearest first. Starting at 1 keeps the index i - 1 valid.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].depth, list[i].depth);
}

// The mobile address and the redirect title both have to give way: the returned address is the
// desktop one of the page finally reached.
TEST_F(RealWiki, PageFetchFollowsRedirectsAndKeepsNonAsciiTitles) {
    const sp::WikiPage beta = sp::fetchWikiPage("https://en.m.wikipedia.org/wiki/Old_Beta", nullptr, {});
    EXPECT_EQ(beta.url, "https://en.wikipedia.org/wiki/Beta");
    // The heading and the content element are matched literally because article extraction finds
    // the title and the body by these ids.
    EXPECT_NE(beta.html.find("<h1 id=\"firstHeading\">Beta</h1>"), std::string::npos);
    EXPECT_NE(beta.html.find("<div id=\"mw-content-text\" lang=\"en\"><div class=\"mw-parser-output\">"),
              std::string::npos);

    const sp::WikiPage zurich = sp::fetchWikiPage("https://en.wikipedia.org/wiki/Z%C3%BCrich", nullptr, {});
    EXPECT_EQ(zurich.url, "https://en.wikipedia.org/wiki/Z%C3%BCrich");
    EXPECT_NE(zurich.html.find("<title>Zürich - Wikipedia</title>"), std::string::npos);
    // Section ids must survive the fetch, or links with a fragment would have nothing to land on.
    EXPECT_NE(zurich.html.find("id=\"History\""), std::string::npos);

    try {
        sp::fetchWikiPage("https://en.wikipedia.org/wiki/Nowhere", nullptr, {});
        FAIL() << "a missing page must fail";
    } catch (const std::runtime_error& e) {
        // The same server explanation as in the link scan, under a different prefix.
        EXPECT_EQ(std::string(e.what()), "Wikipedia could not find this article: The page you specified doesn't exist.");
    }
}

// The article body of a fetched page: the content of div#mw-content-text.
std::string contentOf(const sp::WikiPage& page) {
    // The document owns its nodes, so it has to stay in scope until innerXml has built the string.
    auto dom = qb::extract::detail::parseHtmlDocument(page.html);
    return qb::extract::detail::innerXml(qb::extract::detail::selectFirst(dom->body(), "#mw-content-text"));
}

TEST_F(RealWiki, RewritingPointsLinksAtPackPagesAndListsTheRest) {
    // The scan teaches the redirect memory that Old Beta is Beta.
    qb::PackLimits limits;
    limits.requestDelayMs = 0;
    // The returned candidates are dropped on purpose; what the test needs is the redirect memory
    // the scan fills on the way. Without it the link to Old Beta could not be matched to the page
    // Beta.
    sp::scanWikipediaLinks({"en", "Alpha", ""}, limits, {}, nullptr);

    std::vector<qb::PackPage> pages;
    // Three pages make up the pack. Gamma, Ελληνικά and the others that Alpha links to stay
    // outside it and must turn up as external links.
    for (const char* title : {"Alpha", "Beta", "Zürich"}) {
        const sp::WikiPage page = sp::fetchWikiPage(sp::parseWikiRoot(title, "en")->url, nullptr, {});
        qb::PackPage p;
        p.candidate.key = title;
        p.candidate.title = title;
        p.candidate.url = sp::parseWikiRoot(title, "en")->url;
        // The page is put together by hand in the state a fetch would leave it in: done, with an
        // article whose body still holds the server's links.
        p.state = qb::PackPageState::done;
        qb::Article a;
        a.title = title;
        a.sourceUrl = page.url;
        a.bodyHtml = contentOf(page);
        p.article = a;
        pages.push_back(p);
    }
    const sp::PackRewrite out = sp::rewritePackPages(pages, qb::PackKind::wikipedia);
    ASSERT_EQ(out.pages.size(), 3u);
    // File names are the slugs of the titles, so Zürich becomes zurich.xhtml.
    EXPECT_EQ(out.pages[0].fileName, "alpha.xhtml");
    EXPECT_EQ(out.pages[1].fileName, "beta.xhtml");
    EXPECT_EQ(out.pages[2].fileName, "zurich.xhtml");

    // Parsed again so that whole href values are compared; a search in the text could also match
    // part of a longer address.
    auto dom = qb::extract::detail::parseHtmlFragment(out.pages[0].article->bodyHtml);
    std::vector<std::string> hrefs;
    for (xmlNode* a : qb::extract::detail::selectAll(dom->body(), "a[href]"))
        hrefs.push_back(qb::extract::detail::getAttr(a, "href"));
    auto count = [&](const std::string& h) { return std::count(hrefs.begin(), hrefs.end(), h); };
    // Beta, "beta" and the redirect Old Beta all reach beta.xhtml; Zürich#History loses its
    // fragment on the way to another page.
    EXPECT_EQ(count("beta.xhtml"), 3) << ::testing::PrintToString(hrefs);
    EXPECT_EQ(count("zurich.xhtml"), 1);
    EXPECT_EQ(count("#Section"), 1) << "an anchor of the page itself stays";
    // Red links and links into other namespaces are gone; their text stays.
    for (const std::string& h : hrefs) {
        EXPECT_EQ(h.find("redlink"), std::string::npos) << h;
        EXPECT_EQ(h.find("Talk:"), std::string::npos) << h;
        EXPECT_EQ(h.find("File:"), std::string::npos) << h;
    }
    // Alpha's link to Nowhere was red: the anchor goes, the word remains in the sentence.
    EXPECT_NE(out.pages[0].article->bodyHtml.find("Nowhere"), std::string::npos);

    std::vector<std::string> external;
    for (const auto& l : out.externalLinks) external.push_back(l.key);
    EXPECT_NE(std::find(external.begin(), external.end(), "Gamma"), external.end());
    EXPECT_NE(std::find(external.begin(), external.end(), "Ελληνικά"), external.end());
    // Beta has a page in the pack, so its links were pointed inside and it must not be listed as
    // outside.
    EXPECT_EQ(std::find(external.begin(), external.end(), "Beta"), external.end());
    for (const auto& l : out.externalLinks) {
        // rfind from position 0 can match at the very start alone, which makes this a test for the
        // prefix.
        EXPECT_EQ(l.url.rfind("https://en.wikipedia.org/wiki/", 0), 0u) << l.url;
        EXPECT_FALSE(l.fromKey.empty());
    }
}

// Runs the whole chain of scan, pack, fetch and rewrite. The root is given by its redirect title,
// so the scan has to put the real page, Beta, first.
TEST_F(RealWiki, PackOfScannedPagesIsFetchedCleanedAndRewritten) {
    qb::PackLimits limits;
    limits.maxArticles = 4;
    limits.requestDelayMs = 0;
    limits.maxImagesPerArticle = 0;
    const auto root = sp::parseWikiRoot("Old Beta", "en");
    ASSERT_TRUE(root);
    const auto candidates = sp::scanWikipediaLinks(*root, limits, {}, nullptr);
    ASSERT_EQ(candidates[0].key, "Beta");
    // Built from the first candidate and not from the root that was asked for, so that the pack's
    // root key equals the key of one of its pages.
    qb::Pack pack = sp::newPack(qb::PackKind::wikipedia, candidates[0].key, candidates[0].url, "Beta", limits);
    sp::setPackPages(pack, candidates);
    // A page that vanished between the scan and the fetch fails alone.
    qb::PackCandidate gone;
    gone.key = gone.title = "Nowhere";
    gone.url = "https://en.wikipedia.org/wiki/Nowhere";
    gone.selected = true;
    // Added after setPackPages, which replaces the page list and would have dropped it. It is
    // marked selected because the fetch skips unselected pages.
    pack.pages.push_back({gone, qb::PackPageState::queued, std::nullopt, "", "", ""});

    std::vector<qb::PackProgress> reports;
    pack = sp::fetchPackPages(std::move(pack), {}, [&](const qb::PackProgress& p) { reports.push_back(p); }, nullptr);
    EXPECT_EQ(reports.back().phase, qb::PackPhase::complete);
    // Beta links to Alpha and Gamma, which makes three real pages; the fourth is the one added by
    // hand. One failure leaves the phase at complete.
    EXPECT_EQ(reports.back().message, "Fetched 3 of 4 pages.");
    ASSERT_EQ(reports.back().issues.size(), 1u);
    EXPECT_EQ(reports.back().issues[0].key, "Nowhere");

    const sp::PackRewrite out = sp::rewritePackPages(pack.pages, pack.kind);
    // Holds pointers into out.pages, so out has to stay alive and unchanged while the map is used.
    std::map<std::string, const qb::PackPage*> byKey;
    for (const auto& p : out.pages) byKey[p.candidate.key] = &p;
    ASSERT_TRUE(byKey["Beta"]->article);
    EXPECT_EQ(byKey["Beta"]->article->title, "Beta");
    EXPECT_EQ(byKey["Beta"]->fileName, "beta.xhtml");
    const std::string& body = byKey["Beta"]->article->bodyHtml;
    EXPECT_NE(body.find("href=\"alpha.xhtml\""), std::string::npos) << body;
    EXPECT_EQ(body.find("redlink"), std::string::npos) << body;
    // A failed page is still present after the rewrite, without an article, so the caller can show
    // what went wrong.
    EXPECT_EQ(byKey["Nowhere"]->state, qb::PackPageState::failed);
    EXPECT_FALSE(byKey["Nowhere"]->article);
}

}  // namespace
