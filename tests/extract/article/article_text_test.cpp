// Whether an article shows anything: bodies of nothing but invisible characters and markup
// against the smallest bodies a reader can still read, and whole pages of each shape through
// the program's own extraction.
#include "extract/article/article_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/article/extract_input.h"

namespace {

using qb::extract::detail::holdsVisibleText;

TEST(ArticleText, BodiesOfInvisibleCharactersAndMarkupShowNothing) {
    const std::vector<std::string> bodies = {
        "",
        "<p> </p><hr/><br/>",
        "<table><tr><td></td><td> </td></tr></table>",
        // No-break, zero-width and ideographic spaces, a word joiner, a soft hyphen, as characters
        // and as references; marks of direction and a Hangul filler.
        "<p>\u00A0\u200B\u2060\u00AD\u3000</p>",
        "<p>&#160;&#x200B;&#X2060;&#173;&nbsp;&shy;&zwnj;</p>",
        "<p dir=\"rtl\">\u200E\u200F\u202B\u202C\u3164</p>",
        "<p>&#13;\n\t</p>",
        "<p>\u0301\u0E31</p>",  // combining marks with nothing to sit on
        // Words only in markup: attribute values (one with a quoted ">"), a comment.
        "<img alt=\"A harbour at dusk\"/><p title='a > b'> </p>",
        "<!-- the article went here --><p> </p>",
    };
    for (const std::string& body : bodies) EXPECT_FALSE(holdsVisibleText(body)) << body;
}

TEST(ArticleText, TheSmallestReadableBodiesShowSomething) {
    const std::vector<std::string> bodies = {
        "<p>.</p>",
        "<p>\u200B7</p>",
        "<p>\u3002</p>",                       // an ideographic full stop alone
        "<p>\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35</p>",  // Thai, written without spaces
        "<p>\u6E2F</p>",
        "<p dir=\"rtl\">\u200F\u05E0\u05DE\u05DC</p>",
        "<p>&amp;</p>",
        "<p>&#65;</p>",
        "<p>&eacute;</p>",
        "<p>&</p>",
        "<code>x = 1</code>",
        "<![CDATA[<x>]]>",
        "<p>\xFF</p>",  // a stray byte shows as a replacement character
        "<!-- a comment --><p>after it</p>",
    };
    for (const std::string& body : bodies) EXPECT_TRUE(holdsVisibleText(body)) << body;
}

TEST(ArticleText, PlainTextOfInvisibleCharactersShowsNothing) {
    using qb::extract::detail::holdsVisibleCharacter;
    EXPECT_FALSE(holdsVisibleCharacter(""));
    EXPECT_FALSE(holdsVisibleCharacter(" \n\u00A0\u200B\u200D\u2060\uFEFF\u3000"));
    EXPECT_TRUE(holdsVisibleCharacter("\u200B-"));
    EXPECT_TRUE(holdsVisibleCharacter("\u200B\xC3"));  // a cut sequence
}

TEST(ArticleText, APictureIsEnoughWithoutText) {
    qb::Article article;
    EXPECT_FALSE(qb::extract::showsSomething(article));
    EXPECT_THROW(qb::extract::requireArticleText(article), qb::extract::NoArticleText);
    article.images.push_back({"https://example.org/harbour.png", ""});
    EXPECT_TRUE(qb::extract::showsSomething(article));
    EXPECT_NO_THROW(qb::extract::requireArticleText(article));
}

qb::RawInput input(qb::InputKind kind, const std::string& content) {
    qb::RawInput raw;
    raw.kind = kind;
    raw.content = content;
    raw.sourceUrl = "https://example.org/story";
    return raw;
}

std::string page(const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>The quay</title></head><body>" + body +
           "</body></html>";
}

// Pages as the program extracts them: those whose article never reaches the HTML, and the
// short or unusual articles beside them that must still make a book.
TEST(ArticleText, ExtractedPagesOfEachShape) {
    struct Case {
        const char* name;
        qb::InputKind kind;
        std::string content;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"article built by a script", qb::InputKind::url,
         page("<div id=\"app\"></div><script>document.getElementById('app').textContent = 'The quay reopens';"
              "</script>"),
         false},
        {"zero-width spaces only", qb::InputKind::html, page("<article><p>\u200B&#8203;</p></article>"), false},
        {"Markdown of zero-width characters", qb::InputKind::markdown, "\u200B\n\n\u2060\n", false},
        {"one picture", qb::InputKind::url,
         page("<article><img src=\"https://example.org/quay.jpg\" alt=\"\"></article>"), true},
        {"a formula", qb::InputKind::url,
         page("<article><math><mi>x</mi><mo>=</mo><mn>2</mn></math></article>"), true},
        {"a table of numbers", qb::InputKind::url,
         page("<article><table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table></article>"), true},
        {"Thai without spaces", qb::InputKind::url,
         page("<article><p>\u0E17\u0E48\u0E32\u0E40\u0E23\u0E37\u0E2D\u0E40\u0E1B\u0E34\u0E14\u0E43\u0E2B\u0E21\u0E48"
              "</p></article>"),
         true},
        {"Japanese", qb::InputKind::url, page("<article><p>\u6E2F\u304C\u518D\u958B\u3057\u305F\u3002</p></article>"),
         true},
        // A note's only line becomes its title and leaves the body empty: still the user's text.
        {"a text of one full stop", qb::InputKind::text, ".", true},
        {"a one-line note", qb::InputKind::text, "Buy rope for the quay\n", true},
        {"Markdown of a heading alone", qb::InputKind::markdown, "# Harbour notes\n", true},
    };
    for (const Case& c : cases) {
        const qb::RawInput raw = input(c.kind, c.content);
        const qb::Article article = qb::extract::extractInput(raw, qb::ExtractOptions{});
        EXPECT_EQ(qb::extract::showsSomething(article, raw), c.shows) << c.name << ": " << article.bodyHtml;
    }
}

}  // namespace
