// A web pack from start to end with the program's own extraction: the root is a saved real page
// served on loopback, its candidates come from the extracted body, and the pages are fetched,
// extracted, failed and fetched again as a user would meet them.
#include "extract/article/extract_input.h"
#include "extract/fetch/http.h"
#include "output/pack_epub.h"
#include "spider/candidates.h"
#include "spider/pack_fetch.h"
#include "spider/web_links.h"
#include "support/body_checks.h"
#include "support/epubcheck.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"
#include "support/zip_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace sp = qb::spider;

// The tests below rely on the text of these saved pages, such as their titles, links and word
// counts, so replacing a page means changing the expected values too.
std::string savedPage(const std::string& name) { return qbtest::readAll(qbtest::webPagesDir() / name / "source.html"); }

// The documentation site: the saved Mercurial page is the root; its user guide link is
// redirected to a second saved page; one page answers only once it is "published".
class DocsSite {
public:
    // Handlers are added before the server starts, and each logs its request before answering. A
    // redirected page therefore shows up as two entries in the log, one for each address.
    DocsSite() {
        auto& s = server_.server();
        s.Get("/evolve/sharing.html", [this](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content(savedPage("mercurial"), "text/html");
        });
        s.Get("/evolve/user-guide.html", [this](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_redirect("/evolve/user-guide/");
        });
        s.Get("/evolve/user-guide/", [this](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content(savedPage("daringfireball-1"), "text/html; charset=utf-8");
        });
        // Answers with success but only white space, so the fetch works and the extraction is what
        // fails.
        s.Get("/evolve/blank.html", [this](const httplib::Request& req, httplib::Response& res) {
            log(req);
            res.set_content("  \n", "text/html");
        });
        s.Get("/evolve/later.html", [this](const httplib::Request& req, httplib::Response& res) {
            log(req);
            if (!published) {
                res.status = 404;
                return;
            }
            res.set_content("<html><head><title>Published later</title></head><body><article><h1>Published later</h1>"
                            "<p>This page was missing when the pack was first fetched, and it is here now. It holds "
                            "enough words of its own to be read as an article by the extraction.</p></article>"
                            "</body></html>",
                            "text/html");
        });
        server_.start();
    }

    std::string url(const std::string& path) const { return server_.url(path); }

    // Hands over the paths logged so far and empties the log, so each check sees only the requests
    // made since the last call.
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(log_, {});
    }

    // Atomic because the test sets it while the server reads it on a thread of its own.
    std::atomic<bool> published{false};

private:
    // Called on the server's threads, hence the lock shared with takeLog. The path is logged
    // without a query string.
    void log(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(req.path);
    }

    qbtest::LoopbackHttpServer server_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// The article the user has open: the page fetched and extracted as the program does.
qb::Article openArticle(const std::string& url) {
    const qb::extract::HttpResult page = qb::extract::fetchPage(url, nullptr, 10);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an article.
    EXPECT_TRUE(page.ok) << page.error;
    qb::RawInput raw;
    raw.kind = qb::InputKind::url;
    raw.content = page.body;
    raw.sourceUrl = page.effectiveUrl;
    return qb::extract::extractInput(raw, qb::ExtractOptions{});
}

// Key and URL are the same, as they are for the candidates collectWebLinks returns. With selected
// set to false the page stays in the pack but is not fetched.
qb::PackCandidate manual(const std::string& url, const std::string& title, bool selected = true) {
    qb::PackCandidate c;
    c.key = c.url = url;
    c.title = title;
    c.selected = selected;
    c.manual = true;
    return c;
}

// As the scan job builds the list: the root first, then the body's links, all selected.
std::vector<qb::PackCandidate> scannedCandidates(const qb::Article& root, const std::string& rootUrl,
                                                 const qb::PackLimits& limits) {
    std::vector<qb::PackCandidate> candidates{manual(rootUrl, root.title)};
    // The candidate is taken by value because it is changed: collectWebLinks leaves its links
    // unselected, and only selected ones are fetched.
    for (qb::PackCandidate c : sp::collectWebLinks(root, rootUrl, limits)) {
        c.selected = true;
        candidates.push_back(c);
    }
    return candidates;
}

