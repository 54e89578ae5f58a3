/*
 * Checks the text taken from a tree and the word counts of the same kind of markup. Where blocks,
 * cells and line breaks put a space, words stay apart; inline elements add none, so their text
 * joins into one word.
 */
#include "extract/document/node_text.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/document/dom.h"

namespace {

using qb::extract::detail::countHtmlWords;
using qb::extract::detail::countWords;
using qb::extract::detail::nodeText;
using qb::extract::detail::parseHtmlFragment;

std::string textOf(const std::string& html) {
    auto dom = parseHtmlFragment(html);
    std::string out;
    nodeText(dom->body(), out);
    return out;
}

TEST(NodeText, KeepsBlocksApartAndJoinsInlineText) {
    // The space follows a block and does not precede it, so "text" runs straight into the
    // caption's "c" in the figure row. White space in the source is kept as it is: the collapsing
    // is left to the caller.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>a</p><p>b</p>", "a b "},
        {"<span>a</span><span>b</span>", "ab"},
        {"a<br>b", "a b"},
        {"<ul><li>x</li><li>y</li></ul>", "x y "},
        {"<table><tr><td>1</td><th>2</th></tr></table>", "1 2 "},
        {"<p>a<!-- hidden -->b</p>", "ab "},
        {"<p>  keep   spaces </p>", "  keep   spaces  "},
        {"<div><h2>T</h2>text<figure><img src=x><figcaption>c</figcaption></figure></div>", "T textc  "},
        {"<p>caf\xC3\xA9 &amp; th\xC3\xA9</p>", "caf\xC3\xA9 & th\xC3\xA9 "},
    };
    for (const auto& [html, expected] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(textOf(html), expected);
    }
}

TEST(NodeText, NullNodeAddsNothing) {
    // Starting from "x" shows that the output is neither cleared nor added to.
    std::string out = "x";
    nodeText(nullptr, out);
    EXPECT_EQ(out, "x");
}

TEST(CountWords, CountsWordsUnderANode) {
    // No-break and ideographic spaces part words too. Japanese counts by character without the
    // full stop: 2 for the first paragraph and 4 for the second make 6. The literal is split
    // before "four" because f is a hex digit and would be read as part of the escape.
    const std::pair<const char*, int> cases[] = {
        {"<p>a</p><p>b</p>", 2},
        {"<p>a<br>b</p>", 2},
        {"<span>a</span><span>b</span>", 1},
        {"<p>one two\xC2\xA0three\xE3\x80\x80" "four</p>", 4},
        {"<td>a</td><td>b</td>", 2},
        {"<script>var x = 1;</script><p>a</p>", 4},  // an inline element joins "1;" and "a"
        {"<p>東京</p><p>大阪です。</p>", 6},
        {"", 0},
    };
    for (const auto& [html, expected] : cases) {
        SCOPED_TRACE(html);
        auto dom = parseHtmlFragment(html);
        EXPECT_EQ(countWords(dom->body()), expected);
        // Counting from the markup must agree with counting from the parsed tree.
        EXPECT_EQ(countHtmlWords(html), expected);
    }
    EXPECT_EQ(countWords(nullptr), 0);
    EXPECT_EQ(countHtmlWords("   \n\t "), 0);
}

}  // namespace
