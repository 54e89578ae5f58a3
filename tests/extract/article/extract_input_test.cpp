/*
 * Sends raw inputs of each kind through the whole extraction and checks the finished article. The
 * kind, the address and the content together choose the road: plain text and Markdown take their
 * title from the content or the file name, web pages go through content extraction, and
 * encyclopedia pages get a cleanup of their own. A bookmarklet input is either a page or a JSON
 * payload, bare or in base64, whose fields can override those of the input. Small builders at the
 * top make the inputs, and refusals are compared by their exact sentence.
 */
#include "extract/article/extract_input.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/article.h"
#include "core/output_text.h"
#include "extract/text/charset.h"
#include "support/body_checks.h"

namespace {

using qb::InputKind;
using qb::extract::extractInput;

// For the kinds url and bookmarklet this address is what brings the encyclopedia cleanup into play
// in the tests below; the same markup under another address is treated as an ordinary page.
const char* const kWikiUrl = "https://en.wikipedia.org/wiki/Example_page";

qb::RawInput input(InputKind kind, std::string content, std::optional<std::string> url = std::nullopt,
                   std::optional<std::string> fileName = std::nullopt) {
    // Filled by position. The address and the file name have the same type, so swapping them here,
    // or in the struct, would still compile.
    return qb::RawInput{kind, std::move(content), std::move(url), std::move(fileName)};
}

qb::Article run(const qb::RawInput& in) { return extractInput(in, qb::ExtractOptions{}); }

// Gives an empty string when nothing is thrown, so an input that is wrongly accepted shows up as a
// mismatch with the expected sentence. Exceptions other than runtime_error pass through.
std::string errorOf(const qb::RawInput& in) {
    try {
        run(in);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Collects bytes in a bit buffer and emits six bits at a time. The byte 0x61 gives 24 (Y) and
// leaves two bits, which are shifted up to 16 (Q), so "a" becomes "YQ". Old bits run off the top
// of the unsigned buffer without harm, since at most six are waiting when the next symbol is read.
std::string base64(const std::string& bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    // Read as unsigned char: a negative char would spread its sign over the bits already
    // collected.
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 63]);
    }
    if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
    return out;  // unpadded
}

// Holds no quotes, backslashes or line breaks, so it can be spliced into a JSON string as it is.
// It must stay above the wiki page, which is built from it when the program starts.
const std::string kStory =
    "<p>The first paragraph of the story has enough words, commas, and length to be scored as content.</p>"
    "<p>The second paragraph adds more words, more commas, and more length to the same story body.</p>";

// A page as the single-article wiki fetch builds it.
const std::string kWikiPage =
    "<html lang=\"en\"><head><title>Example page - Wikipedia</title></head><body>"
    "<h1 id=\"firstHeading\">Example page</h1><div id=\"mw-content-text\" lang=\"en\">"
    "<div class=\"mw-parser-output\"><div class=\"navbox\">Navigation box</div>" + kStory + "</div></div></body></html>";

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

TEST(ExtractInput, EmptyInputsAreRefusedWithTheirSentence) {
    // White space alone counts as empty, with or without an address. The value 42 matches no known
    // kind and falls to the HTML road, so its sentence is the one for HTML.
    const struct {
        InputKind kind;
        const char* message;
    } cases[] = {
        {InputKind::wikipedia, "No HTML to extract. Fetch the page first."},
        {InputKind::url, "No HTML to extract. Fetch the page first."},
        {InputKind::html, "The HTML is empty."},
        {static_cast<InputKind>(42), "The HTML is empty."},
        {InputKind::bookmarklet, "The payload is empty."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(input(c.kind, " \n\t ", std::string(kWikiUrl))), c.message);
        EXPECT_EQ(errorOf(input(c.kind, "")), c.message);
    }
}

