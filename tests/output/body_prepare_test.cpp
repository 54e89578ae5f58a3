/*
 * Checks how parseBodyDocument turns body HTML into a tree and how prepareBody then cleans and
 * reshapes that tree for output. The prepareBody tests go through prepared(), which sets the body
 * and two style choices and compares the markup below the resulting root. The results depend on
 * one another: links are matched against the ids an element had before renaming but written with
 * the new ones, and whatever is unwrapped leaves its id behind so that links to it still work.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/render_checks.h"

#include "output/body_document.h"

using namespace qb;
using namespace qb::output::detail;

namespace {

using qb::test::childrenXml;

// Only the children of the root are returned, so the expected strings leave out the root's own
// tag. The defaults keep tables and links, and a test passes just what it changes.
std::string prepared(const std::string& body, TableHandling tables = TableHandling::keep, bool keepLinks = true) {
    Article article;
    article.bodyHtml = body;
    StyleSettings style;
    style.tableHandling = tables;
    style.keepLinks = keepLinks;
    const BodyDocument doc = prepareBody(article, style);
    return childrenXml(doc.root);
}

}  // namespace

TEST(BodyDocument, ParsesXmlWithHtmlEntitiesAndFallsBackToHtml) {
    xmlNode* root = nullptr;
    // The root's name tells which parser took the text: div for XML, body for the HTML fallback.
    // nbsp and mdash are not predefined in XML, yet they must not cause the fallback.
    XmlDocPtr doc = parseBodyDocument("<p>a&nbsp;b&mdash;c</p>", root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tagName(root), "div");
    EXPECT_EQ(textContent(root), "a\u00a0b\u2014c");

    doc = parseBodyDocument("<p>love &hearts;<br></p>", root);  // undeclared entity, unclosed br
    EXPECT_EQ(tagName(root), "body");
    EXPECT_EQ(textContent(root), "love \u2665");

    doc = parseBodyDocument("just some text", root);
    EXPECT_EQ(tagName(root), "div");
    ASSERT_EQ(childNodes(root).size(), 1u);
    EXPECT_TRUE(isTextNode(root->children));

    // Empty input still gives a root, so callers can go on without a null check; it just has no
    // children.
    doc = parseBodyDocument("", root);
    EXPECT_EQ(tagName(root), "div");
    EXPECT_EQ(root->children, nullptr);

    doc = parseBodyDocument("<p>x</p><![CDATA[a<b]]>", root);
    EXPECT_EQ(textContent(root), "xa<b");
}

TEST(BodyDocument, FindBodyElementSearchesDepthFirst) {
    xmlNode* root = nullptr;
    // The outer BODY wins over the one nested in it and over the later sibling, and its upper
    // case, which the XML parser keeps, does not hide it.
    XmlDocPtr doc = parseBodyDocument("<div><span>x</span><BODY id=\"a\"><body id=\"b\"/></BODY></div><body id=\"c\"/>", root);
    xmlNode* body = findBodyElement(root->children);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(attr(body, "id"), "a");
    EXPECT_EQ(findBodyElement(nullptr), nullptr);
}

TEST(PrepareBody, RemovesDroppedContentCommentsAndInstructions) {
    // Dropped elements go with their whole content: the paragraph inside the form vanishes too, it
    // is not moved out.
    EXPECT_EQ(prepared("<p>a<script>x()</script><!-- c --><?pi x?></p><form><p>in form</p></form><nav>n</nav>"
                       "<div><style>p{}</style><p>b</p><svg><g/></svg></div>"),
              "<p>a</p><div><p>b</p></div>");
}

TEST(PrepareBody, MakesIdsValidAndUnique) {
    // Characters not allowed in an id become hyphens, a run of them just one, and hyphens at the
    // ends go; a leading digit gets the prefix "id-". So "2 Fast!" becomes "id-2-Fast", and its
    // second use "id-2-Fast-2". When nothing usable is left, as with blanks or "éè", the id is
    // "id", then "id-2" and so on. Uniqueness is judged on the cleaned form: "a b  c" and "a-b-c"
    // collide.
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<p id=\"2 Fast!\">a</p><p id=\"2 Fast!\">b</p>", "<p id=\"id-2-Fast\">a</p><p id=\"id-2-Fast-2\">b</p>"},
        {"<p id=\"  \">a</p><p id=\"\u00e9\u00e8\">b</p><p id=\"\">c</p>", "<p id=\"id\">a</p><p id=\"id-2\">b</p><p id=\"id-3\">c</p>"},
        {"<p id=\" ok.id_1 \">a</p><p id=\"-x-\">b</p><p id=\"_y\">c</p>", "<p id=\"ok.id_1\">a</p><p id=\"x\">b</p><p id=\"_y\">c</p>"},
        {"<p id=\"a b  c\">a</p><p id=\"a-b-c\">b</p>", "<p id=\"a-b-c\">a</p><p id=\"a-b-c-2\">b</p>"},
        // Headings without ids are numbered, skipping numbers in use.
        {"<h2>A</h2><p id=\"sec-2\">x</p><h3>B</h3><h3 id=\"own\">C</h3><h4>D</h4>",
         "<h2 id=\"sec-1\">A</h2><p id=\"sec-2\">x</p><h3 id=\"sec-3\">B</h3><h3 id=\"own\">C</h3><h4 id=\"sec-4\">D</h4>"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepared(c.body), c.expected) << c.body;
}

TEST(PrepareBody, PointsInPageLinksAtTheNewIds) {
    // The fragment is percent-decoded and looked up among the original ids: "#2%20Fast%21" means
    // "2 Fast!", so the link is rewritten to "#id-2-Fast". A link without a target is unwrapped
    // and its content stays. A bare "#" counts as a link to an empty id, so it survives only where
    // an element had one. With keepLinks off the outside links go, but in-page links remain,
    // including those to generated heading ids such as sec-1.
    struct Case {
        const char* body;
        bool keepLinks;
        const char* expected;
    } cases[] = {
        {"<p id=\"2 Fast!\">t</p><p><a href=\"#2%20Fast%21\">go</a></p>", true,
         "<p id=\"id-2-Fast\">t</p><p><a href=\"#id-2-Fast\">go</a></p>"},
        {"<p><a href=\"#missing\">x<b>y</b></a>z</p>", true, "<p>x<b>y</b>z</p>"},
        {"<p><a href=\"#\">x</a></p>", true, "<p>x</p>"},
        {"<p id=\"\">t</p><p><a href=\"#\">x</a></p>", true, "<p id=\"id\">t</p><p><a href=\"#id\">x</a></p>"},
        {"<h2>T</h2><p><a href=\"https://e.org/\">out</a> <a href=\"#sec-1\">in</a></p>", false,
         "<h2 id=\"sec-1\">T</h2><p>out <a href=\"#sec-1\">in</a></p>"},
        {"<p><a href=\" https://e.org/ \">out</a></p>", true, "<p><a href=\" https://e.org/ \">out</a></p>"},
        // A broken escape or a fragment that is not UTF-8 is looked up undecoded.
        {"<p id=\"a%zz\">t</p><p><a href=\"#a%zz\">x</a></p>", true, "<p id=\"a-zz\">t</p><p><a href=\"#a-zz\">x</a></p>"},
        {"<p><a href=\"#%ff\">x</a></p>", true, "<p>x</p>"},
        // An unwrapped link that was itself a target keeps its id on an empty span.
        {"<p><a id=\"note\" href=\"https://e.org/\">n</a></p><p><a href=\"#note\">see</a></p>", false,
         "<p><span id=\"note\"/>n</p><p><a href=\"#note\">see</a></p>"},
        {"<p><a id=\"n2\" href=\"#gone\">n</a> <a href=\"#n2\">back</a></p>", true,
         "<p><span id=\"n2\"/>n <a href=\"#n2\">back</a></p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepared(c.body, TableHandling::keep, c.keepLinks), c.expected) << c.body;
}

TEST(PrepareBody, RepairsDefinitionLists) {
    // A term needs a description after it: trailing dt elements leave the list as bold paragraphs
    // behind it, and a list with nothing else disappears. Several terms may share one dd, and a
    // leading dd gets an empty dt. Content that does not belong in a list moves in front of it,
    // here the elements before the loose text, while a div that groups dt and dd stays. Lists
    // nested in a dd are repaired too.
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<dl><dt>a</dt><dt>b</dt><dd>c</dd><dt>d</dt></dl>", "<dl><dt>a</dt><dt>b</dt><dd>c</dd></dl><p><b>d</b></p>"},
        {"<dl><dt>a</dt><dt id=\"t\">b<i>!</i></dt></dl>", "<p><b>a</b></p><p id=\"t\"><b>b<i>!</i></b></p>"},
        {"<dl><dd>x</dd><dd>y</dd></dl>", "<dl><dt/><dd>x</dd><dd>y</dd></dl>"},
        {"<dl><dt>a</dt><dd>b</dd><p>stray</p>loose<div><dt>c</dt><dd>d</dd></div><div>plain</div> </dl>",
         "<p>stray</p><div>plain</div>loose<dl><dt>a</dt><dd>b</dd><div><dt>c</dt><dd>d</dd></div> </dl>"},
        {"<dl><dd>x</dd><dt>a</dt><dt>b</dt></dl><p>after</p>", "<dl><dt/><dd>x</dd></dl><p><b>a</b></p><p><b>b</b></p><p>after</p>"},
        {"<dl><dt>o</dt><dd><dl><dt>i</dt></dl></dd></dl>", "<dl><dt>o</dt><dd><p><b>i</b></p></dd></dl>"},
        {"<dl> </dl><p>x</p>", " <p>x</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepared(c.body), c.expected) << c.body;
}

TEST(PrepareBody, HandlesTablesPerStyle) {
    // The last row holds only blank cells, so linearizing drops it. The caption and the header
    // cells come out strong.
    const char* table =
        "<table id=\"t\"><caption>Prices</caption><thead><tr><th>Item</th><th>Cost</th></tr></thead>"
        "<tbody><tr><td>Tea</td><td>3</td></tr><tr><td> </td><td/></tr></tbody></table>";
    EXPECT_EQ(prepared(std::string("<p>a</p>") + table, TableHandling::linearize),
              "<p>a</p><div class=\"table-linear\" id=\"t\"><p><strong>Prices</strong></p>"
              "<p><strong>Item</strong> | <strong>Cost</strong></p><p>Tea | 3</p></div>");
    EXPECT_EQ(prepared(std::string("<p>a</p>") + table, TableHandling::drop), "<p>a</p>");
    EXPECT_NE(prepared(table, TableHandling::keep).find("<table id=\"t\">"), std::string::npos);

    // Inline markup of a simple cell moves along; a cell with blocks gives text plus its images,
    // its lines (blocks, list items, line breaks) parted by "; " so that the row stays one line.
    EXPECT_EQ(prepared("<p/><table><tr><td><b>x</b> y<br/>z</td><td><p>p1</p><p>p2 <img src=\"i.png\" alt=\"I\"/></p></td>"
                       "<td><img src=\"only.png\" alt=\"\"/></td><td><ul><li>l1</li><li>l<b>2</b><br/>l3</li></ul>tail</td></tr></table>",
                       TableHandling::linearize),
              "<p/><div class=\"table-linear\"><p><b>x</b> y<br/>z | p1; p2<img src=\"i.png\" alt=\"I\"/> | "
              "<img src=\"only.png\" alt=\"\"/> | l1; l2; l3; tail</p></div>");

    // A nested table becomes lines of its cell: a line per row, its cells parted by ", ".
    EXPECT_EQ(prepared("<p/><table><tr><td>out</td><td><table><tr><td>in1</td><td>in2</td></tr><tr><td>in3</td></tr>"
                       "</table></td></tr></table>",
                       TableHandling::linearize),
              "<p/><div class=\"table-linear\"><p>out | in1, in2; in3</p></div>");
    // Tables without any cell still leave their div, empty, rather than fail or vanish.
    EXPECT_EQ(prepared("<table></table><table><tr/></table>", TableHandling::linearize),
              "<div class=\"table-linear\"/><div class=\"table-linear\"/>");
}

TEST(PrepareBody, DescendsThroughLoneWrappers) {
    // A div or section that is the only content is passed through, level after level, until
    // something else turns up. White space around its content does not prevent this and is kept. A
    // div with loose text beside it is not alone and stays, and a list is content, not a wrapper.
    EXPECT_EQ(prepared("<div><section><p>a</p><p>b</p></section></div>"), "<p>a</p><p>b</p>");
    EXPECT_EQ(prepared("<div>loose<p>a</p></div>"), "loose<p>a</p>");
    EXPECT_EQ(prepared("<div><div>a</div>loose</div>"), "<div>a</div>loose");
    EXPECT_EQ(prepared("<div> <p>a</p> </div>"), " <p>a</p> ");
    EXPECT_EQ(prepared("<div><ul><li>a</li></ul></div>"), "<ul><li>a</li></ul>");
    // Ids of the wrappers passed stay as link targets.
    EXPECT_EQ(prepared("<div id=\"top\"><section id=\"s\"><p>a</p></section></div><p><a href=\"#top\">up</a></p>"),
              "<div id=\"top\"><section id=\"s\"><p>a</p></section></div><p><a href=\"#top\">up</a></p>");
    // Here both wrappers are passed, so their ids move to empty spans in front, the outermost
    // first, and "#top" still has a target. In the case above, the second paragraph keeps the div
    // from being alone.
    EXPECT_EQ(prepared("<div id=\"top\"><section id=\"s\"><p>a <a href=\"#top\">up</a></p></section></div>"),
              "<span id=\"top\"/><span id=\"s\"/><p>a <a href=\"#top\">up</a></p>");
}

TEST(PrepareBody, OddInputNeverFails) {
    EXPECT_EQ(prepared(""), "");
    // None of this forms a tag or an entity, so it is kept as text and escaped on the way out.
    EXPECT_EQ(prepared("<<<>>>&&&"), "&lt;&lt;&lt;&gt;&gt;&gt;&amp;&amp;&amp;");
    // Checks only that the readable word survives the broken bytes; what stands in for them is
    // left open.
    EXPECT_EQ(prepared("<p>\xff\xfe broken</p>").find("broken") != std::string::npos, true);
}
