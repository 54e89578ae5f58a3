/*
 * Checks previewText, which turns body HTML into plain text, with one table of HTML and expected
 * text run through one loop. Paragraphs and headings are parted by an empty line, list items, rows
 * and br by a line feed, and cells by a tab. Script, style and template leave nothing.
 */
#include "extract/article/preview_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qb::extract::previewText;

TEST(PreviewText, LaysOutBlocksLinesAndCells) {
    // Gaps between blocks do not add up: two br between the paragraphs a and b, or an empty p
    // between x and y, still give one empty line.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \n\t ", ""},
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"<ul><li>a</li><li>b</li></ul>", "a\nb"},
        {"a<br>b", "a\nb"},
        {"<br><br>a", "a"},
        {"<p>a</p><br><br><p>b</p>", "a\n\nb"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a\tb\nc\td"},
        // White space between cells is a blank before the tab.
        {"<table><tr>\n<td>a</td>\n<td>b</td>\n</tr></table>", "a \tb"},
        {"<p>x <b>y</b> z</p>", "x y z"},
        {"<p>x<b>y</b>z</p>", "xyz"},
        {"<p>x</p><script>var s = 1;</script>", "x"},
        {"<style>p{}</style><template><p>t</p></template><p>x</p>", "x"},
        {"<p>  lots \n of\t space  </p>", "lots of space"},
        {"<p>a</p>\n\n<p>b</p>\n", "a\n\nb"},
        {"<h1>Title</h1><p>Body</p>", "Title\n\nBody"},
        {"<dl><dt>term</dt><dd>desc</dd></dl>", "term\ndesc"},
        {"<figure><img src=x><figcaption>cap</figcaption></figure><p>after</p>", "cap\n\nafter"},
        // The owed empty line comes after the line feed that ends the preformatted text.
        {"<p>before</p><pre>line 1\n  line 2   \n</pre><p>after</p>", "before\n\nline 1\n  line 2\n\n\nafter"},
        {"<pre>  lead</pre>", "lead"},
        {"<p>x</p><p></p><p>y</p>", "x\n\ny"},
        {"<div><p>nested</p></div><div>next</div>", "nested\n\nnext"},
        {"<p>tail <i>words</i> </p><p>next</p>", "tail words\n\nnext"},
        {"<p>caf\xC3\xA9\xC2\xA0" "au lait</p>", "caf\xC3\xA9 au lait"},
    };
    for (const auto& [html, expected] : cases) {
        // Rows have no names, so the HTML itself marks a failing one.
        SCOPED_TRACE(html);
        EXPECT_EQ(previewText(html), expected);
    }
}

}  // namespace
