/*
 * Runs small HTML pages through extractHtml and checks the article that comes back: its body,
 * title, author, excerpt, images, site name, language and tags. Most tests go through the local
 * extract, which fills a source with markup, an address and a file name and uses default options;
 * the bookmarklet test fills its own source to set more fields. Texts of an exact number of code
 * points let the tests sit right on a length limit. The tests share no state, so they can run in
 * any order.
 */
#include "extract/content/readable_article.h"

#include <gtest/gtest.h>

#include <string>

#include "core/article.h"
#include "extract/text/text_utils.h"
#include "support/body_checks.h"

namespace {

using qb::extract::detail::extractHtml;
using qb::extract::detail::HtmlSource;
using qb::extract::detail::leadParagraph;
using qb::extract::detail::utf8Length;

// Text of exactly n code points (two bytes each), words of four letters, no sentence end.
std::string textOf(std::size_t n) {
    // Each fifth place is a space unless it is the last, so the text never ends in one and
    // trimming can't shorten it: 10 gives four letters, a space and five letters. The letters take
    // two bytes, so a limit counted in bytes would give other results than one counted in code
    // points.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i % 5 == 4 && i + 1 < n) ? " " : "\xC3\xA9";
    return out;
}

qb::Article extract(const std::string& html, const std::string& url = "", const std::string& fileName = "") {
    HtmlSource source;
    source.html = html;
    source.url = url;
    source.fileName = fileName;
    return extractHtml(source, qb::ExtractOptions{});
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// A scored paragraph of `candidate` code points and a list (never scored) of `rest` code points.
std::string candidatePage(std::size_t candidate, std::size_t rest) {
    // The end mark adds 7 code points to the list, which is why the cases subtract 7 from the
    // rest: 150 and 843 and 7 make a body of 1000.
    return "<html><body><div id=\"story\"><p>" + textOf(candidate) + "</p></div><ul><li>" + textOf(rest) +
           "LISTEND</li></ul></body></html>";
}

TEST(ExtractHtml, KeepsTheScorersContentOnlyWhenItIsBigEnough) {
    // The pairs sit on both sides of the limit and show that it is inclusive: of 1000 code points,
    // 200 are enough and 150 are not; of 300, 150 are enough and 149 are not.
    const struct {
        std::size_t candidate, rest;
        bool keepsCandidate;
    } cases[] = {
        {150, 850 - 7, false},  // threshold 200 of a 1000 code-point body
        {200, 800 - 7, true},
        {150, 150 - 7, true},  // threshold 150 of a 300 code-point body
        {149, 151 - 7, false},
    };
    for (const auto& c : cases) {
        const qb::Article a = extract(candidatePage(c.candidate, c.rest));
        SCOPED_TRACE(std::to_string(c.candidate) + " of " + std::to_string(c.candidate + c.rest + 7));
        // The candidate's text is expected in both outcomes, since the whole body contains it too.
        // The end tag ties the match to the paragraph, as the list is filled with similar text.
        EXPECT_TRUE(has(a.bodyHtml, textOf(c.candidate) + "</p>"));
        // The mark at the end of the list tells the outcomes apart: it is in the body exactly when
        // the candidate was too small and the whole page was used.
        EXPECT_EQ(has(a.bodyHtml, "LISTEND"), !c.keepsCandidate) << a.bodyHtml;
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
    }
}

TEST(ExtractHtml, PageWithoutCandidateGivesTheWholeCleanedBody) {
    // The exact comparison also fixes what cleaning does: the menu goes, the list stays, and the
    // heading gets an id.
    const qb::Article a = extract("<body><h2>Short</h2><ul><li>one</li><li>two</li></ul><nav>menu</nav></body>");
    EXPECT_EQ(a.bodyHtml, "<h2 id=\"sec-1\">Short</h2><ul><li>one</li><li>two</li></ul>");
    EXPECT_EQ(a.title, "Short") << "first heading of the body";
}

TEST(ExtractHtml, WholeContentInsideOneFormIsKept) {
    // A page wrapped in one form has its article inside an element that is otherwise dropped, like
    // the search form after it. The button in the outer form must still go.
    const std::string article = "<p>" + textOf(400) + "</p><p>" + textOf(300) + "</p>";
    const qb::Article a = extract("<html><head><title>Form page title here</title></head><body>"
                                  "<form id=\"aspnetForm\" action=\"/x\"><input type=hidden name=v value=1>"
                                  "<div class=\"content\">" + article + "</div><button>Send</button></form>"
                                  "<form class=\"search\"><input name=q><label>Search the site</label></form>"
                                  "</body></html>");
    EXPECT_TRUE(has(a.bodyHtml, textOf(400))) << a.bodyHtml;
    EXPECT_FALSE(has(a.bodyHtml, "Send"));
    EXPECT_FALSE(has(a.bodyHtml, "Search the site"));
    // The paragraphs have 80 and 60 words, 140 together, so a count above 100 needs both of them.
    EXPECT_GT(a.wordCount, 100);
}

TEST(ExtractHtml, BylineBecomesTheAuthorWhenTheMetadataNamesNone) {
    const std::string story = "<div><p>" + textOf(300) + "</p><p>" + textOf(300) + "</p></div>";
    // The cases cover the prefix in either case, runs of spaces, a byline without the prefix and
    // metadata that wins over the byline. "Byron Doe" shows that the prefix counts only as a word
    // of its own.
    const struct {
        std::string head, byline, author;
    } cases[] = {
        {"", "By Jane Doe", "Jane Doe"},
        {"", "BY   Jane  Doe", "Jane Doe"},
        {"", "Jane Doe", "Jane Doe"},
        {"<meta name=\"author\" content=\"Meta Person\">", "By Jane Doe", "Meta Person"},
        {"", "Byron Doe", "Byron Doe"},
    };
    for (const auto& c : cases) {
        const qb::Article a = extract("<html><head>" + c.head + "</head><body><p class=\"byline\">" + c.byline +
                                      "</p>" + story + "</body></html>");
        EXPECT_EQ(a.author, c.author) << c.byline;
    }
}

TEST(ExtractHtml, ExcerptIsTheDescriptionElseTheLeadParagraph) {
    // The story opens with an empty and a blank paragraph, so the lead has to be the first
    // paragraph with text, not simply the first.
    const std::string story = "<div><p></p><p> </p><p>" + textOf(281) + "</p><p>" + textOf(300) + "</p></div>";
    EXPECT_EQ(extract("<head><meta name=\"description\" content=\" Short  one \"></head><body>" + story).excerpt,
              "Short one");
    const std::string lead = extract("<body>" + story).excerpt;
    EXPECT_EQ(utf8Length(lead), 280u);
    EXPECT_EQ(lead.substr(lead.size() - 3), "...");
    // At 281 code points the lead is one over the limit of 280: it is cut to 277 and gets three
    // dots, which makes 280. The cut falls after a letter here, so trimming removes nothing.
    EXPECT_EQ(lead, qb::extract::detail::trimEnd(qb::extract::detail::truncateChars(textOf(281), 277)) + "...");

    // Exactly 280 code points come back whole, without dots. A body without a paragraph gives an
    // empty lead.
    EXPECT_EQ(leadParagraph("<p>" + textOf(280) + "</p>"), textOf(280));
    EXPECT_EQ(leadParagraph("<ul><li>x</li></ul>"), "");
}

TEST(ExtractHtml, BaseElementAndSiteName) {
    const std::string story = "<div><p>" + textOf(300) + "</p><img src=\"pic/a.png\" alt=\"\"></div>";
    // Gives an empty string when the article has no image, so a lost image shows as a failed
    // comparison rather than a read past the end.
    const auto imageOf = [](const qb::Article& a) { return a.images.empty() ? std::string() : a.images[0].src; };

    qb::Article a = extract("<head><base href=\"https://cdn.example/base/\"></head><body>" + story);
    EXPECT_EQ(imageOf(a), "https://cdn.example/base/pic/a.png");
    EXPECT_EQ(a.siteName, "") << "no address, no site";

    a = extract("<head><base href=\"../other/\"></head><body>" + story, "https://www.example.org/a/b/page.html");
    EXPECT_EQ(imageOf(a), "https://www.example.org/a/other/pic/a.png");
    EXPECT_EQ(a.siteName, "example.org");
    EXPECT_EQ(a.sourceUrl, "https://www.example.org/a/b/page.html");

    // A base of another scheme never turns the page's relative links into its URLs.
    for (const char* base : {"javascript:alert(1)//", "file:///etc/", "data:text/html,x/"}) {
        a = extract(std::string("<head><base href=\"") + base + "\"></head><body>" + story,
                    "https://example.org/a/page.html");
        EXPECT_EQ(imageOf(a), "https://example.org/a/pic/a.png") << base;
        // Without a page address there is nothing to fall back on, so the image may be dropped or
        // keep its relative path, but it must not take the base's scheme.
        a = extract(std::string("<head><base href=\"") + base + "\"></head><body>" + story);
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "") << base;
        EXPECT_TRUE(imageOf(a).empty() || imageOf(a) == "pic/a.png") << imageOf(a);
    }

    a = extract("<head><meta property=\"og:site_name\" content=\"The Site\"></head><body>" + story,
                "http://news.example.com/x");
    EXPECT_EQ(a.siteName, "The Site");
}

TEST(ExtractHtml, TitleFallsBackToHeadingThenFileNameThenUntitled) {
    EXPECT_EQ(extract("<body><h2>The heading</h2><p>x</p>", "", "my_page.html").title, "The heading");
    // The folder and the extension go, and the underscore becomes a space. The file name counts
    // here because the page has neither a title nor a heading.
    EXPECT_EQ(extract("<body><p>x</p>", "", "/tmp/my_page.html").title, "my page");
    EXPECT_EQ(extract("<body><p>x</p>").title, "Untitled");
    EXPECT_EQ(extract("<head><title> Doc   title </title></head><body><h2>The heading</h2>").title, "Doc title");
}

// The book's title is the words of the page's title element: tags written in it go, a "<" that is
// text stays, and a drawing's title names only the drawing.
TEST(ExtractHtml, TitleIsTheTitleElementsWords) {
    const std::string story = "<p>" + textOf(300) + "</p>";
    // A drawing's title is passed over wherever it stands: with no other title the heading is
    // used, and a page title that follows the drawing in the body is still found.
    const struct {
        const char* name;
        std::string html;
        std::string title;
    } cases[] = {
        {"an italic name", "<head><title>Review: <i>The Glass Orchard</i></title></head><body>" + story,
         "Review: The Glass Orchard"},
        {"a comparison", "<head><title>Why a < b in every sorted list</title></head><body>" + story,
         "Why a < b in every sorted list"},
        {"references to a tag", "<head><title>&lt;details&gt;: the disclosure element</title></head><body>" + story,
         "<details>: the disclosure element"},
        {"a logo's title and no other", "<body><svg><title>Harbour Gazette logo</title></svg><h2>Tides</h2>" + story,
         "Tides"},
        {"a logo's title before the page's own",
         "<body><svg><title>Harbour Gazette logo</title></svg><title>The tide tables</title>" + story,
         "The tide tables"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract("<!DOCTYPE html><html>" + c.html).title, c.title);
    }
}

TEST(ExtractHtml, BookmarkletTitleComesAfterJsonLdAndTheScorersTitle) {
    // One source is reused with new markup, so the payload title stays set in all three checks and
    // loses to the document's title and to the JSON-LD headline when the page has one.
    HtmlSource source;
    source.kind = qb::InputKind::bookmarklet;
    source.title = "Payload title";
    source.capturedAt = "2020-01-02T03:04:05Z";
    source.html = "<body><p>x</p>";
    qb::Article a = extractHtml(source, qb::ExtractOptions{});
    EXPECT_EQ(a.title, "Payload title");
    EXPECT_EQ(a.capturedAt, "2020-01-02T03:04:05Z");
    EXPECT_EQ(a.inputKind, qb::InputKind::bookmarklet);

    source.html = "<head><title>Document title of the page</title></head><body><p>x</p>";
    EXPECT_EQ(extractHtml(source, qb::ExtractOptions{}).title, "Document title of the page");
    source.html = "<head><script type=\"application/ld+json\">{\"@type\":\"NewsArticle\",\"headline\":\"LD\"}"
                  "</script></head><body><p>x</p>";
    EXPECT_EQ(extractHtml(source, qb::ExtractOptions{}).title, "LD");
}

TEST(ExtractHtml, LanguageAndTags) {
    qb::Article a = extract("<body><p>x</p>");
    EXPECT_EQ(a.language, "en");
    EXPECT_TRUE(a.tags.empty());
    // The underscore in the language becomes a hyphen, and the tags keep the order of their meta
    // elements. Without a lang attribute the language is "en", as checked above.
    a = extract("<html lang=\"de_AT\"><head><meta property=\"article:tag\" content=\"One\">"
                "<meta property=\"article:tag\" content=\"Two\"></head><body><p>x</p>");
    EXPECT_EQ(a.language, "de-AT");
    // The outer parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(a.tags, (std::vector<std::string>{"One", "Two"}));
}

}  // namespace
