/*
 * Pins down how detectInputKind sorts a piece of content, with an optional file name, into URL,
 * Wikipedia article, bookmarklet payload, HTML, Markdown or plain text. Most tests are tables of
 * rows handed to expectKinds, which runs the detector on them and reports a mismatch by kind name.
 * The tables together fix the precedence: a known file extension wins, and otherwise the content
 * decides, with plain text as the fallback. The last test drives the line splitter anyLineMatches
 * directly with small predicates.
 */
#include "extract/fetch/input_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using qb::InputKind;
using qb::extract::detectInputKind;
using qb::extract::detail::anyLineMatches;

// One table row. An empty fileName leaves the decision to the content alone.
struct KindCase {
    // An owning string rather than a literal pointer, so a row can build its content at run time,
    // as the length limit rows do.
    std::string content;
    std::string fileName;
    InputKind expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
void expectKinds(const std::vector<KindCase>& cases) {
    for (const auto& c : cases) {
        // All rows fail on the same source line, so the trace identifies the row. Content is cut
        // to 200 bytes because some rows are thousands of bytes long.
        SCOPED_TRACE("content: [" + c.content.substr(0, 200) + "] file: [" + c.fileName + "]");
        const InputKind got = detectInputKind(c.content, c.fileName);
        EXPECT_EQ(got, c.expected) << qb::inputKindName(got) << " instead of " << qb::inputKindName(c.expected);
    }
}

// Extensions match without regard to case and override even contradicting content: "# Heading" in
// LETTER.TXT stays text. A bare name "md" counts as an extension, but a dot in a directory name
// does not, so "folder.md/notes" falls through to the content. An unknown extension such as pdf
// falls through too.
TEST(DetectInputKind, FileExtensionDecidesFirst) {
    expectKinds({
        {"<html><body><p>x</p></body></html>", "notes.MD", InputKind::markdown},
        {"plain", "README.Markdown", InputKind::markdown},
        {"https://example.com/", "a.mdown", InputKind::markdown},
        {"x", "a.mkd", InputKind::markdown},
        {"# Heading", "LETTER.TXT", InputKind::text},
        {"# Heading", "a.text", InputKind::text},
        {"just words", "page.XHTML", InputKind::html},
        {"just words", "/home/u/page.htm", InputKind::html},
        {"just words", "a.shtml", InputKind::html},
        {"just words", "a.html", InputKind::html},
        {"just words", "md", InputKind::markdown},
        // No usable extension: the content decides.
        {"# Heading", "notes.", InputKind::markdown},
        {"just words", "folder.md/notes", InputKind::text},
        {"https://example.com/", "page.pdf", InputKind::url},
    });
}

// Surrounding whitespace is ignored, but inner whitespace, including the UTF-8 no-break space,
// makes the content text. Without a scheme a dotted host is required, so "3.14" is a URL while
// "localhost:8080" is not, although normalizeUrl accepts the latter. The last two rows mark the
// length limit: the prefix is 20 bytes, so the totals are 4095 bytes, still a URL, and 4096,
// already text.
TEST(DetectInputKind, RecognisesUrls) {
    expectKinds({
        {"", "", InputKind::text},
        {" \t\r\n ", "", InputKind::text},
        {"https://example.com/article", "", InputKind::url},
        {"  HTTP://Example.com/a?b#c \n", "", InputKind::url},
        {"example.com/news/item", "", InputKind::url},
        {"example.com", "", InputKind::url},
        {"example.com:8080?x", "", InputKind::url},
        {"3.14", "", InputKind::url},
        {"https://en.wikipedia.org/wiki/Alan_Turing", "", InputKind::wikipedia},
        {"de.m.wikipedia.org/wiki/Berlin", "", InputKind::wikipedia},
        {"https://en.wikipedia.org/", "", InputKind::url},
        {"https://example.com/a more words", "", InputKind::text},
        {"https://example.com/a\xC2\xA0x", "", InputKind::text},
        {"//example.com/x", "", InputKind::text},
        {"localhost:8080", "", InputKind::text},
        {"ftp://example.com/", "", InputKind::text},
        {"javascript:alert(1)", "", InputKind::text},
        {"word", "", InputKind::text},
        {"example..com", "", InputKind::text},
        {"https://example.com/" + std::string(4095 - 20, 'a'), "", InputKind::url},
        {"https://example.com/" + std::string(4096 - 20, 'a'), "", InputKind::text},
    });
}

// A bookmarklet payload is an object with "v" equal to 1 and an "html" key, in either order; an
// enclosing array or version 2 disqualifies it. For HTML, a doctype or complete html tag suffices,
// also after an XML declaration, and so does a leading block tag such as p. Inside prose two
// recognised opening tags are needed, and b and i do not count. Tag names must match whole, so
// "preview" is not "pre".
TEST(DetectInputKind, RecognisesBookmarkletPayloadsAndHtml) {
    expectKinds({
        {R"({"v":1,"html":"<p>x</p>","url":"https://e.com/"})", "", InputKind::bookmarklet},
        {"{\n  \"v\" :\t1,\n  \"html\"\n : \"x\"}", "", InputKind::bookmarklet},
        {R"({"html":"<p>x</p>","v":1})", "", InputKind::bookmarklet},
        {R"({"html":"x","url":"https://e.com/"})", "", InputKind::text},
        {R"({"v":2,"html":"x"})", "", InputKind::text},
        {R"({"html":"<p>a</p><p>b</p>"})", "", InputKind::html},
        {R"( [{"v":1,"html":"x"}])", "", InputKind::text},
        {"<!DOCTYPE html><title>t</title>", "", InputKind::html},
        {"<!doctype HTML>", "", InputKind::html},
        {"<HTML lang=en>", "", InputKind::html},
        {"<html>", "", InputKind::html},
        {"<html", "", InputKind::text},
        {"<?xml version=\"1.0\"?>\n\n<html xmlns=\"x\">", "", InputKind::html},
        {"<?xml version=\"1.0\"?><!DOCTYPE html>", "", InputKind::html},
        {"<htmlfoo>", "", InputKind::text},
        {"<p>Hello</p>", "", InputKind::html},
        {"<P CLASS=x>Hello", "", InputKind::html},
        {"Some prose with one <p> tag inside.", "", InputKind::text},
        {"Some prose <em>with</em> one tag.", "", InputKind::text},
        {"Some <em>prose</em> with <strong>two</strong> tags.", "", InputKind::html},
        {"a <br> b <br/>", "", InputKind::html},
        {"<pre>code</pre>", "", InputKind::html},
        {"<preview>x</preview> <paragraph>", "", InputKind::text},
        {"<b>bold</b> <i>it</i>", "", InputKind::text},
        {"<p no close and <div also none", "", InputKind::text},
        {"x <div\nclass=a\n> y <span>", "", InputKind::html},
    });
}

// A heading, fence, link or table is enough alone. Bullets, numbered items, bold, quotes, rules
// and inline code are weak: two different kinds are needed, and repeats of one kind add nothing.
// So three bullets stay text, while a bullet plus `code` is Markdown. A table needs its separator
// line directly below the row, hence the text result when a blank line intervenes.
TEST(DetectInputKind, ScoresMarkdownFeatures) {
    expectKinds({
        {"# Title", "", InputKind::markdown},
        {"Intro\n###### Deep heading", "", InputKind::markdown},
        {"####### Too deep", "", InputKind::text},
        {"#hashtag", "", InputKind::text},
        {"```\ncode\n```", "", InputKind::markdown},
        {"~~~", "", InputKind::markdown},
        {"See [the docs](https://e.com/docs) for more.", "", InputKind::markdown},
        {"See [the docs] (https://e.com/docs).", "", InputKind::text},
        {"See [the\ndocs](https://e.com/docs).", "", InputKind::text},
        {"See [x](a b).", "", InputKind::text},
        {"- one\n- two\n- three", "", InputKind::text},
        {"- one\n- two with `code`", "", InputKind::markdown},
        {"1. first\n2. second", "", InputKind::text},
        {"1. first\n* bullet", "", InputKind::markdown},
        {"Some **bold** text", "", InputKind::text},
        {"Some **bold** and __strong__ text", "", InputKind::text},
        {"Some **bold** text\n> quoted line", "", InputKind::markdown},
        {"Some **bold__ text\n> quoted line", "", InputKind::text},
        {"Some ***bold** text\n---", "", InputKind::markdown},
        {"Text\n\n---\n\nMore\n\n***", "", InputKind::text},
        {"Text\n\n---  \n\n`x`", "", InputKind::markdown},
        {"Text\n---x\n`x`", "", InputKind::text},
        {"`a` and ``", "", InputKind::text},
        {"``\n`a\nb`", "", InputKind::text},
        {">no space\n-no space", "", InputKind::text},
        {"  - indented bullet\r\n  2. indented number\r\n", "", InputKind::markdown},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "", InputKind::markdown},
        {"| a | b |\r\n| :--- | ---: |\r\n", "", InputKind::markdown},
        {"| a | b |  \n---", "", InputKind::markdown},
        {"| a | b |\n\n|---|---|", "", InputKind::text},
        {"|---|---|\n| a | b |", "", InputKind::text},
        {"|| \n|---", "", InputKind::text},
        {"| a\r| b |\n|---|", "", InputKind::text},
        {"Just an ordinary paragraph of prose.\nWith a second line.", "", InputKind::text},
    });
}

TEST(DetectInputKind, LargeContentIsFastAndSafe) {
    // Long runs that a backtracking matcher would recurse over, one per pattern family.
    std::string big(2'000'000, '[');
    // Two million link openers with no closing bracket.
    EXPECT_EQ(detectInputKind(big, ""), InputKind::text);
    EXPECT_EQ(detectInputKind(std::string(2'000'000, '*'), ""), InputKind::text);  // a rule line alone
    // The rule line and the inline code are two different weak features, which together reach
    // Markdown.
    EXPECT_EQ(detectInputKind(std::string(2'000'000, '*') + "\n`c`", ""), InputKind::markdown);
    EXPECT_EQ(detectInputKind(std::string(2'000'000, '`'), ""), InputKind::markdown);  // a fence
    // The leading x keeps the backticks away from the line start, so they are no longer a fence.
    EXPECT_EQ(detectInputKind("x" + std::string(2'000'000, '`'), ""), InputKind::text);
    EXPECT_EQ(detectInputKind(std::string(2'000'000, '<'), ""), InputKind::text);
    // The gap between the brace and the first key must be skipped however long it is.
    EXPECT_EQ(detectInputKind("{" + std::string(2'000'000, ' ') + "\"v\":1,\"html\":1}", ""),
              InputKind::bookmarklet);
    std::string words;
    // Builds a single line of 1.7 million characters, 17 per round, full of openers: "[x]" has no
    // target after it, and bold markers alone are at most one weak feature.
    for (int i = 0; i < 100000; ++i) words += "word [x] **y __z ";
    EXPECT_EQ(detectInputKind(words, ""), InputKind::text);
    // The heading sits at the very end, so the scan has to reach the last line of large content.
    EXPECT_EQ(detectInputKind(words + "\n# Heading", ""), InputKind::markdown);
}

// Only one carriage return is dropped per line, so "bx\r\r" still ends in a return and does not
// match. A final newline does not produce an extra empty line, while a blank line in the middle is
// passed on as empty.
TEST(AnyLineMatches, SplitsLinesAndDropsOneCarriageReturn) {
    auto endsWithX = [](std::string_view line) { return !line.empty() && line.back() == 'x'; };
    auto isEmpty = [](std::string_view line) { return line.empty(); };
    EXPECT_TRUE(anyLineMatches("a\nbx\nc", endsWithX));
    EXPECT_TRUE(anyLineMatches("a\nbx\r\nc", endsWithX));
    EXPECT_FALSE(anyLineMatches("a\nbx\r\r\nc", endsWithX));
    EXPECT_TRUE(anyLineMatches("a\nlast x", endsWithX));
    EXPECT_FALSE(anyLineMatches("a\nb\n", isEmpty));
    EXPECT_TRUE(anyLineMatches("a\n\nb", isEmpty));
    EXPECT_TRUE(anyLineMatches("a\r\n\r\nb", isEmpty));
    int calls = 0;
    // All three lines would match, so a count of one proves that the scan stops at the first hit.
    EXPECT_TRUE(anyLineMatches("x\nx\nx", [&](std::string_view line) {
        ++calls;
        return line == "x";
    }));
    EXPECT_EQ(calls, 1);
}

}  // namespace
