// Whole pack books made from real pages and from a real MediaWiki, checked by the EPUB
// validator and by following every reference inside each book.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

#include "core/helpers.h"
#include "extract/article/extract_input.h"
#include "extract/article/sanitize_body.h"
#include "extract/wiki/wiki_api.h"
#include "extract/wiki/wiki_cleanup.h"
#include "output/pack_epub.h"
#include "spider/link_scan.h"
#include "spider/pack_fetch.h"
#include "spider/wiki_root.h"
#include "support/epub_links.h"
#include "support/epubcheck.h"
#include "support/mediawiki_server.h"
#include "support/pack_samples.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/web_pages.h"
#include "support/zip_reader.h"


namespace {

// The pack's page addresses and the links written between the pages both come from here, so they
// agree to the last character, including the closing slash.
std::string pageUrl(const std::string& name) { return "https://pages.test/" + name + "/"; }

// The article of a saved page through the program's extraction; extra (links to other pages)
// is added to its body.
qb::Article fixtureArticle(const std::string& name, const std::string& extra) {
    // The extra links are sanitized and appended after extraction has finished, so the extractor
    // cannot judge them to be clutter and drop them. They are sanitized against the page's address
    // in the pack, even for the page that goes through the Wikipedia cleanup with its own article
    // URL.
    const auto dir = qbtest::webPagesDir() / name;
    const std::string url = pageUrl(name);
    if (name == "wikipedia-2") {
        qb::Article article = qb::extract::cleanWikipediaPage(qbtest::readAll(dir / "source.html"),
                                                              "https://en.wikipedia.org/wiki/New_Zealand", {});
        article.bodyHtml += qb::extract::sanitizeBody(extra, {}, url);
        return article;
    }
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = qbtest::readAll(dir / "source.html");
    input.sourceUrl = url;
    qb::Article article = qb::extract::extractInput(input, {});
    article.bodyHtml += qb::extract::sanitizeBody(extra, {}, url);
    return article;
}

// Every distinct img src of the bodies, in order.
std::vector<std::string> imageSources(const qb::Pack& pack) {
    // Keeps the order of first appearance, which matters to the caller: it hands out noise seeds
    // in this order, so the same pages give the same pictures on each run.
    std::vector<std::string> sources;
    for (const auto& page : pack.pages) {
        if (!page.article) continue;
        const std::string& body = page.article->bodyHtml;
        for (auto at = body.find("<img"); at != std::string::npos; at = body.find("<img", at + 4)) {
            const auto src = body.find(" src=\"", at);
            if (src == std::string::npos) break;
            const auto end = body.find('"', src + 6);
            // The searched text, a space followed by src=", is six characters long, so the value
            // starts at src + 6 and runs to the closing quote.
            std::string value = body.substr(src + 6, end - src - 6);
            if (std::find(sources.begin(), sources.end(), value) == sources.end()) sources.push_back(value);
        }
    }
    return sources;
}

// Adds an error text to failed pages on top of the shared helper, so that the book is built from a
// page whose stored reason differs from the wording expected on its list of missing articles.
qb::PackPage packPage(const std::string& key, const std::string& title, const std::string& url,
                      qb::PackPageState state) {
    qb::PackPage page = qbtest::packPage(key, title, url, state);
    if (state == qb::PackPageState::failed) page.error = "HTTP 500";
    return page;
}

// A web pack of every saved page, each linking to the next one, to a page that failed and
// to the web; plus pages in the other states.
qb::Pack fixturePack() {
    // The size limit of 0 leaves the book unlimited; addHandMadeBooks copies this pack and sets a
    // limit of 1 MB on the copy. The list of saved pages must not be empty, because the external
    // links at the end name its first entry.
    qb::Pack pack;
    pack.id = "5f0c3e9a-1111-4222-8333-444455556666";
    pack.kind = qb::PackKind::web;
    pack.title = "Saved pages – Seiten · 頁";
    pack.rootUrl = pageUrl("001");
    pack.limits.maxImagesPerArticle = 3;
    pack.limits.maxTotalEpubSizeMB = 0;
    const auto names = qbtest::webPageNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The modulo makes a ring: with 22 pages, page 21 links back to page 0, so each page is
        // also the target of a link.
        const std::string next = pageUrl(names[(i + 1) % names.size()]);
        // One link for each outcome: a page in the book, a generated section id, an id that does
        // not exist, a page that failed, and two addresses outside the pack, of which one looks
        // like a document and one like a page.
        const std::string extra = "<p>Next: <a href=\"" + next + "\">next page</a>, <a href=\"" + next +
                                  "#sec-1\">its first section</a>, <a href=\"" + next + "#no-such-id\">a lost part</a>,"
                                  " <a href=\"https://pages.test/failed/\">a failed page</a>, "
                                  "<a href=\"https://elsewhere.test/doc.pdf\">a document</a>, "
                                  "<a href=\"https://elsewhere.test/wiki/X\">a page outside</a>.</p>";
        qb::PackPage page = packPage(names[i], "", pageUrl(names[i]), qb::PackPageState::done);
        page.article = fixtureArticle(names[i], extra);
        // The title is known only once the page has been extracted, so it is filled in afterwards,
        // and before the page is moved into the pack.
        page.candidate.title = page.article->title;
        pack.pages.push_back(std::move(page));
    }
    pack.pages.push_back(packPage("failed", "Fehlgeschlagen – 失败", "https://pages.test/failed/", qb::PackPageState::failed));
    pack.pages.push_back(packPage("skipped", "Übersprungen", "https://pages.test/skipped/", qb::PackPageState::skipped));
    pack.pages.push_back(packPage("queued", "", "https://pages.test/queued/", qb::PackPageState::queued));
    // The space and the ampersand are deliberate: the finished page has to hold this address as
    // https, with %20 for the space and &amp; for the ampersand. The relative link after it must
    // not appear as a link target.
    pack.externalLinks.push_back({"cdn", "A protocol-relative link", "//cdn.test/a b?x=1&y=2", names[0]});
    pack.externalLinks.push_back({"rel", "A relative link", "/relative", names[0]});
    return pack;
}

