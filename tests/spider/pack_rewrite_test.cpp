/*
 * Checks how a list of fetched pages becomes the files of one book: each page gets a file name,
 * links between pages point at those files, and links that leave the pack are marked and listed.
 * The tests build pages by hand, pass them to rewritePackPages and compare names, bodies and the
 * list of outside links. Wiki packs match links by article title and redirects, web packs by
 * normalised URL. The last tests cover the marking of a single link and the cap on pictures in an
 * article.
 */
#include "spider/pack_rewrite.h"

#include "extract/document/selector.h"
#include "spider/redirects.h"

#include <gtest/gtest.h>

namespace {

namespace sp = qb::spider;

// The key doubles as the title and, unless a URL is given, as the last part of an English
// Wikipedia address. An empty body leaves the article unset and the state at its default, which
// gives a page that has no text to link to.
qb::PackPage page(const std::string& key, const std::string& body, const std::string& url = "") {
    qb::PackPage p;
    p.candidate.key = key;
    p.candidate.title = key;
    p.candidate.url = url.empty() ? "https://en.wikipedia.org/wiki/" + key : url;
    if (!body.empty()) {
        qb::Article a;
        a.title = key;
        a.bodyHtml = body;
        p.article = a;
        p.state = qb::PackPageState::done;
    }
    return p;
}

std::vector<std::string> names(const sp::PackRewrite& r) {
    std::vector<std::string> out;
    for (const auto& p : r.pages) out.push_back(p.fileName);
    return out;
}

TEST(PackFileNames, SlugsAvoidTakenAndReservedNames) {
    // The first three titles all reduce to "paris", so the second and third get _2 and _3 in page
    // order. Index and Cover get _2 although no other page here uses those names, because the
    // plain names are reserved.
    std::vector<qb::PackPage> pages = {page("Paris", "<p>1</p>"), page("paris", "<p>2</p>"), page("PARIS!", ""),
                                       page("Index", "<p>i</p>"),  page("Cover", ""),         page("A", "<p>a</p>"),
                                       page("B", "<p>b</p>")};
    // A name set beforehand is kept and counts as taken before new names are given out. That is
    // why the earlier page "A" becomes a_2.xhtml, though it comes first in the list.
    pages[6].fileName = "a.xhtml";
    const sp::PackRewrite r = sp::rewritePackPages(pages, qb::PackKind::wikipedia);
    EXPECT_EQ(names(r), (std::vector<std::string>{"paris.xhtml", "paris_2.xhtml", "paris_3.xhtml", "index_2.xhtml",
                                                  "cover_2.xhtml", "a_2.xhtml", "a.xhtml"}));
    EXPECT_TRUE(sp::rewritePackPages({}, qb::PackKind::web).pages.empty());
}

TEST(PackRewriteWiki, LinksBetweenPagesOutsideLinksAndDeadLinks) {
    // Redirects are looked up during the rewrite, so this one must be stored first. It is stored
    // under "en" because that is the language of Home's URL, and it turns the link to Old_home
    // into home.xhtml.
    sp::rememberRedirect("en", "Old home", "Home");
    const std::string homeBody =
        "<h2 id=\"sec\">S</h2><h2 id=\"Caf\xC3\xA9\">C</h2><a id=\"anchor\">named</a>"
        "<p><a href=\"/wiki/Away#Part\">away</a> <a href=\"/wiki/Old_home\">old</a>"
        " <a href=\"/wiki/Home#sec\">own sec</a> <a href=\"/wiki/Home#nope\">own nope</a>"
        " <a href=\"#sec\">local</a> <a href=\"#Caf%C3%A9\">encoded</a> <a href=\"#missing\">dead</a>"
        " <a href=\"#anchor\">to the named anchor</a>"
        " <a href=\"/wiki/Outside\">out 1</a> <a href=\"/wiki/outside\">out 2</a>"
        " <a href=\"/wiki/Failed_page\">failed</a>"
        " <a href=\"https://de.wikipedia.org/wiki/Heim\">de</a> <a href=\"https://example.com/x\">site</a>"
        " <a href=\"/w/index.php?title=Red&amp;action=edit&amp;redlink=1\">red</a>"
        " <a href=\"JavaScript:alert(1)\">js</a> <a>bare</a> <a href=\"  \">blank</a>"
        " <a href=\"away.xhtml#x\">file</a></p>";
    std::vector<qb::PackPage> pages = {page("Home", homeBody), page("Away", "<p><a href=\"/wiki/Outside\">o</a></p>"),
                                       page("Failed page", "")};
    // A failed page still takes a file name, but without an article there is nothing to link to,
    // so links to it are treated as leading outside.
    pages[2].state = qb::PackPageState::failed;
    const sp::PackRewrite r = sp::rewritePackPages(pages, qb::PackKind::wikipedia);
    ASSERT_EQ(names(r), (std::vector<std::string>{"home.xhtml", "away.xhtml", "failed_page.xhtml"}));
    EXPECT_FALSE(r.pages[2].article);

    const std::string& body = r.pages[0].article->bodyHtml;
    // A fragment survives only if the target page has that id: Away has no "Part", so the link
    // goes to the file alone, while Home#sec becomes a local #sec. The encoded #Caf%C3%A9 matches
    // the decoded id but is written back unchanged. Links with no usable target lose the element
    // and keep their text. The German and example.com links stay as they are, without a mark.
    for (const char* expected :
         {"<a href=\"away.xhtml\">away</a>", "<a href=\"home.xhtml\">old</a>", "<a href=\"#sec\">own sec</a>",
          "<a href=\"home.xhtml\">own nope</a>", "<a href=\"#sec\">local</a>", "<a href=\"#Caf%C3%A9\">encoded</a>",
          " dead ", "<a href=\"#anchor\">to the named anchor</a>", "<span id=\"anchor\">named</span>",
          "<a href=\"https://en.wikipedia.org/wiki/Outside\" class=\"ext\">out 1<span class=\"ext\">\xE2\x86\x97</span></a>",
          "<a href=\"https://en.wikipedia.org/wiki/Failed_page\" class=\"ext\">failed<span class=\"ext\">",
          "<a href=\"https://de.wikipedia.org/wiki/Heim\">de</a>", "<a href=\"https://example.com/x\">site</a>",
          " red ", " js ", " bare ", " blank ", "<a href=\"away.xhtml#x\">file</a>"})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << "\n" << body;
    // A link that goes keeps its id on a span, so links to the id still land.
    EXPECT_EQ(body.find("<a id=\"anchor\""), std::string::npos);

    // Outside is linked three times, twice from Home (once in lower case) and once from Away, yet
    // gives one entry whose fromKey is the first page that linked to it.
    ASSERT_EQ(r.externalLinks.size(), 2u);
    EXPECT_EQ(r.externalLinks[0].key, "Outside");
    EXPECT_EQ(r.externalLinks[0].title, "Outside");
    EXPECT_EQ(r.externalLinks[0].url, "https://en.wikipedia.org/wiki/Outside");
    EXPECT_EQ(r.externalLinks[0].fromKey, "Home");
    EXPECT_EQ(r.externalLinks[1].key, "Failed page");

    // A second run over its own result changes nothing.
    const sp::PackRewrite again = sp::rewritePackPages(r.pages, qb::PackKind::wikipedia);
    // The second input already holds file names, file links and marks. Marked links must be
    // recognised both to avoid a second arrow and to be listed again, so the count stays at 2.
    EXPECT_EQ(again.pages[0].article->bodyHtml, body);
    EXPECT_EQ(again.pages[1].article->bodyHtml, r.pages[1].article->bodyHtml);
    EXPECT_EQ(again.externalLinks.size(), 2u);
}

TEST(PackRewriteWiki, ARootUrlWithAVeryLongHostLabelFallsBackToEnglish) {
    // No language can be read from a label of 300000 characters, so the links are built for "en".
    // The test also shows that such input gets through the rewrite at all.
    const std::string url = "https://" + std::string(300000, 'a') + ".wikipedia.org/wiki/Home";
    const sp::PackRewrite r =
        sp::rewritePackPages({page("Home", "<p><a href=\"Outside\">o</a></p>", url)}, qb::PackKind::wikipedia);
    ASSERT_EQ(r.externalLinks.size(), 1u);
    EXPECT_EQ(r.externalLinks[0].url, "https://en.wikipedia.org/wiki/Outside");
}

TEST(PackRewriteWiki, AMarkedLinkWhoseArticleJoinedThePackPointsAtIt) {
    std::vector<qb::PackPage> pages = {
        page("Home", "<a href=\"https://en.wikipedia.org/wiki/Later\" class=\"ext\">later<span class=\"ext\">\xE2\x86\x97"
                     "</span></a>"),
        page("Later", "<p>x</p>")};
    const sp::PackRewrite r = sp::rewritePackPages(pages, qb::PackKind::wikipedia);
    // Only the href changes when the target is now in the pack; the class and the arrow stay as
    // they were.
    EXPECT_EQ(r.pages[0].article->bodyHtml,
              "<a href=\"later.xhtml\" class=\"ext\">later<span class=\"ext\">\xE2\x86\x97</span></a>");
    EXPECT_TRUE(r.externalLinks.empty());

    // The pack language comes from the first page's URL.
    std::vector<qb::PackPage> german = {page("Start", "<a href=\"/wiki/Ziel\">z</a>", "https://DE.m.wikipedia.org/wiki/Start")};
    // The host DE.m.wikipedia.org gives "de": the case is lowered and the mobile label is left out
    // of the address built for the link.
    const sp::PackRewrite g = sp::rewritePackPages(german, qb::PackKind::wikipedia);
    ASSERT_EQ(g.externalLinks.size(), 1u);
    EXPECT_EQ(g.externalLinks[0].url, "https://de.wikipedia.org/wiki/Ziel");
}

TEST(PackRewriteWeb, NormalisedUrlsFindPagesOthersAreMarked) {
    qb::PackPage root = page("https://site.test/a", "", "https://site.test/a");
    root.article = qb::Article{};
    root.article->title = "Root article";
    root.article->sourceUrl = "https://site.test/a";
    root.article->bodyHtml =
        "<p><a href=\"b?utm_source=x\">to b</a> <a href=\"/a#top\">self</a>"
        " <a href=\"https://other.test/x\" class=\" one  two \">  other\n site </a>"
        " <a href=\"https://other.test/x#again\"><img src=\"i.png\"/></a>"
        " <a href=\"https://other.test/y\"><img src=\"i.png\"/></a>"
        " <a href=\"mailto:me@site.test\">mail</a></p>";
    qb::PackPage b = page("https://site.test/b", "", "https://site.test/b");
    b.article = qb::Article{};
    b.article->title = "B";
    b.article->bodyHtml = "<p>b</p>";
    const sp::PackRewrite r = sp::rewritePackPages({root, b}, qb::PackKind::web);
    // The file name comes from the article's title here, not from the candidate's, which is a URL.
    EXPECT_EQ(names(r), (std::vector<std::string>{"root_article.xhtml", "b.xhtml"}));
    const std::string& body = r.pages[0].article->bodyHtml;
    // The class value is trimmed at its ends before "ext" is added, and the two spaces inside it
    // stay.
    for (const char* expected : {"<a href=\"b.xhtml\">to b</a>", "<a href=\"root_article.xhtml\">self</a>",
                                 "<a href=\"https://other.test/x\" class=\"one  two ext\">",
                                 "<a href=\"mailto:me@site.test\">mail</a>"})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << "\n" << body;
    // The two links to /x differ only in the fragment and share one entry. Its title is the first
    // link's text with white space collapsed; the picture link to /y has no text, so its URL
    // stands in.
    ASSERT_EQ(r.externalLinks.size(), 2u);
    EXPECT_EQ(r.externalLinks[0].key, "https://other.test/x");
    EXPECT_EQ(r.externalLinks[0].title, "other site");
    EXPECT_EQ(r.externalLinks[0].fromKey, "https://site.test/a");
    EXPECT_EQ(r.externalLinks[1].title, "https://other.test/y");
}

TEST(MarkExternalLink, OnceOnly) {
    auto dom = qb::extract::detail::parseHtmlFragment("<a class=\"ext\" href=\"x\">t<span class=\"ext\">\xE2\x86\x97</span></a>");
    xmlNode* a = qb::extract::detail::selectFirst(dom->body(), "a");
    // Taken from the parsed tree rather than the source string, so differences made by parsing and
    // writing out cannot fail the comparison.
    const std::string before = qb::extract::detail::innerXml(dom->body());
    sp::markExternalLink(*dom, a);
    sp::markExternalLink(*dom, a);
    EXPECT_EQ(qb::extract::detail::innerXml(dom->body()), before);
}

// Three pictures are listed, one.png is shown twice, and four.png is shown without being listed.
// One figure has only a caption.
qb::Article pictured() {
    qb::Article a;
    a.images = {{"one.png", ""}, {"two.png", ""}, {"three.png", ""}};
    a.bodyHtml =
        "<figure><img src=\"one.png\"/><figcaption>one</figcaption></figure>"
        "<p><img src=\"two.png\"/><img src=\"one.png\"/></p>"
        "<figure><img src=\"three.png\"/><figcaption>three</figcaption></figure>"
        "<figure><figcaption>never had one</figcaption></figure><img src=\"four.png\"/>";
    return a;
}

TEST(LimitImages, KeepsTheFirstImagesAndTheirRepeats) {
    // The limit counts different pictures, not tags, so the second one.png stays. A figure left
    // without a picture goes with its caption, and the unlisted four.png goes too.
    const qb::Article one = sp::limitImages(pictured(), 1);
    EXPECT_EQ(one.bodyHtml,
              "<figure><img src=\"one.png\"/><figcaption>one</figcaption></figure><p><img src=\"one.png\"/></p>");
    ASSERT_EQ(one.images.size(), 1u);
    EXPECT_EQ(one.images[0].src, "one.png");

    // A negative limit acts like zero. The paragraph that held pictures stays behind, empty.
    for (int none : {0, -2}) {
        const qb::Article zero = sp::limitImages(pictured(), none);
        EXPECT_EQ(zero.bodyHtml, "<p></p>") << none;
        EXPECT_TRUE(zero.images.empty());
    }
    // Three listed pictures are within the limit of 5, so the body is left alone, including the
    // empty figure and the unlisted picture.
    EXPECT_EQ(sp::limitImages(pictured(), 5).bodyHtml, pictured().bodyHtml);
    qb::Article unlisted = pictured();
    // With nothing listed the body is left alone even at limit 0.
    unlisted.images.clear();
    EXPECT_EQ(sp::limitImages(unlisted, 0).bodyHtml, unlisted.bodyHtml);
}

}  // namespace
