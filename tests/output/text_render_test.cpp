/*
 * Parses small body fragments into an XML tree, renders them as plain text and compares the result
 * with the exact string expected. The cases for blocks and links go through one helper, which
 * joins the parser to the renderer and sets the two switches for link addresses and images. The
 * string helpers are called directly, so a failure there can be told from one in the walk over the
 * tree. No state passes from one case to the next.
 */
#include "output/text_render.h"

#include <gtest/gtest.h>

#include <string>

#include "output/body_document.h"

using namespace qb::output::detail;

namespace {

// By default addresses are left out and images are kept, so a case names a switch only where it
// departs from that.
std::string txt(const std::string& body, bool keepLinks = false, bool includeImages = true) {
    xmlNode* root = nullptr;
    // `root` points into the tree held by `doc`, so `doc` has to stay in scope until renderTxt has
    // returned its string.
    const XmlDocPtr doc = parseBodyDocument(body, root);
    return renderTxt(root, keepLinks, includeImages);
}

}  // namespace

TEST(TextRender, Blocks) {
    // List markers set the indent of what follows: "10. " is four columns wide, so the line after
    // a break starts with four spaces. A start of "x", 0, -2 or 99999999999 falls back to 1, while
    // " 7abc" counts as 7. A blank item uses up no number, which is why 7 is followed by 8. An
    // underline has at least three marks, so "Hi" gets three dashes, and five wide characters get
    // ten.
    struct Case {
        const char* body;
        // Blocks are parted by one blank line and empty ones leave no gap. In a table an empty
        // last cell drops its separator too, giving "Tea" and not "Tea | ", and a break inside a
        // cell becomes "; " so that a row stays on one line.
        const char* expected;
    } cases[] = {
        {"", ""},
        {" <!-- c --> <p> </p><div><section/></div>", ""},
        {"<h2>Intro</h2><p>Hello <b>world</b>.</p><ul><li>one</li><li>two</li></ul>",
         "Intro\n-----\n\nHello world.\n\n- one\n- two"},
        {"<p>one<br/>two</p><p></p><p>three</p>", "one\ntwo\n\nthree"},
        {"<p>a</p><br/><br/><br/><p>b</p>", "a\n\nb"},
        {"x<p>y</p>z", "x\n\ny\n\nz"},
        {"<h1>Title here</h1>", "Title here\n=========="},
        {"<h3>Hi</h3>", "Hi\n---"},
        {"<h2>\u03b1\u03b2\u03b3\u03b4</h2>", "\u03b1\u03b2\u03b3\u03b4\n----"},
        // Underlines span the columns a heading takes: wide characters two, combining marks none.
        {"<h2>東京の天気</h2>", "東京の天気\n----------"},
        {"<h1>ＡＢ</h1>", "ＡＢ\n===="},
        {"<h2>नमस्ते</h2>", "नमस्ते\n----"},
        {"<h2>e\u0301te\u0301</h2>", "e\u0301te\u0301\n---"},
        {"<h2>Tokyo 東京</h2>", "Tokyo 東京\n----------"},
        {"<h2><img src=\"x\" alt=\"\"/></h2>", "[Image]\n-------"},
        {"<ol start=\"3\"><li>a</li><li><p>b</p><ul><li>c</li></ul></li></ol>", "3. a\n4. b\n   - c"},
        {"<ol start=\"x\"><li>a</li></ol><ol start=\"0\"><li>a</li></ol><ol start=\"-2\"><li>a</li></ol>"
         "<ol start=\" 7abc\"><li>a</li><li> </li><li>b</li></ol><ol start=\"99999999999\"><li>a</li></ol>",
         "1. a\n\n1. a\n\n1. a\n\n7. a\n8. b\n\n1. a"},
        {"<ol start=\"10\"><li>a<br/>b</li></ol>", "10. a\n    b"},
        {"<dl><dt>Term</dt><dd>Meaning</dd></dl>", "Term\n  Meaning"},
        {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"},
        {"<blockquote><blockquote><p>deep</p></blockquote></blockquote>", "> > deep"},
        {"<pre>\n\n  x\n\ty  \n\n</pre>", "      x\n    \ty"},
        {"<pre>\n\n</pre><p>after</p>", "after"},
        {"<pre>a\r\nb\rc</pre>", "    a\n    b\n    c"},
        {"<p>See <img src=\"m.png\" alt=\"Map\"/> here</p>", "See [Image: Map] here"},
        {"<p><img src=\"m.png\" alt=\"Map\"/></p>", "[Image: Map]"},
        {"<table><caption>Prices</caption><tr><th>Item</th><th>Cost</th></tr><tr><td>Tea</td><td></td></tr></table>",
         "Prices\nItem | Cost\nTea"},
        {"<table><tr><td>a<br/>b</td><td>a<b>b</b></td></tr></table>", "a; b | ab"},
        // A nested table's rows are lines of its cell; a row or row group flattened to a div is a row.
        {"<table><tr><td>k</td><td><table><caption>c</caption><tr><td>1</td><td><p>2</p><p>3</p></td></tr><tr><td>4</td>"
         "</tr></table></td></tr><div>flat <b>row</b></div><tbody><div>body</div></tbody></table>",
         "k | c; 1, 2, 3; 4\nflat row\nbody"},
        {"<table><caption> </caption></table>", ""},
        {"<hr/>", "* * *"},
        {"<p>a\u00a0\u00a0 b\u2003c</p>", "a b c"},
        {"<p class=\"img-alt\">Map</p>", "Map"},
    };
    for (const auto& c : cases) EXPECT_EQ(txt(c.body), c.expected) << c.body;
    // With images off the picture leaves neither a placeholder nor a space before the x.
    EXPECT_EQ(txt("<p><img src=\"x\" alt=\"\"/>x</p>", false, false), "x");
    // A heading that held only an image becomes empty, and then its underline has to go as well.
    EXPECT_EQ(txt("<h2><img src=\"x\" alt=\"\"/></h2>", false, false), "");
}

// An address follows the text in brackets only if links are kept, the address is a full one and it
// says more than the text. So "#notes" and "other.html" show their text alone, and a mailto link
// whose text is the same address shows it once. A link without text shows its address instead.
TEST(TextRender, Links) {
    struct Case {
        const char* body;
        bool keepLinks;
        const char* expected;
    } cases[] = {
        {"<p><a href=\"https://e.org/\">read</a></p>", true, "read (https://e.org/)"},
        {"<p><a href=\"http://e.org/\">read</a></p>", false, "read"},
        {"<p><a href=\" https://e.org/ \">https://e.org/</a></p>", true, "https://e.org/"},
        {"<p><a href=\"mailto:a@b.org\">a@b.org</a></p>", true, "a@b.org"},
        {"<p><a href=\"mailto:a@b.org\">write</a></p>", true, "write (mailto:a@b.org)"},
        {"<p><a href=\"#notes\">notes</a></p>", true, "notes"},
        {"<p><a href=\"other.html\">rel</a></p>", true, "rel"},
        {"<p><a href=\"https://e.org/x\"></a></p>", true, "https://e.org/x"},
        {"<p>x <a href=\"HTTPS://E.ORG\"> sp </a> y</p>", true, "x sp (HTTPS://E.ORG) y"},
    };
    for (const auto& c : cases) EXPECT_EQ(txt(c.body, c.keepLinks), c.expected) << c.body;
}

TEST(TextRender, StringOperations) {
    EXPECT_EQ(joinStrings({}, ", "), "");
    EXPECT_EQ(joinStrings({"a", "", "b"}, "-"), "a--b");
    // The prefix loses its trailing blank on the empty middle line, giving ">" there.
    EXPECT_EQ(prefixLines("a\n\nb", "> ", "> "), "> a\n>\n> b");
    // An empty string still counts as one first line and keeps its marker whole, blank included.
    EXPECT_EQ(prefixLines("", "- ", "  "), "- ");
    // Lines are trimmed at both ends, em space included, and a run of empty lines shrinks to one.
    EXPECT_EQ(tidyText("  a \t b \n\n\n\n c\u2003 \n"), "a b\n\nc");
    EXPECT_EQ(tidyText("x\u2003\u2003y"), "x\u2003\u2003y");  // only blanks, tabs and NBSP collapse inside a line
    // Line breaks and the ideographic space count as space here, and a run at either end shrinks
    // to one blank instead of vanishing.
    EXPECT_EQ(collapseSpace(" a \n\u3000b "), " a b ");
    EXPECT_EQ(collapseSpace("a\xff b"), "a b");  // invalid bytes dropped
}