TEST(WebPack, CandidatesComeFromTheExtractedBodyOnly) {
    DocsSite site;
    const std::string rootUrl = site.url("/evolve/sharing.html");
    const qb::Article root = openArticle(rootUrl);
    qb::PackLimits limits;

    // The user guide is linked from the article's text as well as from the navigation bars;
    // the contents and concepts pages only from the navigation, which extraction drops.
    const auto sameSite = sp::collectWebLinks(root, rootUrl, limits);
    // The outside links in the text are missing here because the default limits keep to the root's
    // site.
    EXPECT_EQ(qbtest::candidateKeys(sameSite), (std::vector<std::string>{site.url("/evolve/user-guide.html")}));
    EXPECT_EQ(sameSite[0].title, "user guide");
    EXPECT_EQ(sameSite[0].parentKey, rootUrl);

    // Opening the list to other hosts adds two links from the text but none of the navigation
    // pages. So it is the extraction that keeps those out, not the host check.
    limits.sameDomainOnly = false;
    // With an empty root URL the base is the article's source address, which openArticle filled
    // in.
    EXPECT_EQ(qbtest::candidateKeys(sp::collectWebLinks(root, "", limits)),
              (std::vector<std::string>{site.url("/evolve/user-guide.html"),
                                        "http://mercurial.aragost.com/kick-start/en/bookmarks",
                                        "https://bitbucket.org/marmoute/mutable-history/issue/48"}));
}

