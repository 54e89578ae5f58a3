/*
 * Feeds small HTML fragments to the Markdown renderer and compares the result with exact expected
 * strings, then reads rendered Markdown back with a second parser. The fixed-string tests go
 * through md(), which parses a fragment and renders its root. The read-back test builds the
 * document with renderBodyDocument instead and compares two plain-text views of the same tree, so
 * it needs no expected strings. The tests share no state, and a failing case prints its own HTML.
 */
#include "output/markdown_render.h"

#include <gtest/gtest.h>

#include <string>

#include "output/body_render.h"
#include "output/render_checks.h"

using namespace qb;
using namespace qb::output::detail;

namespace {

// The root node belongs to the parsed document, so doc has to stay alive until renderMarkdown has
// returned its string. Passing the result of parseBodyDocument on without keeping it would leave
// root dangling.
std::string md(const std::string& body) {
    xmlNode* root = nullptr;
    const XmlDocPtr doc = parseBodyDocument(body, root);
    return renderMarkdown(root);
}

}  // namespace

// Block and inline forms, with escaping only where a character would act as markup. A line-start
// marker counts when a space or the end of the line follows: "- item", "+" and "2024." get a
// backslash, while "-5 degrees", "3.5 kg" and "1.Intro" stay as they are. Code fences and code
// spans grow past the longest run of backticks inside them, so three in the text give a fence of
// four. Lists are numbered from 1 whatever their start attribute says, and short table rows are
// padded with empty cells.
TEST(MarkdownRender, Blocks) {
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"<h2>Intro</h2><p>Hello <b>world</b>.</p><ul><li>one</li><li>two</li></ul>", "## Intro\n\nHello **world**.\n\n- one\n- two"},
        {"<p>Hello <b>world</b>!</p><p><em>  </em></p>", "Hello **world**!"},
        {"<p>x<b> bold </b>y</p>", "x **bold** y"},
        {"<p>a_b*c [x]</p>", "a\\_b\\*c \\[x\\]"},
        {"<p>x#(|!</p>", "x#(|!"},
        {"<p># not a heading</p><p>&gt; quoted</p><p>- item</p><p>+</p><p>1. Intro</p><p>2024.</p>",
         "\\# not a heading\n\n\\> quoted\n\n\\- item\n\n\\+\n\n1\\. Intro\n\n2024\\."},
        {"<p>-5 degrees</p><p>3.5 kg</p><p>1.Intro</p>", "-5 degrees\n\n3.5 kg\n\n1.Intro"},
        {"<p>one<br/>two</p><p><br/>x<br/></p><p>a <br/> b</p>", "one  \ntwo\n\nx\n\na  \nb"},
        {"<p><code>x</code> <code>a`b</code> <code></code>|</p>", "`x` `` a`b `` |"},
        {"<p><a href=\"https://e.org/d\">docs</a> <a href=\"https://e.org/e\"></a> <a>plain</a></p>",
         "[docs](https://e.org/d) [https://e.org/e](https://e.org/e) plain"},
        {"<p><img src=\"m.png\" alt=\"Map\"/> <img alt=\"Map\"/> <img/></p><p class=\"img-alt\">Map</p>",
         "![Map](m.png) *[Image: Map]*\n\n*[Image: Map]*"},
        {"<p>see <span class=\"img-alt\">A_b</span></p><p><span class=\"img-alt x\">n</span></p>", "see *[Image: A\\_b]*\n\nn"},
        {"<h2>Intro</h2><h6>six</h6><h2>1. Intro</h2>", "## Intro\n\n###### six\n\n## 1\\. Intro"},
        {"<ol start=\"5\"><li>a</li><li>b</li></ol>", "1. a\n2. b"},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n  - b"},
        {"<dl><dt>Term</dt><dd>Meaning</dd></dl>", "**Term**\nMeaning"},
        {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"},
        {"<pre>x\n\n</pre>", "```\nx\n```"},
        {"<pre>a ``` b</pre><pre></pre>", "````\na ``` b\n````\n\n```\n\n```"},
        {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td></tr></table>", "| A | B |\n| --- | --- |\n| 1 |  |"},
        {"<table><caption>Prices</caption><tr><td>a|b</td></tr></table>", "*Prices*\n\n| a\\|b |\n| --- |"},
        {"<table><caption> </caption><tr><td>x</td></tr></table><table/>", "| x |\n| --- |"},
        {"<hr/>", "---"},
        {"<p><del>gone</del> <i>it</i></p>", "~~gone~~ *it*"},
    };
    for (const auto& c : cases) EXPECT_EQ(md(c.body), c.expected) << c.body;
}

