/*
 * Checks the generated XHTML pages of a pack and the link rules behind them. Pages start from
 * newPage, get their elements through the append helpers and become text in xhtmlPageText; the
 * title, link, attribution and missing-article pages are checked as finished text. bodyOf parses
 * such a page first and then cuts out the body, so one comparison covers both well-formedness and
 * exact content. The URL functions are tested alone with tables of cases, and their effects show
 * again in the page tests, where links that cannot be made absolute disappear.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>

#include "output/doc_helpers.h"
#include "output/packparts/closing_pages.h"
#include "output/packparts/page_links.h"
#include "output/packparts/page_skeleton.h"
#include "output/packparts/title_page.h"
#include "support/pack_samples.h"

using namespace qb::output::detail::packparts;

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Gives null for text that is not well-formed. Nodes taken from the result belong to it, so the
// DocPtr must outlive them.
DocPtr parse(const std::string& text) {
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "p.xhtml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// What stands between <body> and </body>; checks that the whole page is well-formed first.
std::string bodyOf(const std::string& page) {
    // EXPECT lets the function go on after a failure, so the caller's comparison still reports the
    // body. The 6 below is the length of the opening body tag; a body tag with attributes would
    // not be found and gives the "<no body>" marker.
    EXPECT_TRUE(parse(page)) << page;
    const auto start = page.find("<body>");
    const auto end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return "<no body>";
    return page.substr(start + 6, end - start - 6);
}

// The two optional values overwrite those in the page's article. Left out, they are empty, which
// makes the attribution page fall back to the page's own URL and show no date.
qb::PackPage donePage(const std::string& key, const std::string& title, const std::string& url,
                      const std::string& sourceUrl = "", const std::string& capturedAt = "") {
    qb::PackPage page = qbtest::articlePage(key, title, url, "");
    page.article->sourceUrl = sourceUrl;
    page.article->capturedAt = capturedAt;
    return page;
}

}  // namespace

TEST(PackPageSkeleton, EmptyPageText) {
    // White space in the title is trimmed and folded to single spaces. A body without content gets
    // one empty paragraph.
    XhtmlPage page = newPage(" \t A \n  title ", "de", "../css/quillbeam.css");
    EXPECT_EQ(xhtmlPageText(page),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE html>\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"de\" "
              "xml:lang=\"de\"><head><meta charset=\"utf-8\"/><title>A title</title>"
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"../css/quillbeam.css\"/></head><body><p/></body></html>\n");
    for (const std::string blank : {"", " \n\t "}) {
        XhtmlPage untitled = newPage(blank, "en", "x.css");
        EXPECT_NE(xhtmlPageText(untitled).find("<title>Untitled</title>"), std::string::npos);
    }
}

TEST(PackPageSkeleton, TextElementsAndLinks) {
    // Blank text still makes the element, and a null class leaves the attribute out. The no-break
    // space folds together with the plain space after it. A link with blank text shows its href,
    // and the & is escaped in both places.
    XhtmlPage page = newPage("t", "en", "x.css");
    appendTextElement(page.body, page.ns, "p", "  ", "c");
    appendTextElement(page.body, page.ns, "h2", " a\u00a0 b ", nullptr);
    appendLink(page.body, page.ns, "https://e.org/?a=1&b=2", " ");
    appendLink(page.body, page.ns, "b.xhtml", "  Bee\tpage ");
    EXPECT_EQ(bodyOf(xhtmlPageText(page)),
              "<p class=\"c\"/><h2>a b</h2><a href=\"https://e.org/?a=1&amp;b=2\">https://e.org/?a=1&amp;b=2</a>"
              "<a href=\"b.xhtml\">Bee page</a>");
}

TEST(PackTitlePage, CoverAndArticleList) {
    qb::Pack pack;
    pack.rootUrl = "https://en.wikipedia.org/wiki/Alan_Turing";
    const qb::PackPage a = donePage("Alan_Turing", "Alan Turing", pack.rootUrl);
    const qb::PackPage b = donePage("Enigma", "Enigma", "https://en.wikipedia.org/wiki/Enigma");
    // The list shows the label of the PageRef, not the title of the page: "Énigma <1>" instead of
    // "Enigma". The article count of 2 also comes from refs, as pack.pages is not filled here. The
    // refs point to a and b, which must stay alive.
    const std::vector<PageRef> refs = {{&a, "Alan Turing", "alan_turing.xhtml"}, {&b, "Énigma <1>", "enigma.xhtml"}};
    EXPECT_EQ(bodyOf(indexPage(pack, refs, "en", "Turing pack", "2024-05-01")),
              "<div class=\"cover\"><h1 class=\"title\">Turing pack</h1>"
              "<p class=\"meta\"><b>Source: </b>https://en.wikipedia.org/wiki/Alan_Turing</p>"
              "<p class=\"meta\"><b>Articles: </b>2</p><p class=\"meta\"><b>Created: </b>2024-05-01</p></div>"
              "<h2>Included articles</h2><ol class=\"pack-list\">"
              "<li><a href=\"alan_turing.xhtml\">Alan Turing</a></li>"
              "<li><a href=\"enigma.xhtml\">Énigma &lt;1&gt;</a></li></ol>");

    // An empty root URL keeps its Source line with no value, a blank title becomes Untitled in
    // both head and heading, and a sentence replaces the empty list.
    pack.rootUrl.clear();
    const std::string empty = indexPage(pack, {}, "en", "", "2024-05-01");
    EXPECT_NE(empty.find("<title>Untitled</title>"), std::string::npos);
    EXPECT_EQ(bodyOf(empty),
              "<div class=\"cover\"><h1 class=\"title\">Untitled</h1><p class=\"meta\"><b>Source: </b></p>"
              "<p class=\"meta\"><b>Articles: </b>0</p><p class=\"meta\"><b>Created: </b>2024-05-01</p></div>"
              "<h2>Included articles</h2><p>This pack has no articles.</p>");
}

TEST(PackLinks, SplitAndResolve) {
    // Scheme and host are lowered while the path keeps its case. User and port stay part of the
    // host; query and fragment are cut off.
    const auto parts = splitUrl("HTTPS://User@Example.ORG:8080/Wiki/A_B?x=1#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "user@example.org:8080");
    EXPECT_EQ(parts->path, "/Wiki/A_B");
    EXPECT_EQ(splitUrl("https://h")->path, "");
    // The # ends the host, so the slash inside the fragment does not start a path.
    EXPECT_EQ(splitUrl("a+b.c-d://h#x/y")->host, "h");
    // A scheme must be present, begin with a letter and be followed by "://". For text that does
    // not split, urlHost gives an empty string.
    for (const std::string bad : {"example.org/x", "//h/x", "1http://h", "http:/h", "mailto:a@b", ""}) {
        EXPECT_FALSE(splitUrl(bad)) << bad;
        EXPECT_EQ(urlHost(bad), "");
    }

    const struct {
        std::string href, base;
        std::optional<std::string> result;
    } cases[] = {
        {"https://a.org/x?y#z", "", "https://a.org/x?y#z"},
        {"HTTP://a.org", "", "HTTP://a.org"},
        {"ftp://a.org/f", "https://b.org/", std::nullopt},
        {"javascript://x", "https://b.org/", std::nullopt},
        {"//cdn.org/p", "", "https://cdn.org/p"},
        {"/wiki/X", "HTTPS://Wiki.ORG/a/b", "https://wiki.org/wiki/X"},
        {"/wiki/X", "", std::nullopt},
        {"/wiki/X", "ftp://b.org/", std::nullopt},
        {"x.html", "https://b.org/a/", std::nullopt},
        {"#f", "https://b.org/", std::nullopt},
        {"?q=1", "https://b.org/", std::nullopt},
        {"mailto:a@b.org", "https://b.org/", std::nullopt},
        {"", "https://b.org/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.href, c.base), c.result) << c.href << " on " << c.base;

    // A very long link is handled without a pattern engine's recursion.
    const std::string longUrl = "https://a.org/" + std::string(2000000, 'x');
    // The path is the slash plus 2000000 letters.
    EXPECT_EQ(splitUrl(longUrl)->path.size(), 2000001u);
}

TEST(PackLinks, HrefsMadeUriSafe) {
    // A % stays only before two hex digits, so %20 is kept and not escaped twice, while "%zz%4"
    // becomes "%25zz%254". The first # starts the fragment and later ones are escaped. Square
    // brackets survive only in the host, where an IPv6 address needs them. Other characters are
    // escaped byte by byte, so ü in UTF-8 gives %C3%BC.
    const struct {
        std::string href, safe;
    } cases[] = {
        {"https://a.test/p?q=1&r=%20#frag", "https://a.test/p?q=1&r=%20#frag"},
        {"https://a.test/a b", "https://a.test/a%20b"},
        {"https://a.test/Z\xC3\xBCrich", "https://a.test/Z%C3%BCrich"},
        {"https://a.test/100%", "https://a.test/100%25"},
        {"https://a.test/%zz%4", "https://a.test/%25zz%254"},
        {"a.xhtml#x#y", "a.xhtml#x%23y"},
        {"https://a.test/w/A:[1]?q[]=2#f[3]", "https://a.test/w/A:%5B1%5D?q%5B%5D=2#f%5B3%5D"},
        {"https://[::1]:8080/p[", "https://[::1]:8080/p%5B"},
        {"x[1].xhtml", "x%5B1%5D.xhtml"},
        {"x\"<>\\^`{|}\t", "x%22%3C%3E%5C%5E%60%7B%7C%7D%09"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(uriSafe(c.href), c.safe) << c.href;
}

TEST(PackLinks, ArticleUrlsAndLocalPages) {
    // For web packs the file extension decides, without regard to case and with the query cut off
    // first. For Wikipedia the host must be wikipedia.org or end in it after a dot, which keeps
    // notwikipedia.org out, and the path must be under /wiki/.
    const struct {
        std::string url;
        qb::PackKind kind;
        bool article;
    } cases[] = {
        {"https://a.org/doc.PDF", qb::PackKind::web, false},
        {"https://a.org/p.jpeg?x=1", qb::PackKind::web, false},
        {"https://a.org/p.html", qb::PackKind::web, true},
        {"https://a.org/p", qb::PackKind::web, true},
        {"ftp://a.org/p", qb::PackKind::web, false},
        {"/p", qb::PackKind::web, false},
        {"https://wikipedia.org/wiki/X", qb::PackKind::wikipedia, true},
        {"https://de.WIKIPEDIA.org/wiki/X", qb::PackKind::wikipedia, true},
        {"https://de.wikipedia.org/w/index.php?title=X", qb::PackKind::wikipedia, false},
        {"https://notwikipedia.org/wiki/X", qb::PackKind::wikipedia, false},
        {"https://example.org/wiki/X", qb::PackKind::wikipedia, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isArticleUrl(c.url, c.kind), c.article) << c.url;

    for (const std::string good : {"A.XHTML", "page_2%20b.xhtml", "_x.xhtml", "9.xhtml", "a-b.c.xhtml"}) {
        EXPECT_TRUE(isLocalPageHref(good)) << good;
    }
    // The name must be a bare file name that starts with a letter, digit or underscore. Folders,
    // fragments, queries, spaces and raw non-ASCII letters are refused; the good list shows that a
    // percent escape passes.
    for (const std::string bad : {"dir/a.xhtml", "a.xhtml#f", "-a.xhtml", ".xhtml", "a.html", "a b.xhtml", "é.xhtml",
                                  "a.xhtml?x", ""}) {
        EXPECT_FALSE(isLocalPageHref(bad)) << bad;
    }
}

TEST(PackLinks, IdsOfNodesInDocumentOrder) {
    const std::string xml = "<r>t<div id=\"a\"><p id=\"b\"/><span><i id=\"\"/></span></div><h2 id=\"c\">x</h2>"
                            "<p><b id=\"d\"/></p><p id=\"\"/></r>";
    DocPtr doc = parse(xml);
    ASSERT_TRUE(doc);
    // The walk is depth first, so b inside a comes before c. The text node is passed over and
    // empty ids are dropped.
    const auto ids = idsIn(qb::output::detail::childNodes(xmlDocGetRootElement(doc.get())));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(PackExternalLinksPage, GroupsShownLinksByPage) {
    const qb::PackPage a = donePage("A", "Alpha", "https://w.org/wiki/A");
    const std::vector<PageRef> refs = {{&a, "Alpha & co", "alpha.xhtml"}};
    // The last field is the key of the page that holds the link. Key A has a PageRef, so its
    // heading is a link with that label; B has none and shows the key itself; a blank key goes
    // under Other. x2 joins x1 although y1 stands between them. Links that do not resolve are left
    // out, and C, whose only link is q.html, gets no heading.
    const std::vector<qb::ExternalLink> links = {
        {"x1", "X one", "https://x.org/1", "A"},
        {"y1", "", "https://y.org/1", "B"},
        {"x2", "X two", "//x.org/2", "A"},
        {"r", "Relative", "/wiki/R", "A"},
        {"z", "Zed", "https://z.org/?a=1&b=2", "  "},
        {"s", "Spaced", "https://z.org/a b", "  "},
        {"q", "Rel", "q.html", "C"},
    };
    EXPECT_EQ(bodyOf(externalLinksPage(links, refs, "en")),
              "<h1>External links</h1>"
              "<p>These links go to pages outside this book. They need a network connection.</p>"
              "<h2><a href=\"alpha.xhtml\">Alpha &amp; co</a></h2><ul class=\"pack-list\">"
              "<li><a href=\"https://x.org/1\">X one</a></li><li><a href=\"https://x.org/2\">X two</a></li></ul>"
              "<h2>B</h2><ul class=\"pack-list\"><li><a href=\"https://y.org/1\">https://y.org/1</a></li></ul>"
              "<h2>Other</h2><ul class=\"pack-list\"><li><a href=\"https://z.org/?a=1&amp;b=2\">Zed</a></li>"
              "<li><a href=\"https://z.org/a%20b\">Spaced</a></li></ul>");

    // Neither link resolves, so no group remains and the sentence takes the place of the lists.
    const std::vector<qb::ExternalLink> relative = {{"r", "R", "/x", "A"}, {"s", "S", "x", "A"}};
    EXPECT_EQ(bodyOf(externalLinksPage(relative, refs, "en")),
              "<h1>External links</h1><p>The articles in this pack have no external links.</p>");
}

TEST(PackAttributionPage, LicenceAndSources) {
    // The article's source URL wins over the page URL, as a shows. b has no source URL and falls
    // back to its page URL, which gains https. For c neither address resolves, so only the label
    // remains, and "soon" is not a date and is dropped. The capture time of a is cut to its date,
    // 2024-04-30.
    const qb::PackPage a = donePage("A", "Alan", "https://en.wikipedia.org/wiki/A", "https://en.wikipedia.org/wiki/A?x=1&y",
                                    "2024-04-30T10:00:00Z");
    const qb::PackPage b = donePage("B", "Bee", "//en.wikipedia.org/wiki/B");
    const qb::PackPage c = donePage("C", "Cee", "/wiki/C", "c.html", "soon");
    const std::vector<PageRef> refs = {{&a, "Alan <A>", "a.xhtml"}, {&b, "Bee", "b.xhtml"}, {&c, "Cee", "c.xhtml"}};
    qb::Pack pack;
    pack.kind = qb::PackKind::wikipedia;
    EXPECT_EQ(bodyOf(attributionPage(pack, refs, "en", "2024-05-01")),
              "<h1>Sources and attribution</h1>"
              "<p>The articles come from Wikipedia. Text is available under the "
              "<a href=\"https://creativecommons.org/licenses/by-sa/4.0/\">Creative Commons Attribution-ShareAlike 4.0 "
              "License</a>. The authors are the Wikipedia contributors. See the history of each article at its URL.</p>"
              "<ol class=\"pack-list\">"
              "<li>Alan &lt;A&gt;, captured 2024-04-30<br/><a href=\"https://en.wikipedia.org/wiki/A?x=1&amp;y\">"
              "https://en.wikipedia.org/wiki/A?x=1&amp;y</a></li>"
              "<li>Bee<br/><a href=\"https://en.wikipedia.org/wiki/B\">https://en.wikipedia.org/wiki/B</a></li>"
              "<li>Cee</li></ol>"
              "<p>Generated by QuillbeamVoduzi on 2024-05-01.</p>");

    // The kind of pack selects the licence paragraph. With no refs the list stays as an empty
    // element; no sentence replaces it.
    pack.kind = qb::PackKind::web;
    EXPECT_EQ(bodyOf(attributionPage(pack, {}, "en", "2024-05-01")),
              "<h1>Sources and attribution</h1>"
              "<p>The articles come from the pages below. The rights stay with their authors.</p>"
              "<ol class=\"pack-list\"/><p>Generated by QuillbeamVoduzi on 2024-05-01.</p>");
}

TEST(PackMissingPage, RowsFromPagesAndLinks) {
    qb::Pack pack;
    pack.kind = qb::PackKind::wikipedia;
    // The second F is dropped because its key was already listed, although its URL differs. R has
    // no absolute URL and gets no row. Only failed and skipped pages carry a note. N is done but
    // has no entry in refs, so it counts as missing.
    pack.pages = {
        donePage("A", "Alpha", "https://en.wikipedia.org/wiki/A"),
        qbtest::packPage("F", "Eff", "https://en.wikipedia.org/wiki/F", qb::PackPageState::failed),
        qbtest::packPage("F", "Eff again", "https://en.wikipedia.org/wiki/F2", qb::PackPageState::failed),
        qbtest::packPage("S", "", "//en.wikipedia.org/wiki/S", qb::PackPageState::skipped),
        qbtest::packPage("Q", "Queued", "https://en.wikipedia.org/wiki/Q", qb::PackPageState::queued),
        qbtest::packPage("R", "Relative", "/wiki/R", qb::PackPageState::failed),
        qbtest::packPage("N", "No article", "https://en.wikipedia.org/wiki/N", qb::PackPageState::done),
    };
    // The PageRef points into pack.pages, so that vector must not grow or be replaced while refs
    // is in use.
    const std::vector<PageRef> refs = {{&pack.pages[0], "Alpha", "a.xhtml"}};
    // Rows from links follow those from pages. A is in the book and Q already has a row; the File
    // link and the link to example.org fail the article check for Wikipedia. Only L is added.
    const std::vector<qb::ExternalLink> links = {
        {"A", "Alpha", "https://en.wikipedia.org/wiki/A", "A"},
        {"L", "Linked", "https://de.wikipedia.org/wiki/L", "A"},
        {"Q", "Queued", "https://en.wikipedia.org/wiki/Q", "A"},
        {"File", "File", "https://en.wikipedia.org/w/index.php?title=File:X.png", "A"},
        {"E", "Elsewhere", "https://example.org/wiki/E", "A"},
    };
    EXPECT_EQ(bodyOf(missingPage(pack, links, refs, "en")),
              "<h1>Missing linked articles</h1>"
              "<p>The articles in this book link to these pages. This book does not hold them.</p><ul class=\"pack-list\">"
              "<li><a href=\"https://en.wikipedia.org/wiki/F\">Eff</a> (fetch failed)<br/>"
              "<span class=\"pack-url\">https://en.wikipedia.org/wiki/F</span></li>"
              "<li><a href=\"https://en.wikipedia.org/wiki/S\">https://en.wikipedia.org/wiki/S</a> (skipped)<br/>"
              "<span class=\"pack-url\">https://en.wikipedia.org/wiki/S</span></li>"
              "<li><a href=\"https://en.wikipedia.org/wiki/Q\">Queued</a><br/>"
              "<span class=\"pack-url\">https://en.wikipedia.org/wiki/Q</span></li>"
              "<li><a href=\"https://en.wikipedia.org/wiki/N\">No article</a><br/>"
              "<span class=\"pack-url\">https://en.wikipedia.org/wiki/N</span></li>"
              "<li><a href=\"https://de.wikipedia.org/wiki/L\">Linked</a><br/>"
              "<span class=\"pack-url\">https://de.wikipedia.org/wiki/L</span></li></ul>");

    qb::Pack web;
    web.kind = qb::PackKind::web;
    web.pages = {donePage("A", "Alpha", "https://a.org/")};
    const std::vector<PageRef> webRefs = {{&web.pages[0], "Alpha", "a.xhtml"}};
    // The PDF is not an article for a web pack, so only H gets a row, with its URL standing in for
    // the empty title. With the PDF alone, no row is left and the closing sentence appears.
    const std::vector<qb::ExternalLink> webLinks = {{"P", "Paper", "https://a.org/paper.pdf", "A"},
                                                    {"H", "", "https://a.org/h", "A"}};
    EXPECT_EQ(bodyOf(missingPage(web, webLinks, webRefs, "en")),
              "<h1>Missing linked articles</h1>"
              "<p>The articles in this book link to these pages. This book does not hold them.</p><ul class=\"pack-list\">"
              "<li><a href=\"https://a.org/h\">https://a.org/h</a><br/><span class=\"pack-url\">https://a.org/h</span></li>"
              "</ul>");
    EXPECT_EQ(bodyOf(missingPage(web, {webLinks[0]}, webRefs, "en")),
              "<h1>Missing linked articles</h1><p>All linked articles that the scan found are in this book.</p>");
}