TEST(ExtractInput, TextAndMarkdownRoads) {
    // An empty text is not refused, unlike an empty page. Its title comes from the file name
    // without folder and extension, with the underscore turned into a space.
    qb::Article a = run(input(InputKind::text, "", std::nullopt, std::string("/notes/my_trip.txt")));
    EXPECT_EQ(a.bodyHtml, "");
    EXPECT_EQ(a.title, "my trip");
    EXPECT_EQ(a.inputKind, InputKind::text);
    EXPECT_EQ(run(input(InputKind::text, "")).title, "Untitled");

    a = run(input(InputKind::text, "\n\n# Trip notes\nDay one.\n\nDay two.", std::string("https://example.org/n")));
    EXPECT_EQ(a.title, "Trip notes");
    EXPECT_EQ(a.sourceUrl, "https://example.org/n");
    // The first line runs on into its paragraph, so it stays in the body with its hash mark, which
    // counts as a word: #, Trip, notes, Day, one., Day, two.
    EXPECT_EQ(a.wordCount, 7);
    EXPECT_FALSE(a.id.empty());
    EXPECT_FALSE(a.capturedAt.empty());

    a = run(input(InputKind::markdown, "Intro line\n\n## Real heading\n\nText with [a link](rel/page) and "
                                       "<script>alert(1)</script>~~gone~~.",
                  std::string("https://example.org/docs/")));
    // The heading wins over the text before it. As it does not open the body, it is also kept
    // there and listed in the contents below.
    EXPECT_EQ(a.title, "Real heading");
    EXPECT_EQ(a.inputKind, InputKind::markdown);
    // The base address ends in a slash, so the relative link is added to it; without the slash
    // "docs" would be replaced.
    EXPECT_TRUE(has(a.bodyHtml, "href=\"https://example.org/docs/rel/page\"")) << a.bodyHtml;
    EXPECT_TRUE(has(a.bodyHtml, "<del>gone</del>")) << a.bodyHtml;
    EXPECT_FALSE(has(a.bodyHtml, "script"));
    ASSERT_EQ(a.toc.size(), 1u);
    EXPECT_EQ(a.toc[0].id, "sec-1");

    qb::ExtractOptions noLinks;
    noLinks.keepLinks = false;
    EXPECT_FALSE(has(extractInput(input(InputKind::markdown, "[a](http://x.example/)"), noLinks).bodyHtml, "href"));
    EXPECT_EQ(run(input(InputKind::markdown, "", std::nullopt, std::string("readme.md"))).title, "readme");
}