// Literal text must stay text: no markup, no entity, no raw HTML, no block structure.
TEST(MarkdownRender, EscapesWhatWouldTurnIntoMarkup) {
    // Position decides many of these. "Intro #" needs a backslash because a closing run of # is
    // stripped from a heading, while "C# tips" does not. In a link without text the URL appears
    // twice, escaped as the label and raw as the target. Nested del gives four tildes, which at a
    // line start would open a code fence, hence the leading backslash. Emphasis markers are
    // dropped where Markdown would show them literally, such as a closing ** after a colon with a
    // letter right behind it, and neighbouring runs of one style merge: three b elements give
    // **abc**.
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<p>a &lt;b&gt; &amp;amp; &amp;copy; c</p>", "a \\<b> \\&amp; \\&copy; c"},
        {"<p>&lt;div&gt;raw&lt;/div&gt;</p>", "\\<div>raw\\</div>"},
        {"<p>~~not struck~~</p>", "\\~\\~not struck\\~\\~"},
        {"<p>---</p><p>--</p><p>- - -</p>", "\\---\n\n\\--\n\n\\- - -"},
        {"<p>1) first</p><p>12)</p>", "1\\) first\n\n12\\)"},
        {"<p>line<br/>== under</p><p>x<br/># h</p><p>y<br/>- item</p>", "line  \n\\== under\n\nx  \n\\# h\n\ny  \n\\- item"},
        {"<h2>Intro #</h2><h3>C# tips</h3>", "## Intro \\#\n\n### C# tips"},
        {"<table><tr><td>*a* [b] &lt;c&gt;</td></tr></table>", "| \\*a\\* \\[b\\] \\<c> |\n| --- |"},
        {"<p><a href=\"https://e.org/a_(b) c\">x</a></p>", "[x](https://e.org/a_\\(b\\)%20c)"},
        {"<p><a href=\"https://e.org/a_b_c\"></a></p>", "[https://e.org/a\\_b\\_c](https://e.org/a_b_c)"},
        {"<p><code>a``b</code></p>", "``` a``b ```"},
        {"<p><del><del>x</del></del></p>", "\\~~~~x~~~~"},
        // Emphasis markers stay only where a reader sees them as markers.
        {"<p>at ben<i>.</i> x<b>(y)</b>z <b>Note:</b> t <b>Note:</b>t</p>", "at ben. x(y)z **Note:** t Note:t"},
        {"<p>a<b>b</b>c <b><i>x</i></b> <i>(ok)</i> \u201c<em>\u201cq\u201d</em>\u201d</p>",
         "a**b**c ***x*** *(ok)* \u201c*\u201cq\u201d*\u201d"},
        {"<p>at <i>ben</i><i>.</i> <b>a</b><b>b</b><b>c</b> <i>x</i><b>y</b></p>", "at *ben.* **abc** *x***y**"},
    };
    for (const auto& c : cases) EXPECT_EQ(md(c.body), c.expected) << c.body;
}