// An encyclopedia pack written by hand: links between its pages, to sections, to a page that
// failed, protocol-relative and relative links, non-ASCII titles and ids.
qb::Pack wikiPack() {
    // Collects awkward input in one small pack: an id that is no UUID, non-ASCII file names and
    // ids, a repeated heading id, headings without an id and a page with no title, name or body.
    // The resulting book still has to pass the validator.
    qb::Pack pack;
    pack.id = "not-a-uuid";
    pack.kind = qb::PackKind::wikipedia;
    pack.title = "Zürich & Ελληνικά";
    pack.rootUrl = "https://en.wikipedia.org/wiki/Z%C3%BCrich";
    pack.limits.maxImagesPerArticle = 2;
    pack.limits.maxTotalEpubSizeMB = 25;
    // Appends a fetched page straight to the pack, so the order of the calls below is the order of
    // the pages in the book.
    auto page = [&](const std::string& key, const std::string& title, const std::string& fileName,
                    const std::string& body) {
        qb::PackPage p = packPage(key, title, "https://en.wikipedia.org/wiki/" + key, qb::PackPageState::done);
        p.fileName = fileName;
        qb::Article article;
        article.title = title;
        article.language = "de";
        article.sourceUrl = p.candidate.url;
        article.capturedAt = "2024-01-05T08:00:00Z";
        article.bodyHtml = body;
        p.article = article;
        pack.pages.push_back(std::move(p));
    };
    // The links cover a section that exists, one that does not, an id in the same page, a
    // protocol-relative and a root-relative address, a page whose file name is reserved, and a
    // page that failed. The repeated id "a" would make the XHTML invalid if it were copied
    // unchanged.
    page("Z%C3%BCrich", "Zürich", "z\xC3\xBCrich.xhtml",
         "<p>Start. <a href=\"greek.xhtml#Geschichte\">Greek history</a> <a href=\"greek.xhtml#nowhere\">lost</a> "
         "<a href=\"#Caf\xC3\xA9\">café</a> <a href=\"//upload.wikimedia.org/x.svg\">file</a> "
         "<a href=\"/wiki/Relative\">relative</a> <a href=\"index.xhtml\">index</a> <a href=\"beta.xhtml\">gone</a></p>"
         "<h2 id=\"Caf\xC3\xA9\">Café</h2><p><img src=\"https://upload.wikimedia.org/a.png\" alt=\"A\"/></p>"
         "<h2 id=\"a\">A</h2><h2 id=\"a\">A again</h2><h3>Unnamed</h3><h5 id=\"deep\">Deep</h5>");
    // Refers to the first page by its percent-encoded name, while that page's file name is stored
    // as raw UTF-8; both have to lead to the same member of the book.
    page("Greek", "Ελληνικά", "greek.xhtml",
         "<h2 id=\"Geschichte\">Geschichte</h2><p>Back to <a href=\"z%C3%BCrich.xhtml\">Zürich</a> and "
         "<a href=\"index.xhtml#x\">the old index</a>.</p>");
    // The book has its own index.xhtml as title page, so this article has to move to
    // index-page.xhtml and the links to it, with or without a fragment, have to follow.
    page("Index", "Index", "index.xhtml", "<p id=\"x\">An article stored under a reserved name.</p>");
    page("Blank", "   ", "", "");
    // No file is written for a failed page, so the link to beta.xhtml in the first page would
    // point nowhere and has to go.
    pack.pages.push_back(
        packPage("Beta", "Beta", "https://en.wikipedia.org/wiki/Beta", qb::PackPageState::failed));
    pack.externalLinks = {{"Omega", "Omega", "https://de.wikipedia.org/wiki/Omega", "Greek"},
                          {"File", "File", "https://en.wikipedia.org/w/index.php?title=File:X", "Greek"},
                          {"Web", "", "//example.test/page", "Z%C3%BCrich"}};
    return pack;
}

