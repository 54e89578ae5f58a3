/*
 * Turns hand-made extracted pages into articles and compares the parts a reader or a later step
 * relies on: the rewritten body, the table of contents, the image list, the word count and the
 * metadata. Tests of the body alone go through one small helper, while those of metadata,
 * direction and encoding fill the page themselves. Expected bodies are compared as exact strings,
 * so a change in how markup is written out shows up here as well as a change in meaning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/article/article_assembly.h"
#include "extract/text/charset.h"

using namespace qb::extract::detail;

namespace {

qb::Article assemble(const std::string& body) {
    ExtractedPage page;
    page.bodyHtml = body;
    return assembleArticle(page);
}

TEST(ArticleAssembly, HeadingsGetSectionIdsAndTableOfContents) {
    // The blank h3 still uses up a number but is left out of the contents, so the second entry
    // there is sec-3, not sec-2. White space is collapsed in the entry's text, while the body
    // keeps it as written.
    const qb::Article a = assemble("<h2>Intro</h2><p>x</p><h3> </h3><h2>  The\n End </h2>");
    EXPECT_EQ(a.bodyHtml, "<h2 id=\"sec-1\">Intro</h2><p>x</p><h3 id=\"sec-2\"> </h3><h2 id=\"sec-3\">  The\n End </h2>");
    ASSERT_EQ(a.toc.size(), 2u);
    EXPECT_EQ(a.toc[0].id, "sec-1");
    EXPECT_EQ(a.toc[0].level, 2);
    EXPECT_EQ(a.toc[0].text, "Intro");
    EXPECT_EQ(a.toc[1].id, "sec-3");
    EXPECT_EQ(a.toc[1].level, 2);
    EXPECT_EQ(a.toc[1].text, "The End");
}

TEST(ArticleAssembly, IdsAndInPageLinksTable) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // A heading gives up its own id for the numbered one, and links to the old id follow, also
    // when the link comes before the heading or the fragment is percent-encoded (%C3%A9 is é). An
    // id inside a heading leads to that heading. Elsewhere a sec- id is dropped, as it could clash
    // with a numbered one; of duplicates the first stays, and ids that are empty or hold a space
    // go.
    const std::vector<Case> cases = {
        {"old heading id followed", "<h2 id=\"intro\">I</h2><p><a href=\"#intro\">up</a></p>",
         "<h2 id=\"sec-1\">I</h2><p><a href=\"#sec-1\">up</a></p>"},
        {"percent-encoded fragment", "<p><a href=\"#Caf%C3%A9\">c</a></p><h1 id=\"Café\">C</h1>",
         "<p><a href=\"#sec-1\">c</a></p><h1 id=\"sec-1\">C</h1>"},
        {"id inside heading", "<h2>A <span id=\"note\">n</span></h2><p><a href=\"#note\">n</a></p>",
         "<h2 id=\"sec-1\">A <span>n</span></h2><p><a href=\"#sec-1\">n</a></p>"},
        {"sec id off heading, duplicates, blanks, empty",
         "<p id=\"sec-9\">a</p><p id=\"k\">b</p><p id=\"k\">c</p><p id=\"a b\">d</p><p id=\"\">e</p>",
         "<p>a</p><p id=\"k\">b</p><p>c</p><p>d</p><p>e</p>"},
        {"no id map leaves links", "<h2>T</h2><p><a href=\"#k\">k</a><span id=\"k\"></span></p>",
         "<h2 id=\"sec-1\">T</h2><p><a href=\"#k\">k</a><span id=\"k\"></span></p>"},
        {"unknown fragment left", "<h2 id=\"x\">T</h2><p><a href=\"#y\">y</a><a href=\"http://a.example/#x\">e</a></p>",
         "<h2 id=\"sec-1\">T</h2><p><a href=\"#y\">y</a><a href=\"http://a.example/#x\">e</a></p>"},
        {"empty id inside heading does not capture bare links", "<h2><span id=\"\">T</span></h2><p><a href=\"#\">top</a></p>",
         "<h2 id=\"sec-1\"><span>T</span></h2><p><a href=\"#\">top</a></p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(assemble(c.body).bodyHtml, c.expected) << c.name;
}

TEST(ArticleAssembly, ImagesListedOnceAndWordsCounted) {
    // The same address is listed once, with the alt text of its first use. An image without an
    // address stays in the body but not in the list, and alt texts add nothing to the three words.
    const qb::Article a = assemble(
        "<p>one two <img src=\"a.jpg\" alt=\"A\"/></p><p><img src=\"a.jpg\" alt=\"again\"/><img alt=\"none\"/>three</p>"
        "<figure><img src=\"b.png\"/></figure>");
    ASSERT_EQ(a.images.size(), 2u);
    EXPECT_EQ(a.images[0].src, "a.jpg");
    EXPECT_EQ(a.images[0].alt, "A");
    EXPECT_EQ(a.images[1].src, "b.png");
    EXPECT_EQ(a.images[1].alt, "");
    EXPECT_NE(a.bodyHtml.find("<img alt=\"none\"/>"), std::string::npos);
    EXPECT_EQ(a.wordCount, 3);
}

TEST(ArticleAssembly, MetadataDefaultsAndCopies) {
    ExtractedPage page;
    page.bodyHtml = "<p>x</p>";
    page.title = "  \t ";
    page.language = "   ";
    page.inputKind = qb::InputKind::markdown;
    page.author = " Ann ";
    page.publishedAt = "2020-01-02";
    page.sourceUrl = "https://a.example/x";
    page.siteName = "Site";
    page.excerpt = "Ex";
    page.tags = {"t1", "t2"};
    qb::Article a = assembleArticle(page);
    EXPECT_EQ(a.title, "Untitled");
    EXPECT_EQ(a.language, "en");
    // Twenty characters is the length of a UTC time to the second, such as 2020-01-02T03:04:05Z;
    // the clock's own value cannot be compared.
    ASSERT_EQ(a.capturedAt.size(), 20u);
    EXPECT_EQ(a.capturedAt.back(), 'Z');
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.inputKind, qb::InputKind::markdown);
    // Title and language are trimmed, the author is not.
    EXPECT_EQ(a.author, " Ann ");
    EXPECT_EQ(a.publishedAt, "2020-01-02");
    EXPECT_EQ(a.sourceUrl, "https://a.example/x");
    EXPECT_EQ(a.siteName, "Site");
    EXPECT_EQ(a.excerpt, "Ex");
    EXPECT_EQ(a.tags, (std::vector<std::string>{"t1", "t2"}));
    // The same page assembled again gets a new id, so ids cannot serve to recognise equal content.
    EXPECT_NE(assembleArticle(page).id, a.id);

    page.title = "  A title ";
    page.language = " de ";
    // A given time is passed on unchecked and untrimmed, down to the trailing space; only a
    // missing one is filled in.
    page.capturedAt = "not a date ";
    a = assembleArticle(page);
    EXPECT_EQ(a.title, "A title");
    EXPECT_EQ(a.language, "de");
    EXPECT_EQ(a.capturedAt, "not a date ");
}

TEST(ArticleAssembly, ADirectionStaysInTheBodyOnlyWhereItTurns) {
    struct Case {
        const char* name;
        std::string language, direction, body, expected;
    };
    // A dir attribute stays only where it differs from the direction already in force. In the
    // Arabic case the outer rtl is dropped, the quote's ltr stays, the ltr inside the quote is
    // dropped as inherited, and the rtl inside it stays. A direction declared by the page outranks
    // the one its language implies.
    const std::vector<Case> cases = {
        {"Arabic article", "ar", "",
         "<p dir=\"rtl\">a</p><blockquote dir=\"ltr\"><p dir=\"ltr\">b</p><p dir=\"rtl\">c</p></blockquote>",
         "<p>a</p><blockquote dir=\"ltr\"><p>b</p><p dir=\"rtl\">c</p></blockquote>"},
        {"English article", "en", "", "<p dir=\"rtl\">a</p><p dir=\"ltr\">b</p>", "<p dir=\"rtl\">a</p><p>b</p>"},
        {"English article declared right to left", "en", "rtl", "<p dir=\"rtl\">a</p><p dir=\"ltr\">b</p>",
         "<p>a</p><p dir=\"ltr\">b</p>"},
    };
    for (const auto& c : cases) {
        ExtractedPage page;
        page.bodyHtml = c.body;
        page.language = c.language;
        page.direction = c.direction;
        EXPECT_EQ(assembleArticle(page).bodyHtml, c.expected) << c.name;
    }
}

TEST(ArticleAssembly, TextFromRawFilesBecomesValidUtf8) {
    ExtractedPage page;
    page.bodyHtml = "<p>caf\xe9</p>";  // a Latin-1 body
    page.title = "Caf\xe9 cr\xe8me";
    page.author = "Ren\xe9";
    page.excerpt = "na\xefve";
    page.tags = {"\xe0 la"};
    const qb::Article a = assembleArticle(page);
    // Read as Latin-1, the byte E9 is U+00E9, which UTF-8 writes as C3 A9.
    EXPECT_EQ(a.title, "Caf\xc3\xa9 cr\xc3\xa8me");
    EXPECT_EQ(a.author, "Ren\xc3\xa9");
    EXPECT_EQ(a.excerpt, "na\xc3\xafve");
    EXPECT_EQ(a.tags.at(0), "\xc3\xa0 la");
    EXPECT_TRUE(isValidUtf8(a.bodyHtml));
    // UTF-8 text with one stray byte is repaired, not reread as Latin-1.
    EXPECT_EQ(toValidUtf8("\xc3\xa9t\xe9\xff"), "\xc3\xa9t\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(toValidUtf8("plain"), "plain");
}

}  // namespace