// A Markdown heading or a text's lone first line that became the title is not repeated at the
// top of the body, nor listed in its contents; a first line that runs on into its paragraph, a
// heading after some text and a heading further down that says the title keep every word.
TEST(ExtractInput, TheBlockThatBecameTheTitleIsNotRepeatedInTheBody) {
    // 128 ASCII characters, so bytes and code points agree and substr can build the expected
    // title: the first 117 and three dots, 120 in all. The title then no longer holds the full
    // line, which is why the body must keep it.
    const std::string longLine =
        "Paper boats on the quiet river race past the mill every Sunday morning while the whole village "
        "watches from the old stone bridge";  // past the 120 code points of a title
    // Headings are matched to the title without regard to case or closing punctuation: "Paper
    // boats!" right after "Paper Boats" is dropped as well, while "Paper boats, tested" adds a
    // word and stays. Numbering starts after the removal, so the first heading left is sec-1.
    const struct {
        const char* name;
        InputKind kind;
        std::string content;
        std::string title;
        std::string body;  // the stored body
    } cases[] = {
        {"an ATX heading", InputKind::markdown, "# Paper Boats\n\nThe ferry leaves at dawn.", "Paper Boats",
         "<p>The ferry leaves at dawn.</p>"},
        {"a setext heading", InputKind::markdown, "Paper Boats\n===\n\nThe ferry leaves at dawn.", "Paper Boats",
         "<p>The ferry leaves at dawn.</p>"},
        {"a heading in another script", InputKind::markdown, "## Новости науки\n\nТекст.", "Новости науки",
         "<p>Текст.</p>"},
        {"the same heading at once again", InputKind::markdown, "# Paper Boats\n\n## Paper boats!\n\nText.",
         "Paper Boats", "<p>Text.</p>"},
        {"a heading that says more right after", InputKind::markdown,
         "# Paper Boats\n\n## Paper boats, tested\n\nText.", "Paper Boats",
         "<h2 id=\"sec-1\">Paper boats, tested</h2><p>Text.</p>"},
        {"a heading further down", InputKind::markdown, "# Paper Boats\n\nText.\n\n## Paper Boats", "Paper Boats",
         "<p>Text.</p><h2 id=\"sec-1\">Paper Boats</h2>"},
        {"text before the heading", InputKind::markdown, "A word first.\n\n# Paper Boats\n\nText.", "Paper Boats",
         "<p>A word first.</p><h1 id=\"sec-1\">Paper Boats</h1><p>Text.</p>"},
        {"a Markdown first line alone", InputKind::markdown, "Paper Boats\n\nText.", "Paper Boats", "<p>Text.</p>"},
        {"a text's first line alone", InputKind::text, "Paper Boats\n\nThe ferry leaves at dawn.", "Paper Boats",
         "<p>The ferry leaves at dawn.</p>"},
        {"a text's first line with hash marks", InputKind::text, "# Paper Boats\n\nText.", "Paper Boats",
         "<p>Text.</p>"},
        {"a text's first line that runs on", InputKind::text, "Paper Boats\nThe ferry leaves at dawn.", "Paper Boats",
         "<p>Paper Boats<br/>The ferry leaves at dawn.</p>"},
        {"a text's first line past a title's length", InputKind::text, longLine + "\n\nText.",
         qb::trimUnicode(longLine.substr(0, 117)) + "...", "<p>" + longLine + "</p>\n<p>Text.</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::Article a = run(input(c.kind, c.content));
        EXPECT_EQ(a.title, c.title);
        EXPECT_EQ(a.bodyHtml, c.body);
        std::size_t headings = 0;
        // Counts closing heading tags in the expected body. This works because no other element in
        // these cases has a name starting with h and a closing tag. Each heading left has text, so
        // the contents must have as many entries; a removed heading that lingered there would be
        // noticed.
        for (std::size_t at = c.body.find("</h"); at != std::string::npos; at = c.body.find("</h", at + 1)) ++headings;
        EXPECT_EQ(a.toc.size(), headings);
    }
}

TEST(ExtractInput, RawFilesBecomeValidUtf8) {
    // A Latin-1 text file and its Latin-1 file name.
    const qb::Article a = run(input(InputKind::text, "Caf\xE9 cr\xE8me\n\nPr\xEAt \xE0 partir.", std::nullopt,
                                    std::string("/tmp/caf\xE9.txt")));
    // The fallback to Latin-1 must come before the title is taken, or the title would carry broken
    // bytes even if the body were repaired later.
    EXPECT_EQ(a.title, "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_TRUE(has(a.bodyHtml, "Pr\xC3\xAAt \xC3\xA0 partir.")) << a.bodyHtml;

    const qb::Article b = run(input(InputKind::text, "", std::nullopt, std::string("/tmp/caf\xE9_au_lait.txt")));
    EXPECT_TRUE(qb::extract::detail::isValidUtf8(b.title)) << b.title;

    // UTF-16 with a byte-order mark.
    const std::string utf16("\xFF\xFE" "H\0i\0 \0\xE9\0", 10);
    // Ten bytes, given as a length because the literal holds nulls: the mark FF FE, then four
    // little-endian units. The last, E9 00, becomes C3 A9 in UTF-8.
    EXPECT_EQ(run(input(InputKind::markdown, utf16)).title, "Hi \xC3\xA9");

    // A UTF-8 byte-order mark does not reach the title.
    EXPECT_EQ(run(input(InputKind::markdown, "\xEF\xBB\xBF# Title\n\ntext")).title, "Title");
    // Already valid UTF-8 stays as it is.
    EXPECT_EQ(run(input(InputKind::text, "Gr\xC3\xBC\xC3\x9F" "e")).title, "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(ExtractInput, HtmlAndUrlDifferOnlyInKindAndEmptyMessage) {
    // The body and html tags are left open on purpose of the input's shape: the parser has to
    // close them at the end.
    const std::string page = "<html><head><title>A page title of five words</title></head><body>" + kStory;
    const qb::Article asHtml = run(input(InputKind::html, page, std::string("https://example.org/a")));
    const qb::Article asUrl = run(input(InputKind::url, page, std::string("https://example.org/a")));
    EXPECT_EQ(asHtml.inputKind, InputKind::html);
    EXPECT_EQ(asUrl.inputKind, InputKind::url);
    EXPECT_EQ(asHtml.title, "A page title of five words");
    EXPECT_EQ(asHtml.title, asUrl.title);
    EXPECT_EQ(asHtml.bodyHtml, asUrl.bodyHtml);
    // The page names no site, so the host of the address stands in.
    EXPECT_EQ(asHtml.siteName, "example.org");
    EXPECT_EQ(asHtml.wordCount, asUrl.wordCount);
    // Each extraction makes its own id, even from identical content.
    EXPECT_NE(asHtml.id, asUrl.id);
}

TEST(ExtractInput, EncyclopediaPagesTakeTheWikipediaCleanup) {
    qb::Article a = run(input(InputKind::url, kWikiPage, std::string(kWikiUrl)));
    EXPECT_EQ(a.inputKind, InputKind::url);
    // Taken from the page's first heading; the title element would have added " - Wikipedia".
    EXPECT_EQ(a.title, "Example page");
    EXPECT_EQ(a.author, "Wikipedia contributors");
    EXPECT_FALSE(has(a.bodyHtml, "Navigation box"));

    // Kind wikipedia always takes it, whatever the address.
    a = run(input(InputKind::wikipedia, kWikiPage, std::string("https://example.org/not-a-wiki")));
    // The cleanup does not change the recorded kind: here it is wikipedia because the input said
    // so, and above it stayed url.
    EXPECT_EQ(a.inputKind, InputKind::wikipedia);
    EXPECT_EQ(a.siteName, "Wikipedia");

    // The same page under another address is an ordinary web page.
    a = run(input(InputKind::html, kWikiPage, std::string("https://example.org/page")));
    EXPECT_EQ(a.inputKind, InputKind::html);
    EXPECT_NE(a.author, "Wikipedia contributors");
}

TEST(ExtractInput, BookmarkletHtmlFormUsesTheInputsAddress) {
    // Blanks before the first tag must not make the content pass for a payload. The unclosed page
    // ends in a relative image, which shows which base address was used: i.png beside /dir/page is
    // /dir/i.png.
    const qb::Article a = run(input(InputKind::bookmarklet, "  \n<html><body>" + kStory + "<img src=\"i.png\">",
                                    std::string("https://example.org/dir/page")));
    EXPECT_EQ(a.inputKind, InputKind::bookmarklet);
    EXPECT_EQ(a.sourceUrl, "https://example.org/dir/page");
    ASSERT_EQ(a.images.size(), 1u);
    EXPECT_EQ(a.images[0].src, "https://example.org/dir/i.png");
}

TEST(ExtractInput, BookmarkletPayloadInJsonAndBase64Form) {
    // Inside the raw literal the backslashes stay in the text, where they escape the quotes of the
    // img tag for JSON.
    const std::string payload = R"({"v":1,"html":"<html><body>)" + kStory +
                                R"(<img src=\"i.png\"></body></html>","url":"https://news.example/s/story",)"
                                R"("title":" Payload title ","capturedAt":"2024-05-06T10:00:00+02:00"})";
    std::string wrapped = base64(payload);
    // Breaks the base64 into lines of 60. Each break moves the rest along by one, so the step is
    // 61: breaks go in at 60, 121, 182 and so on. The decoder has to skip them.
    for (std::size_t i = 60; i < wrapped.size(); i += 61) wrapped.insert(i, "\n");
    for (const std::string& content : {payload, wrapped}) {
        // The input's own address must lose to the one in the payload, which also sets the site
        // name and the base for the image.
        const qb::Article a = run(input(InputKind::bookmarklet, content, std::string("https://ignored.example/")));
        EXPECT_EQ(a.inputKind, InputKind::bookmarklet);
        EXPECT_EQ(a.sourceUrl, "https://news.example/s/story");
        EXPECT_EQ(a.siteName, "news.example");
        EXPECT_EQ(a.title, "Payload title");
        // A valid time is kept as written, offset included, and not converted to UTC.
        EXPECT_EQ(a.capturedAt, "2024-05-06T10:00:00+02:00");
        ASSERT_EQ(a.images.size(), 1u);
        EXPECT_EQ(a.images[0].src, "https://news.example/s/i.png");
    }

    // An empty url keeps the input's address; an unknown date becomes the time of extraction.
    const qb::Article b = run(input(InputKind::bookmarklet, R"({"html":"<p>Some text here</p>","url":"","capturedAt":"soon"})",
                                    std::string("https://kept.example/p")));
    EXPECT_EQ(b.sourceUrl, "https://kept.example/p");
    EXPECT_NE(b.capturedAt, "soon");
    // The clock's value cannot be known, so only the century is checked; this holds for the years
    // 2000 to 2099.
    EXPECT_EQ(b.capturedAt.substr(0, 2), "20");

    // An array is valid JSON but not an object with fields, and brackets are outside the base64
    // alphabet, so both readings fail.
    EXPECT_EQ(errorOf(input(InputKind::bookmarklet, "[1]")),
              "The payload cannot be decoded: The payload is not JSON and not base64.");
    // The literal needs its j delimiter because the text holds a closing bracket followed by a
    // quote, which would end a plain raw string.
    EXPECT_EQ(errorOf(input(InputKind::bookmarklet, R"j({"html":"x","url":"javascript:alert(1)"})j")),
              "The payload URL must be http or https.");
}

TEST(ExtractInput, BookmarkletOfAnEncyclopediaPage) {
    // The wiki page is full of quoted attributes, so its quotes are escaped before it goes into
    // JSON. That is enough, as it holds no backslashes or control characters.
    std::string html;
    for (char c : kWikiPage) {
        if (c == '"') html += "\\\"";
        else html.push_back(c);
    }
    const std::string payload = std::string(R"({"html":")") + html + R"(","url":")" + kWikiUrl +
                                R"(","title":"Not used","capturedAt":"2023-01-02T03:04:05Z"})";
    // No address is given beside the payload, so the cleanup can be chosen only from the one
    // inside it. The page's heading then outranks the payload's title, while the payload's time is
    // still kept.
    const qb::Article a = run(input(InputKind::bookmarklet, payload));
    EXPECT_EQ(a.inputKind, InputKind::bookmarklet);
    EXPECT_EQ(a.title, "Example page");
    EXPECT_EQ(a.capturedAt, "2023-01-02T03:04:05Z");
    EXPECT_EQ(a.author, "Wikipedia contributors");
    EXPECT_EQ(a.sourceUrl, kWikiUrl);
}

}  // namespace
