/*
 * Checks how plain text and Markdown become the XHTML body of an article. Plain text goes through
 * textToHtml and is compared with exact results from a table; Markdown goes through
 * renderMarkdown, where only telling fragments are looked for. The limit cases place input just at
 * and just past kMaxMarkdownNesting and kMaxEmphasisRuns, then read both the HTML and the warnings
 * of markdownToHtml. The last test holds two routes against each other: the tree from markdownBody
 * must serialise to the text that sanitizeBody gives for the same input, options and base.
 */
#include "extract/markdown/markdown_to_html.h"
#include "extract/markdown/text_to_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/article/sanitize_body.h"
#include "extract/markdown/markdown_limit.h"
#include "extract/text/text_utils.h"

namespace {

using qb::extract::detail::renderMarkdown;
using qb::extract::detail::textToHtml;

struct TextCase {
    const char* name;
    // A std::string rather than a C string, so that a case can hold a NUL byte: the control
    // character case passes its length, 5, because a bare literal would end at the NUL.
    std::string input;
    std::string expected;
};

TEST(TextToHtml, BuildsParagraphs) {
    // The cases put the line between reflowing and br at a mean length of 50. Lines of 60 and 60
    // are joined by a blank; 49 and 50 have a mean of 49.5 and keep the br. Three tabs and 38
    // letters count as 3 * 4 + 38 = 50, so beside line50 the mean is just enough.
    const std::string line60(60, 'x');
    const std::string line49(49, 'y');
    const std::string line50(50, 'z');
    // Each of these 20 characters takes two bytes. After 20 plain letters the line has 40 code
    // points but 60 bytes: beside line49 the mean is 44.5, which keeps the br, where counting
    // bytes would give 54.5 and join the lines.
    std::string eAcute20;
    for (int i = 0; i < 20; ++i) eAcute20 += "\xC3\xA9";
    const TextCase cases[] = {
        {"empty", "", ""},
        {"only white space", " \t\r\n\n \r \xC2\xA0\n", ""},
        {"one line", "Hello", "<p>Hello</p>"},
        {"CR LF joins lines by br", "line one\r\nline two", "<p>line one<br/>line two</p>"},
        {"lone CR is a line break", "line one\rline two", "<p>line one<br/>line two</p>"},
        {"blank lines separate paragraphs", "a\n\n\n b", "<p>a</p>\n<p>b</p>"},
        {"final line feeds add nothing", "a\n\nb\n\n\n", "<p>a</p>\n<p>b</p>"},
        {"leading blank lines ignored", "\n\n\na", "<p>a</p>"},
        {"unicode blank line separates", "a\n\xE3\x80\x80\nb", "<p>a</p>\n<p>b</p>"},
        {"tab inside a line", "a\tb", "<p>a    b</p>"},
        {"line ends trimmed", "  a  \n\tb\t", "<p>a<br/>b</p>"},
        {"trailing unicode space trimmed", "a\xC2\xA0\nb", "<p>a<br/>b</p>"},
        {"hard-wrapped prose reflowed", line60 + "\n" + line60, "<p>" + line60 + " " + line60 + "</p>"},
        {"short lines keep br", line49 + "\n" + line50, "<p>" + line49 + "<br/>" + line50 + "</p>"},
        {"indentation counts towards the mean", "\t\t\t" + std::string(38, 'i') + "\n" + line50,
         "<p>" + std::string(38, 'i') + " " + line50 + "</p>"},
        {"code points, not bytes", std::string(20, 'a') + eAcute20 + "\n" + line49,
         "<p>" + std::string(20, 'a') + eAcute20 + "<br/>" + line49 + "</p>"},
        {"single long line", line60 + line60, "<p>" + line60 + line60 + "</p>"},
        {"escaping", "<b> & \"q\" 'a'", "<p>&lt;b&gt; &amp; &quot;q&quot; &#39;a&#39;</p>"},
        {"leading byte-order mark dropped", "\xEF\xBB\xBFHi", "<p>Hi</p>"},
        {"inner byte-order mark kept", "H\xEF\xBB\xBFi", "<p>H\xEF\xBB\xBFi</p>"},
        {"invalid UTF-8 replaced", "caf\xE9 au lait", "<p>caf\xEF\xBF\xBD au lait</p>"},
        {"control characters dropped", std::string("a\x01" "b\0c", 5), "<p>abc</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textToHtml(c.input), c.expected);
    }
}

TEST(TextToHtml, LatinOneFileGivesValidUtf8) {
    // A Windows-1252 text: every byte from 0x80 up, line breaks and markup characters.
    std::string latin;
    // The counter is an int so that it can pass 0xFF and end the loop, which an eight-bit type
    // could not.
    for (int b = 0x80; b <= 0xFF; ++b) latin += static_cast<char>(b);
    latin += "\r\n<tag> & \x93quoted\x94\r\n\r\n\xC9t\xE9";
    const std::string html = textToHtml(latin);
    // Asks for a property instead of an exact text: making the output safe for XML must find
    // nothing left to change, whatever each high byte was turned into.
    EXPECT_EQ(qb::extract::detail::toXmlSafeText(html), html);
    EXPECT_NE(html.find("&lt;tag&gt; &amp;"), std::string::npos);
    EXPECT_NE(html.find("</p>\n<p>"), std::string::npos);
}

TEST(RenderMarkdown, RendersGithubDialectAsXhtml) {
    const std::string table = renderMarkdown("| a | b |\n|---|---|\n| 1 | 2 |\n");
    EXPECT_NE(table.find("<table>"), std::string::npos) << table;
    EXPECT_NE(table.find("<td>2</td>"), std::string::npos) << table;

    EXPECT_NE(renderMarkdown("~~gone~~").find("<del>gone</del>"), std::string::npos);
    EXPECT_NE(renderMarkdown("[site](https://example.com/a)").find("<a href=\"https://example.com/a\">site</a>"),
              std::string::npos);
    const std::string image = renderMarkdown("![alt text](https://example.com/i.png)");
    EXPECT_NE(image.find("<img src=\"https://example.com/i.png\" alt=\"alt text\" />"), std::string::npos)
        << image;
    // Two blanks before a line feed are a hard break in Markdown. The renderer writes a blank
    // before the slash of br and textToHtml does not, so expectations cannot be copied from one to
    // the other.
    EXPECT_NE(renderMarkdown("a  \nb").find("<br />"), std::string::npos);
    EXPECT_NE(renderMarkdown("- [x] done").find("checked"), std::string::npos);
    EXPECT_NE(renderMarkdown("see www.example.com now").find("href=\"http://www.example.com\""), std::string::npos);
    EXPECT_NE(renderMarkdown("# Title\n\nText").find("<h1>Title</h1>"), std::string::npos);
    EXPECT_EQ(renderMarkdown(""), "");
}

}  // namespace

namespace {

using namespace qb::extract::detail;

// Counts matches that do not overlap, since each search starts behind the last match. The part
// must not be empty, or the search would not advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(MarkdownLimit, MarkdownUpToTheBoundsIsRenderedAndTheRestIsPlainTextWithAWarning) {
    // Emphasis counts two runs for a pair: kMaxEmphasisRuns / 2 - 1 pairs leave room for two runs,
    // which _b_ fills exactly. Adding *c* to that paragraph passes the bound, and the whole
    // paragraph then stays as written, _b_ included, while the pairs before it are still rendered.
    const struct {
        const char* name;
        std::string markdown;
        std::size_t ems;      // rendered
        std::string plain;    // shown as written exactly when the bound is passed
        const char* warning;  // the bound's warning, or null
    } cases[] = {
        {"nesting at the bound", "# T\n\n*before*\n\n" + repeated("> ", kMaxMarkdownNesting) + "deep\n\n*after*\n", 2,
         "&gt; &gt; &gt;", nullptr},
        {"nesting past the bound", "# T\n\n*before*\n\n" + repeated("> ", kMaxMarkdownNesting + 1) + "deep\n\n*after*\n",
         1, "&gt; &gt; &gt;", deepMarkdownWarning},
        {"list items past the bound",
         "# T\n\n" + repeated("- ", kMaxMarkdownNesting / 2) + repeated("1. ", kMaxMarkdownNesting / 2 + 1) + "deep\n", 0,
         "- - - ", deepMarkdownWarning},
        {"emphasis at the bound", "# T\n\n" + repeated("*a* ", kMaxEmphasisRuns / 2 - 1) + "\n\n_b_\n",
         kMaxEmphasisRuns / 2, "_b_", nullptr},
        {"emphasis past the bound", "# T\n\n" + repeated("*a* ", kMaxEmphasisRuns / 2 - 1) + "\n\n_b_ *c*\n",
         kMaxEmphasisRuns / 2 - 1, "_b_ *c*", manyEmphasisWarning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool past = c.warning != nullptr;
        EXPECT_EQ(boundMarkdown(c.markdown).warning, c.warning);
        std::vector<std::string> warnings;
        const std::string html = markdownToHtml(c.markdown, &warnings);
        EXPECT_EQ(occurrences(html, "<em>"), c.ems);
        // Checked in both directions: the raw markers must show past the bound and must not show
        // at it, so a bound that acts one step early fails too.
        EXPECT_EQ(html.find(c.plain) != std::string::npos, past) << html.substr(0, 300);
        for (const char* bound : {deepMarkdownWarning, manyEmphasisWarning}) {
            const bool warned = std::find(warnings.begin(), warnings.end(), bound) != warnings.end();
            // The search above compares text, this line compares pointers. Both warnings are tried
            // in each case, so the wrong one fails as well, and a null warning equals neither.
            EXPECT_EQ(warned, bound == c.warning) << bound;
        }
    }
}

// The Markdown road builds its clean tree without writing and reading the body between its two
// sanitising passes: the tree is the one those round trips give.
TEST(MarkdownBody, IsTheTreeOfTheTextSanitisedTwice) {
    // The inputs mix raw HTML, a script, a javascript link, an invalid byte, emphasis past its
    // bound and a text of white space only. The emphasis input gives the comparison of warnings
    // something to compare.
    const std::vector<std::string> inputs = {
        "# Title\n\nText with [a link](rel/page) and ![pic](img.png \"t\").\n\n- one\n  - two\n\n> quote *em*\n",
        "Intro\n\n<div class=\"x\"><span>raw</span> <script>bad()</script><p>para</p></div>\n\n  \n",
        "| a | b |\n|---|---|\n| 1 | <br> |\n\n```\ncode  <kept>\n```\n\n[empty]() [js](javascript:x)\n",
        "<figure><figcaption><p>cap</p></figcaption></figure>\n\ntext\xFF" "bad\n\n<br><br>tail<br>\n",
        "# T\n\n" + repeated("*a* ", kMaxEmphasisRuns / 2 + 1) + "\n\n  & <plain> \"text\"  \n",
        " \n\t\n",
    };
    qb::ExtractOptions dropAll;
    dropAll.keepLinks = false;
    dropAll.keepImages = false;
    dropAll.keepTables = false;
    for (const qb::ExtractOptions& options : {qb::ExtractOptions{}, dropAll}) {
        for (const std::string base : {"", "https://example.org/dir/page.md"}) {
            for (const std::string& markdown : inputs) {
                SCOPED_TRACE(markdown.substr(0, 60) + " | " + base);
                std::vector<std::string> treeWarnings;
                std::vector<std::string> textWarnings;
                const CleanBody clean = markdownBody(markdown, options, base, &treeWarnings);
                const std::string text = qb::extract::sanitizeBody(markdownToHtml(markdown, &textWarnings), options, base);
                // Only the tree's side is trimmed, so the text route must already come without
                // outer white space.
                EXPECT_EQ(qb::trim(innerXml(clean.body)), text);
                EXPECT_EQ(treeWarnings, textWarnings);
            }
        }
    }
}

}  // namespace