// A finished book with the progress reports sent while it was built; the name identifies it in
// failure messages and in the validator's batch.
struct Book {
    std::string name;
    qb::OutputFile file;
    std::vector<qb::PackProgress> reports;
};

// The callback writes into the local book, so the reports are complete by the time buildPackEpub
// has returned and the book is handed back.
Book build(const std::string& name, const qb::Pack& pack, const std::map<std::string, std::string>& images) {
    Book book{name, {}, {}};
    book.file = qb::output::buildPackEpub(pack, {}, images, [&](const qb::PackProgress& p) { book.reports.push_back(p); });
    return book;
}

// Follows every reference of every book, then validates them all in one run.
void checkBooks(const std::vector<Book>& books) {
    // The links are followed while the batch is filled, before the test for epubcheck, so they are
    // checked even on a machine without the validator. The skip then leaves just this function.
    qbtest::EpubBatch batch;
    for (const Book& book : books) {
        EXPECT_EQ(qbtest::brokenBookLinks(book.file.data), std::vector<std::string>{}) << book.name;
        batch.add(book.name + ".epub", book.file.data);
    }
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    const auto results = batch.check();
    // Without this count a book that the validator gave no result for would pass unnoticed, since
    // the loop below looks only at the results it got.
    ASSERT_EQ(results.size(), books.size());
    for (const auto& [path, result] : results) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

// Books of the saved pages (with and without a size limit that drops pictures), of a hand-made
// encyclopedia pack and of a pack without any fetched page, with checks of what they say.
void addHandMadeBooks(std::vector<Book>& books) {
    // A failed ASSERT leaves this function but not the test that called it, which goes on to check
    // the books added so far. The books are appended in a fixed order, plain, limited,
    // encyclopedia, empty, and the checks further down find them by that position.
    const qb::Pack fixtures = fixturePack();
    ASSERT_GT(fixtures.pages.size(), 20u);
    std::map<std::string, std::string> small;
    std::map<std::string, std::string> large;
    unsigned seed = 1;
    for (const auto& src : imageSources(fixtures)) {
        small[src] = qbtest::solidPng(64, 48, 30, 60, 90);
        // Noise hardly compresses, and a new seed for each source keeps the pictures different, so
        // the large set pushes the book over 1 MB while the small flat set stays light.
        large[src] = qbtest::noisePng(360, 360, seed++);
    }
    ASSERT_GE(small.size(), 5u);

    const std::size_t first = books.size();
    books.push_back(build("fixtures", fixtures, small));
    qb::Pack limited = fixtures;
    limited.limits.maxTotalEpubSizeMB = 1;
    books.push_back(build("fixtures-limited", limited, large));
    const qb::Pack wiki = wikiPack();
    books.push_back(build("wiki", wiki, {{"https://upload.wikimedia.org/a.png", qbtest::solidPng(500, 300, 1, 2, 3)}}));
    qb::Pack empty = wiki;
    // The articles stay attached and only the state changes, which makes this a test that the
    // state decides whether a page goes into the book.
    for (auto& page : empty.pages) page.state = qb::PackPageState::skipped;
    books.push_back(build("empty", empty, {}));

    // The limited book dropped pictures to fit.
    const auto& limitedBook = books[first + 1];
    EXPECT_LE(limitedBook.file.data.size(), 1048576u);
    ASSERT_FALSE(limitedBook.reports.empty());
    // A search with rfind from position 0 can match only at the start, so this tests a prefix; the
    // number of articles that follows depends on the saved pages.
    EXPECT_EQ(limitedBook.reports.back().message.rfind("Removed the images of ", 0), 0u)
        << limitedBook.reports.back().message;
    EXPECT_GT(qbtest::zipNames(books[first].file.data).size(), 40u);

    // What the book says about its pages and links.
    const std::string& fixtureBook = books[first].file.data;
    const std::string external = qbtest::zipMember(fixtureBook, "EPUB/articles/external-links.xhtml");
    EXPECT_NE(external.find("href=\"https://cdn.test/a%20b?x=1&amp;y=2\""), std::string::npos) << external;
    EXPECT_EQ(external.find("\"/relative\""), std::string::npos);
    const std::string missing = qbtest::zipMember(fixtureBook, "EPUB/articles/missing.xhtml");
    // The page was stored with the error "HTTP 500", yet the list in the book is expected to give
    // the general reason.
    EXPECT_NE(missing.find("Fehlgeschlagen – 失败</a> (fetch failed)"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Übersprungen</a> (skipped)"), std::string::npos);
    // Of the two outside addresses linked from the pages, the one that looks like a wiki page is
    // listed as missing, as plain text in a span, and the PDF is not listed.
    EXPECT_NE(missing.find(">https://elsewhere.test/wiki/X</span>"), std::string::npos);
    EXPECT_EQ(missing.find("doc.pdf"), std::string::npos);
    const std::string index = qbtest::zipMember(fixtureBook, "EPUB/articles/index.xhtml");
    EXPECT_NE(index.find("<title>Saved pages – Seiten · 頁</title>"), std::string::npos);

    const std::string& wikiBook = books[first + 2].file.data;
    const auto wikiNames = qbtest::zipNames(wikiBook);
    EXPECT_NE(std::find(wikiNames.begin(), wikiNames.end(), "EPUB/articles/index-page.xhtml"), wikiNames.end());
    const std::string zurich = qbtest::zipMember(wikiBook, "EPUB/articles/zurich.xhtml");
    EXPECT_NE(zurich.find("href=\"https://upload.wikimedia.org/x.svg\""), std::string::npos) << zurich;
    // The link was written as /wiki/Relative and is completed from the address of the article that
    // holds it.
    EXPECT_NE(zurich.find("href=\"https://en.wikipedia.org/wiki/Relative\""), std::string::npos);
    EXPECT_NE(zurich.find("<a href=\"index-page.xhtml\">index</a>"), std::string::npos);
    EXPECT_NE(zurich.find("<a href=\"greek.xhtml#Geschichte\">"), std::string::npos);
    // The page exists but the id "nowhere" does not, so the link keeps the file and loses the
    // fragment.
    EXPECT_NE(zurich.find("<a href=\"greek.xhtml\">lost</a>"), std::string::npos);
    EXPECT_EQ(zurich.find("beta.xhtml"), std::string::npos);
    EXPECT_NE(qbtest::zipMember(wikiBook, "EPUB/articles/greek.xhtml").find("href=\"index-page.xhtml#x\""),
              std::string::npos);
    // The articles say "de" while the root address is on the English site, so this shows that the
    // language is not taken from the address.
    EXPECT_NE(qbtest::zipMember(wikiBook, "EPUB/package.opf").find("<dc:language>de</dc:language>"), std::string::npos);
}

// The book of a pack scanned and fetched from a real MediaWiki on loopback.
void addMediaWikiBook(std::vector<Book>& books) {
    // Alpha reaches Beta both directly and through the redirect Old Beta, and links to Nowhere,
    // which has no page on this server.
    qbtest::MediaWikiServer server({
        {"Delta", "Delta is a leaf.\n== Leaf ==\nGreen."},
        {"Zürich", "Zürich is a city.\n== History ==\nOld. See [[Beta]] and [[Delta#Leaf|the leaf]]."},
        {"Ελληνικά", "Greek. Back to [[Alpha]] and on to [[Zürich#History]]."},
        {"Beta", "Beta links back to [[Alpha]], to [[Gamma]] and to [[Nowhere]].\n== Part ==\n[[#Part|self]]"},
        {"Old Beta", "#REDIRECT [[Beta]]"},
        {"Alpha",
         "'''Alpha''' is the root. It links to [[Beta]], [[Old Beta]], [[Zürich#History|the city]], [[Ελληνικά]], "
         "[[Delta]], [[Nowhere]], [https://example.test/x an outside page] and [[#Section|a section]].\n"
         "== Section ==\nText.\n=== Sub ===\nMore."},
    });
    ASSERT_TRUE(server.ok()) << server.error();
    // Points the program's wiki calls at the local server until the end of the function, so it has
    // to be in place before the scan and stay through the fetch.
    qbtest::ScopedEnv env(qb::extract::kWikiApiBaseEnv, server.apiBase());

    qb::PackLimits limits;
    limits.maxArticles = 10;
    limits.requestDelayMs = 0;
    const auto root = qb::spider::parseWikiRoot("Alpha", "en");
    ASSERT_TRUE(root);
    const auto candidates = qb::spider::scanWikipediaLinks(*root, limits, {}, nullptr);
    // Also guards the next statement, which takes the pack's key and address from the first
    // candidate.
    ASSERT_GE(candidates.size(), 4u);
    qb::Pack pack = qb::spider::newPack(qb::PackKind::wikipedia, candidates[0].key, candidates[0].url, "Alpha", limits);
    qb::spider::setPackPages(pack, candidates);
    // Added by hand after setPackPages, in the queued state, so that the fetch really asks for a
    // page that does not exist and has to record the failure.
    qb::PackCandidate gone;
    gone.key = gone.title = "Nowhere";
    gone.url = "https://en.wikipedia.org/wiki/Nowhere";
    gone.selected = true;
    pack.pages.push_back({gone, qb::PackPageState::queued, std::nullopt, "", "", ""});
    pack = qb::spider::fetchPackPages(std::move(pack), {}, nullptr, nullptr);

    books.push_back(build("mediawiki", pack, {}));
    const std::string& data = books.back().file.data;
    const auto names = qbtest::zipNames(data);
    for (const char* page : {"EPUB/articles/alpha.xhtml", "EPUB/articles/zurich.xhtml", "EPUB/articles/beta.xhtml"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), page), names.end()) << page;
    }
    const std::string alpha = qbtest::zipMember(data, "EPUB/articles/alpha.xhtml");
    EXPECT_NE(alpha.find("href=\"beta.xhtml\""), std::string::npos) << alpha;
    // Alpha's only wikitext link to this page is [[Zürich#History|the city]]. The match includes
    // the closing quote, so the link is expected without its fragment.
    EXPECT_NE(alpha.find("href=\"zurich.xhtml\""), std::string::npos) << alpha;
    EXPECT_NE(qbtest::zipMember(data, "EPUB/articles/missing.xhtml").find("Nowhere</a> (fetch failed)"),
              std::string::npos);
}

}  // namespace

// The books are gathered first and validated together at the end, so the validator starts once.
// Without the packages for a real MediaWiki that one book is left out with a printed note, and the
// others are still checked.
TEST(PackBooks, EveryBookPassesTheValidatorAndItsLinksResolve) {
    std::vector<Book> books;
    addHandMadeBooks(books);
    const std::string missing = qbtest::MediaWikiServer::missingPackages();
    if (missing.empty()) {
        addMediaWikiBook(books);
    } else {
        std::cout << "No real MediaWiki to test against: " << missing << "\n";
    }
    checkBooks(books);
}