TEST(WebPack, PagesFetchedThroughTheRealExtraction) {
    DocsSite site;
    const std::string rootUrl = site.url("/evolve/sharing.html");
    const qb::Article current = openArticle(rootUrl);
    qb::PackLimits limits;
    // No pause between requests, so the test does not wait.
    limits.requestDelayMs = 0;

    // As the scan job builds it: the root first, then the body's links, then the user's own.
    std::vector<qb::PackCandidate> candidates = scannedCandidates(current, rootUrl, limits);
    // The order fixes the indexes used below: 0 is the root, 1 the user guide, 2 the blank page, 3
    // the late one and 4 the unwanted one.
    candidates.push_back(manual(site.url("/evolve/blank.html"), "Blank"));
    candidates.push_back(manual(site.url("/evolve/later.html"), "Later"));
    // The server has no handler for this address. It is not selected, and the request log further
    // down shows that it was not asked for.
    candidates.push_back(manual(site.url("/evolve/unwanted.html"), "Unwanted", false));
    qb::Pack pack = sp::newPack(qb::PackKind::web, rootUrl, rootUrl, current.title, limits);
    sp::setPackPages(pack, candidates);
    ASSERT_EQ(pack.pages.size(), 5u);
    // Drops the request made by openArticle, so the next log holds only what the pack fetched.
    site.takeLog();

    std::vector<qb::PackProgress> reports;
    const auto record = [&](const qb::PackProgress& p) { reports.push_back(p); };
    // The pack is moved in and comes back with its pages filled, so the result has to be assigned.
    pack = sp::fetchPackPages(std::move(pack), {}, record, nullptr);

    const qb::PackPage& rootPage = pack.pages[0];
    EXPECT_EQ(rootPage.state, qb::PackPageState::done);
    ASSERT_TRUE(rootPage.article);
    EXPECT_EQ(rootPage.article->title, current.title);
    EXPECT_EQ(rootPage.article->sourceUrl, rootUrl);
    // The root is fetched again for the pack, and the equal word count shows that both ways run
    // the same extraction on it.
    EXPECT_EQ(rootPage.article->wordCount, current.wordCount);
    EXPECT_GT(rootPage.article->wordCount, 3500);  // every section of the guide, the sharing ones too
    EXPECT_NE(rootPage.article->bodyHtml.find("Publishing and non-publishing repositories"), std::string::npos);
    EXPECT_EQ(qbtest::bodyFormFault(rootPage.article->bodyHtml), "");

    const qb::PackPage& guide = pack.pages[1];
    EXPECT_EQ(guide.state, qb::PackPageState::done);
    ASSERT_TRUE(guide.article);
    EXPECT_EQ(guide.article->title, "Colophon");  // the blog's name goes
    // The article records the address the redirect led to, while the candidate keeps the address
    // that was linked.
    EXPECT_EQ(guide.article->sourceUrl, site.url("/evolve/user-guide/"));
    EXPECT_EQ(guide.candidate.url, site.url("/evolve/user-guide.html"));
    EXPECT_GT(guide.article->wordCount, 150);

    struct Failed {
        std::size_t page;
        const char* error;
    };
    // The two pages fail at different stages: the blank one in the extraction after a good answer,
    // the other at the HTTP status. In both cases the reason is kept on the page and there is no
    // article.
    for (const Failed& f : {Failed{2, "No HTML to extract. Fetch the page first."},
                            Failed{3, "The site answered with HTTP 404. Check the address."}}) {
        EXPECT_EQ(pack.pages[f.page].state, qb::PackPageState::failed) << f.page;
        EXPECT_EQ(pack.pages[f.page].error, f.error);
        EXPECT_FALSE(pack.pages[f.page].article);
    }
    EXPECT_EQ(pack.pages[4].state, qb::PackPageState::skipped);
    // Five requests for four pages, because the user guide takes two. The order is that of the
    // pack's pages.
    EXPECT_EQ(site.takeLog(), (std::vector<std::string>{"/evolve/sharing.html", "/evolve/user-guide.html",
                                                       "/evolve/user-guide/", "/evolve/blank.html",
                                                       "/evolve/later.html"}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().phase, qb::PackPhase::complete);
    // The total counts the selected pages only: five pages less the skipped one makes 4, and two
    // of those failed.
    EXPECT_EQ(reports.back().message, "Fetched 2 of 4 pages.");
    ASSERT_EQ(reports.back().issues.size(), 2u);
    // Issues follow the page order, so the blank page is issue 0 and the late page issue 1.
    EXPECT_EQ(reports.back().issues[1].key, site.url("/evolve/later.html"));
    EXPECT_EQ(reports.back().issues[1].title, "Later");
    EXPECT_EQ(reports.back().issues[1].reason, "The site answered with HTTP 404. Check the address.");

    // Once the missing page is up, a second run fetches only what failed.
    site.published = true;
    reports.clear();
    pack = sp::fetchPackPages(std::move(pack), {}, record, nullptr);
    // Finished pages are not requested again, and the skipped one is still left out.
    EXPECT_EQ(site.takeLog(), (std::vector<std::string>{"/evolve/blank.html", "/evolve/later.html"}));
    EXPECT_EQ(pack.pages[3].state, qb::PackPageState::done);
    ASSERT_TRUE(pack.pages[3].article);
    EXPECT_EQ(pack.pages[3].article->title, "Published later");
    // A page that succeeds must lose the message of its earlier failure.
    EXPECT_TRUE(pack.pages[3].error.empty());
    EXPECT_EQ(pack.pages[2].state, qb::PackPageState::failed);
    // The root's article from the first run is carried over, not lost, when the page is passed by.
    EXPECT_EQ(pack.pages[0].article->wordCount, current.wordCount);
    // The total covers this run's attempts only: the blank page fails again and the late one
    // succeeds.
    EXPECT_EQ(reports.back().message, "Fetched 1 of 2 pages.");
}

// A Greek root page links to a Hebrew and an English page: in the book each page keeps the
// language it declares, and the Hebrew one reads right to left.
TEST(WebPack, EachPageOfTheBookKeepsItsOwnLanguage) {
    // The title is also written as the h1, and the pages are found again in the finished book by
    // that h1.
    const auto page = [](const std::string& htmlAttributes, const std::string& title, const std::string& text) {
        return "<!DOCTYPE html><html" + htmlAttributes + "><head><meta charset=\"utf-8\"><title>" + title +
               "</title></head><body><article><h1>" + title + "</h1>" + text + "</article></body></html>";
    };
    // The links are relative to the server's root, so they work on whatever port it gets and count
    // as links within the same site.
    const std::string greek =
        page(" lang=\"el\"", "Οθόνες ηλεκτρονικού μελανιού",
             "<p>Οι οθόνες ηλεκτρονικού μελανιού επιστρέφουν. Δεν εκπέμπουν έντονο φως, γι' αυτό ο αναγνώστης μπορεί "
             "να διαβάζει για ώρες χωρίς να κουράζονται τα μάτια του. Διαβάστε <a href=\"/he.html\">το άρθρο στα "
             "εβραϊκά</a> και <a href=\"/en.html\">το άρθρο στα αγγλικά</a>.</p><p>Η μπαταρία κρατά εβδομάδες "
             "και η συσκευή χωρά εκατοντάδες βιβλία σε μια τσέπη.</p>");
    // The only page that declares a direction, so it is the only one expected to come out right to
    // left.
    const std::string hebrew =
        page(" lang=\"he\" dir=\"rtl\"", "דיו אלקטרוני",
             "<p>מסכי דיו אלקטרוני חוזרים לאופנה. הם אינם מאירים בעוצמה, ולכן אפשר לקרוא בהם שעות ארוכות בלי "
             "שהעיניים יתעייפו. המכשיר הקטן מחזיק מאות ספרים ומאמרים, וטעינה אחת מספיקה לשבועות.</p>");
    const std::string english =
        page(" lang=\"en-GB\"", "Electronic ink",
             "<p>E-paper screens are back. They give off no glaring light, so a reader can read for hours without "
             "tired eyes. The small device holds hundreds of books, and one charge lasts for weeks.</p>");
    qbtest::LoopbackHttpServer server;
    for (const auto& [path, body] : {std::pair<std::string, std::string>{"/el.html", greek}, {"/he.html", hebrew},
                                     {"/en.html", english}}) {
        // The handler runs long after the loop has moved on, so it needs a copy of its own. The
        // named copy also avoids capturing a structured binding, which C++ does not allow before
        // C++20.
        const std::string text = body;
        server.server().Get(path, [text](const httplib::Request&, httplib::Response& res) {
            res.set_content(text, "text/html; charset=utf-8");
        });
    }
    server.start();

    const std::string rootUrl = server.url("/el.html");
    const qb::Article root = openArticle(rootUrl);
    qb::PackLimits limits;
    limits.requestDelayMs = 0;
    const std::vector<qb::PackCandidate> candidates = scannedCandidates(root, rootUrl, limits);
    // The root and its two links; without all three the language checks below would have pages
    // missing.
    ASSERT_EQ(candidates.size(), 3u);
    qb::Pack pack = sp::newPack(qb::PackKind::web, rootUrl, rootUrl, root.title, limits);
    sp::setPackPages(pack, candidates);
    pack = sp::fetchPackPages(std::move(pack), {}, nullptr, nullptr);
    const qb::OutputFile book = qb::output::buildPackEpub(pack, qb::BuildOptions{}, {}, nullptr);

    // The pages are found by their heading, so the test does not depend on the file names inside
    // the book. Only members under EPUB/articles/ count, which leaves out other files that may
    // repeat a title.
    std::map<std::string, std::string> pageByTitle;
    for (const auto& name : qbtest::zipNames(book.data)) {
        const std::string text = qbtest::zipMember(book.data, name);
        for (const char* title : {"Οθόνες ηλεκτρονικού μελανιού", "דיו אלקטרוני", "Electronic ink"})
            if (name.rfind("EPUB/articles/", 0) == 0 && text.find(std::string("<h1>") + title + "</h1>") != std::string::npos)
                pageByTitle[title] = text;
    }
    // This must stop the test if a page is missing. Otherwise the map lookup below would add an
    // empty text, and cutting a tag out of it would throw.
    ASSERT_EQ(pageByTitle.size(), 3u);
    // Returns the opening tag including its closing bracket, which is what the + 1 is for. Looking
    // at the tag alone keeps attributes deeper in the page from satisfying a check.
    const auto htmlTag = [](const std::string& text) {
        const auto at = text.find("<html");
        return text.substr(at, text.find('>', at) - at + 1);
    };
    const auto bodyTag = [](const std::string& text) {
        const auto at = text.find("<body");
        return text.substr(at, text.find('>', at) - at + 1);
    };
    struct Expected {
        const char* title;
        std::string lang;
        bool rtl;
    };
    for (const Expected& e : {Expected{"Οθόνες ηλεκτρονικού μελανιού", "el", false}, Expected{"דיו אלקטרוני", "he", true},
                              Expected{"Electronic ink", "en-GB", false}}) {
        SCOPED_TRACE(e.lang);
        const std::string& text = pageByTitle[e.title];
        // Both attributes must carry the same value, and the region in "en-GB" must survive.
        EXPECT_NE(htmlTag(text).find(" lang=\"" + e.lang + "\" xml:lang=\"" + e.lang + "\""), std::string::npos)
            << htmlTag(text);
        EXPECT_EQ(htmlTag(text).find("dir=\"rtl\"") != std::string::npos, e.rtl) << htmlTag(text);
        // The whole tag is compared, so a page read left to right must have no attributes on its
        // body at all.
        EXPECT_EQ(bodyTag(text), e.rtl ? "<body dir=\"rtl\">" : "<body>");
    }
    // The book itself is the root page's: Greek, turning its pages left to right.
    const std::string opf = qbtest::zipMember(book.data, "EPUB/package.opf");
    EXPECT_NE(opf.find("<dc:language>el</dc:language>"), std::string::npos);
    // The closing bracket matters: the match fails if the spine also carries a
    // page-progression-direction, which a book read right to left would need.
    EXPECT_NE(opf.find("<spine toc=\"ncx\">"), std::string::npos);
    // The skip comes after the checks above, so they run even where the tool is not installed.
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    qbtest::EpubBatch books;
    books.add("languages.epub", book.data);
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

}  // namespace