// Spaces at the edges move outside the markers, since "** bold **" would not be read as bold, and
// text that is blank, even with a no-break space, gets no markers at all. mdEscape leaves #, | and
// ! alone because they matter only in certain places. The byte \x01 stands for a line break inside
// a paragraph: at either end it vanishes, in the middle it becomes two spaces and a newline.
TEST(MarkdownRender, Helpers) {
    EXPECT_EQ(mdWrap(" bold ", "**"), " **bold** ");
    EXPECT_EQ(mdWrap(" \u00a0 ", "*"), " \u00a0 ");
    EXPECT_EQ(mdEscape("*[\\]_`<&~#|!"), "\\*\\[\\\\\\]\\_\\`\\<\\&\\~#|!");
    EXPECT_EQ(mdTableRow(3, {"a"}), "| a |  |  |");
    EXPECT_EQ(mdParagraph("\x01 a \x01 b \x01"), "a  \nb");
}

// md4c reads the Markdown back to the same text as the plain-text renderer gives.
TEST(MarkdownRender, Md4cReadsBackTheSameText) {
    // No expected strings here: a missing escape or a wrong indent shows up as text that md4c
    // reads differently. A new construct can be covered by adding its HTML alone.
    const char* bodies[] = {
        "<h2>Intro</h2><p>Hello <b>world</b>, <i>it</i> is <del>not</del> <code>a`b</code>.</p>",
        "<p>a_b*c [x] (y) &lt;tag&gt; &amp;amp; &amp;copy; ~~s~~ \\ back` tick</p>",
        "<p># h</p><p>&gt; q</p><p>- i</p><p>+</p><p>1. n</p><p>2) m</p><p>---</p><p>=</p><p>***</p><p>    indented</p>",
        "<p>one<br/>- two<br/>## three<br/>===</p>",
        "<ul><li>a<ul><li>b</li><li>1. c</li></ul></li><li><p>p1</p><p>p2</p></li></ul><ol><li>x</li><li>y</li></ol>",
        "<blockquote><p>a</p><blockquote><p>b</p></blockquote><ul><li>c</li></ul></blockquote>",
        "<pre>code ``` with\n\n  indent\n</pre><p>after</p>",
        "<table><caption>Cap *x*</caption><tr><th>A|B</th><th>*C*</th></tr><tr><td>1</td></tr><tr><td/><td>z</td></tr></table>",
        "<table><caption>Cap<br/>two</caption><tr><th>A</th><th>B</th></tr><tr><td><p>p1</p><ul><li>i1</li><li>i2</li></ul>x<br/>y</td>"
        "<td><table><tr><td>n1</td><td>n2</td></tr><tr><td>n3</td></tr></table></td></tr></table>",
        "<dl><dt>Term</dt><dd>Meaning <b>strong</b></dd></dl><hr/>",
        "<p><a href=\"https://e.org/a_(b)\">link *text*</a> <a href=\"https://e.org/x_y_z\"></a> "
        "<a href=\"mailto:a@b.org\">mail</a></p>",
        "<p><img src=\"https://e.org/m.png\" alt=\"Map [1]\"/> and <img src=\"local.png\" alt=\"Gone *x*\"/></p>"
        "<div><img src=\"local.png\" alt=\"Block alt\"/></div>",
        "<h3>Intro #</h3><h4>C# and F#</h4><p>C# and 5 * 3</p>",
        "<p>at ben<i>.</i> x<b>(y)</b>z <b>Note:</b> t <b>Note:</b>t a<b>b</b>c <b><i>x</i></b> w<del>-</del>w</p>",
        "<p>at <i>ben</i><i>.</i> <b>a</b><b>b</b><b>c</b> <i>x</i><b>y</b> <i><b>p</b></i><i>q</i></p>",
        "<figure><img src=\"https://e.org/f.png\" alt=\"F\"/><figcaption>Caption <i>here</i></figcaption></figure>",
    };
    for (const char* body : bodies) {
        // Both sides of the comparison read doc.root after renderBodyDocument has prepared it, so
        // a change made by that step affects both texts alike and does not count as a difference.
        Article article;
        article.bodyHtml = body;
        BodyDocument doc = renderBodyDocument(article, BuildOptions{});
        const std::string markdown = renderMarkdown(doc.root);
        EXPECT_EQ(test::markdownAsText(markdown), test::bodyAsComparableText(doc.root)) << body << "\n--- markdown:\n" << markdown;
    }
}
