/*
 * Pins down what sanitizeBody makes of HTML: small fragments are compared with exact output, while
 * hostile, random and saved input is judged by bodyFormFault, whose empty answer is a pass. Two
 * tests go on through renderOutput to five book formats and read each book back, with readerBlocks
 * for paragraphs and seenCellLines for one table cell. The last part compares two ways to an
 * article: textRoad writes the clean body out and parses it again, treeRoad cleans the nodes
 * inside the parsed page, and expectSameRoads wants the same result from both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/core/article/render_output.h"
#include "core/settings.h"
#include "extract/article/article_assembly.h"
#include "extract/article/sanitize_body.h"
#include "extract/content/readable_article.h"
#include "extract/document/dom.h"
#include "extract/metadata/fallback_titles.h"
#include "output/doc_helpers.h"
#include "output/render_checks.h"
#include "output/text_blocks.h"
#include "support/body_checks.h"
#include "support/temp_dir.h"
#include "support/tree_dump.h"
#include "support/web_pages.h"
#include "support/zip_reader.h"

using qb::extract::sanitizeBody;
using namespace qb::extract::detail;

namespace {

// The address the saved pages were taken from, as their expected files give it.
const std::string kPageUrl = "http://fakehost/test/page.html";

// Rests on the defaults of ExtractOptions. The tables expect links, images and tables to survive
// with it, so a changed default there would show up as failing rows here.
qb::ExtractOptions keepAll() { return qb::ExtractOptions{}; }

// The flags say what to keep, in spite of the function's name: without(false, true, true) drops
// links alone, and without(false, false, false) drops links, images and tables.
qb::ExtractOptions without(bool links, bool images, bool tables) {
    qb::ExtractOptions options;
    options.keepLinks = links;
    options.keepImages = images;
    options.keepTables = tables;
    return options;
}

// A row of the tables below. The options stand last and have a default, so a row that leaves them
// out gets keepAll(), and only rows about dropped links or images need to name their own.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
    qb::ExtractOptions options = keepAll();
};

TEST(SanitizeBody, OutputFormTable) {
    // Stray table content moves out in an order worth knowing. In "loose content before the table"
    // the table's own children come first, as the paragraphs loose, para and late, the caption
    // among them because it does not stand first in the table. The strays of the row follow, t and
    // s joined into one paragraph "ts", and only then the table with its cells a and b.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"blanks and comments", "  <!-- a -->\n <!-- b -->  ", ""},
        {"loose inline run", "Hello <b>world</b>", "<p>Hello <b>world</b></p>"},
        {"div becomes p", "<div>Text</div>", "<p>Text</p>"},
        {"div keeps only id", "<div id=\"intro\" class=\"lead\">Text</div>", "<p id=\"intro\">Text</p>"},
        {"div with block and text", "<div><p>A</p>B</div>", "<p>A</p><p>B</p>"},
        {"section with heading", "<section><h2>Title</h2>loose text</section>", "<h2>Title</h2><p>loose text</p>"},
        {"div inside cell unwrapped", "<table><tr><td><div>x</div></td><td>y</td></tr></table>",
         "<table><tr><td>x</td><td>y</td></tr></table>"},
        {"divs inside item unwrapped, their lines kept apart", "<ul><li><div>a</div><div>b</div></li></ul>",
         "<ul><li>a<br/>b</li></ul>"},
        {"spans", "<p><span class=\"x\">a</span><span id=\"k\">b</span></p>", "<p>a<span id=\"k\">b</span></p>"},
        {"javascript link unwrapped", "<p><a href=\"javascript:void(0)\">x</a></p>", "<p>x</p>"},
        {"blank link unwrapped", "<p><a href=\"  \">x</a></p>", "<p>x</p>"},
        {"anchor kept when links dropped", "<p><a id=\"note1\" href=\"http://a.example/\">text</a></p>",
         "<p><span id=\"note1\"></span>text</p>", without(false, true, true)},
        {"img gets alt", "<p><img src=\"http://a.example/photo.jpg\"></p>",
         "<p><img src=\"http://a.example/photo.jpg\" alt=\"\"/></p>"},
        {"data image kept", "<p><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB\" alt=\"d\"></p>",
         "<p><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB\" alt=\"d\"/></p>"},
        {"data html image removed", "<p>a<img src=\"data:text/html,hi\" alt=\"x\"></p>", "<p>a</p>"},
        {"images dropped", "<p>a<img src=\"http://a.example/photo.jpg\"></p>", "<p>a</p>", without(true, false, true)},
        {"empty blocks", "<p></p><ul><li> </li><li></li></ul><p>x</p>", "<p>x</p>"},
        // An inline element of white space alone leaves one space; an empty one leaves none.
        {"space written as elements", "<p>a<i> </i>b<b><em>&nbsp;</em></b>c<a href=\"http://a.example/\">\n</a>d</p>",
         "<p>a b c d</p>"},
        {"empty inline elements", "<p>a<i></i>b<sup><b></b></sup>c</p>", "<p>abc</p>"},
        {"space element inside pre keeps its white space", "<pre>a<b>\n\n</b>b</pre>", "<pre>a\n\nb</pre>"},
        // One that holds a line break leaves the break.
        {"line break written in an element", "<p>a<b><br></b>b<strong><em><br>\n</em></strong>c</p>", "<p>a<br/>b<br/>\nc</p>"},
        {"content keeps blocks", "<p><img src=\"http://a.example/photo.jpg\" alt=\"\"></p><table><tr><td>1</td><td>2</td></tr></table>",
         "<p><img src=\"http://a.example/photo.jpg\" alt=\"\"/></p><table><tr><td>1</td><td>2</td></tr></table>"},
        {"anchor link without text", "<a href=\"http://a.example/\" id=\"top\"></a>",
         "<a href=\"http://a.example/\" id=\"top\"></a>"},
        {"figcaption with list", "<figure><img src=\"http://a.example/photo.jpg\"><figcaption><ul><li>x</li></ul></figcaption></figure>",
         "<figure><img src=\"http://a.example/photo.jpg\" alt=\"\"/><div class=\"caption\"><ul><li>x</li></ul></div></figure>"},
        {"figcaption alone", "<figcaption>Loose caption</figcaption>", "<p>Loose caption</p>"},
        {"break between inline", "<p>a<br>b</p>", "<p>a<br/>b</p>"},
        {"two breaks", "<p>a<br><br>b</p>", "<p>a<br/><br/>b</p>"},
        {"breaks at the ends", "<p><br>a<br></p>", "<p>a</p>"},
        {"breaks next to blocks", "<div><h2>T</h2><br>x<br><blockquote>q</blockquote></div>",
         "<h2>T</h2><p>x</p><blockquote>q</blockquote>"},
        {"math keeps its text", "<p>x<math><mi>y</mi></math></p>", "<p>x<code>y</code></p>"},
        {"font unwrapped", "<p><font color=\"red\">x</font></p>", "<p>x</p>"},
        {"attributes dropped", "<p style=\"a\" class=\"b\" onclick=\"c\">x</p>", "<p>x</p>"},
        {"cell spans kept", "<table><tr><td colspan=\"2\" width=\"9\">a</td></tr><tr><td>b</td><td>c</td></tr></table>",
         "<table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>"},
        // XHTML nesting: no block inside a paragraph, heading or inline element, only items in lists.
        {"containers nested in inline", "<div><font><div>x</div></font></div>", "<p>x</p>"},
        {"heading inside paragraph", "<figcaption>a<span><h3>t</h3></span>b</figcaption>", "<p>a</p><h3>t</h3><p>b</p>"},
        {"blocks inside link", "<a href=\"http://a.example/\"><section><h3>Card</h3>text</section></a>",
         "<h3>Card</h3><p>text</p>"},
        {"paragraph inside heading", "<h2><figcaption>Title</figcaption></h2>", "<h2>Title</h2>"},
        {"loose list content", "<ul><h2>More</h2><li>x</li> <b>y</b> </ul>",
         "<ul><li><h2>More</h2></li><li>x</li><li> <b>y</b> </li></ul>"},
        {"loose terms gathered into one list", "<div><dt>a</dt> <dd>b</dd></div><p>c</p><dd>d</dd>",
         "<dl><dt>a</dt><dd>b</dd></dl><p>c</p><dl><dd>d</dd></dl>"},
        {"loose item joins the list before it", "<ul><li>a</li></ul><li>b</li>", "<ul><li>a</li><li>b</li></ul>"},
        // Table parts where the parser left them: moved out, or giving way to their content.
        {"row cut out of its table", "<div><tr><td>a</td><td><b>b</b></td></tr></div>", "<p>a</p><p><b>b</b></p>"},
        {"cells and sections alone", "<p>x</p><td>a</td><tbody><tr><th>b</th></tr></tbody><caption>c</caption>",
         "<p>x</p><p>a</p><p>b</p><p>c</p>"},
        {"cell inside a paragraph", "<p>x<td>y</td>z</p>", "<p>x</p><p>y</p><p>z</p>"},
        {"loose content before the table",
         "<table>loose<p>para</p><tr>t<td>a</td><td>b</td><span>s</span></tr><caption>late</caption></table>",
         "<p>loose</p><p>para</p><p>late</p><p>ts</p><table><tr><td>a</td><td>b</td></tr></table>"},
        {"caption first stays", "<table><caption>c</caption><tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
         "<table><caption>c</caption><tbody><tr><td>a</td><td>b</td></tr></tbody></table>"},
        {"break runs at the ends", "<p>x<br><br></p><div><br><br>y<br><br><h2>T</h2></div>",
         "<p>x</p><p>y</p><h2>T</h2>"},
        {"text escaped", "<p>a &lt; b &amp; &quot;c&quot;</p>", "<p>a &lt; b &amp; \"c\"</p>"},
        // A direction stays on its element, as rtl or ltr; a container leaves its own on its blocks.
        {"direction kept", "<p dir=\" RTL \">a</p><blockquote dir=\"ltr\">b</blockquote><p dir=\"auto\">c</p>",
         "<p dir=\"rtl\">a</p><blockquote dir=\"ltr\">b</blockquote><p>c</p>"},
        {"div's direction on its p", "<div dir=\"rtl\" class=\"q\">Text</div>", "<p dir=\"rtl\">Text</p>"},
        {"container's direction on its blocks", "<section dir=\"rtl\"><p>a</p>b<p dir=\"ltr\">c</p><p dir=\"x\">d</p></section>",
         "<p dir=\"rtl\">a</p><p dir=\"rtl\">b</p><p dir=\"ltr\">c</p><p dir=\"rtl\">d</p>"},
    };
    for (const auto& c : cases) {
        // The base address is empty, so it plays no part in these results. Whole strings are
        // compared: the order of attributes, the slash that closes img and br, and each blank
        // count. A failing row does not stop the ones after it.
        EXPECT_EQ(sanitizeBody(c.input, c.options, ""), c.expected) << c.name;
    }
}

// A container that gives way inside a cell, an item or an inline element leaves a line break
// where its content meets content beside it, passing inline elements at whose edge it sits; an
// empty one leaves one between the content on its two sides. Beside a block, a line break or
// nothing, for a container laid out inline, and outside a cell where no words meet (white space
// or an image stands between), nothing is added.
TEST(SanitizeBody, ContainersThatGoKeepTheirLinesApart) {
    // The image as the output writes it, with an empty alt and a closing slash. It serves the
    // expected strings only; the inputs write the same image without either.
    const std::string img = "<img src=\"http://a.example/i.jpg\" alt=\"\"/>";
    // Two rows give the same content to a list item and to a cell to show the difference. In the
    // item, the blank after Due, the line feed before noon and the i element of one blank already
    // part the words, so the single added break stands between noon and a. In the cell each of the
    // four boundaries gets its break, next to the white space that is there.
    const std::vector<Case> cases = {
        {"in a cell", "<table><tr><td>a<div>b</div>c</td><td><div>y</div></td></tr></table>",
         "<table><tr><td>a<br/>b<br/>c</td><td>y</td></tr></table>"},
        {"beside an image in a cell", "<table><tr><td><img src=\"http://a.example/i.jpg\"><div>b</div></td><td>y</td></tr></table>",
         "<table><tr><td>" + img + "<br/>b</td><td>y</td></tr></table>"},
        {"beside an image elsewhere", "<ul><li><img src=\"http://a.example/i.jpg\"><div>b</div></li></ul>",
         "<ul><li>" + img + "b</li></ul>"},
        {"at the edges of inline elements", "<ul><li>Due<b><i><div>Mon</div></i></b>noon</li></ul>",
         "<ul><li>Due<br/><b><i>Mon</i></b><br/>noon</li></ul>"},
        {"in a link", "<dl><dd><a href=\"http://a.example/\"><div>Title</div><div>Date</div></a></dd></dl>",
         "<dl><dd><a href=\"http://a.example/\">Title<br/>Date</a></dd></dl>"},
        {"empty, between words", "<ul><li>a<div class=\"gap\"></div>b</li></ul>", "<ul><li>a<br/>b</li></ul>"},
        {"empty, at the start of an inline element", "<ul><li>a<b><div></div>b</b></li></ul>",
         "<ul><li>a<br/><b>b</b></li></ul>"},
        {"empty, at the end of an inline element", "<ul><li><b>a<div></div></b>b</li></ul>",
         "<ul><li><b>a</b><br/>b</li></ul>"},
        {"past empty inline elements", "<ul><li>a<span></span><b></b><div>b</div></li></ul>", "<ul><li>a<br/>b</li></ul>"},
        // Outside a cell, white space already parts the words (a style may set such blocks side by side).
        {"beside white space outside a cell", "<ul><li>Due <div>Mon</div>\n<div>noon</div>a<i> </i><div></div>b</li></ul>",
         "<ul><li>Due Mon\nnoon<br/>a b</li></ul>"},
        {"beside white space in a cell",
         "<table><tr><td>Due <div>Mon</div>\n<div>noon</div>a<i> </i><div></div>b</td><td>y</td></tr></table>",
         "<table><tr><td>Due <br/>Mon<br/>\nnoon<br/>a <br/>b</td><td>y</td></tr></table>"},
        {"empty, with content on one side only", "<ul><li>a<div></div></li><li><div></div>b</li></ul>",
         "<ul><li>a</li><li>b</li></ul>"},
        {"beside a line break", "<ul><li>a<br><div>b</div><br>c</li></ul>", "<ul><li>a<br/>b<br/>c</li></ul>"},
        {"beside a block", "<ul><li><p>a</p><div>b</div></li></ul>", "<ul><li><p>a</p>b</li></ul>"},
        {"beside an empty anchor", "<ul><li><a id=\"x\"></a><div>b</div></li></ul>", "<ul><li><span id=\"x\"></span>b</li></ul>"},
        {"laid out inline", "<ul><li>a<div style=\"DISPLAY : Inline-Block\">b</div>c<div style=\"color:red;display:inline\"></div>d</li></ul>",
         "<ul><li>abcd</li></ul>"},
        {"laid out as a block", "<ul><li>a<div style=\"display: block\">b</div></li></ul>", "<ul><li>a<br/>b</li></ul>"},
        {"a word of a style value is no display", "<ul><li>a<div style=\"content: 'display:inline'\">b</div></li></ul>",
         "<ul><li>a<br/>b</li></ul>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeBody(c.input, c.options, ""), c.expected) << c.name;
    }
}

// A formula becomes a code element with its TeX source, its alt text or its tokens' texts, so the
// sentence around it still reads; only a formula without any text goes.
TEST(SanitizeBody, FormulasKeepAReadableForm) {
    // The first row proves which source wins, because its three texts differ: the annotation says
    // "a \ne 0", the alttext "a\neq 0" and the tokens would give "a ≠ 0". The annotation is taken
    // and trimmed. An annotation of one blank counts as none, so the row with z falls through to
    // its token.
    const std::vector<Case> cases = {
        {"tex annotation first",
         "<p>When <math alttext=\"a\\neq 0\"><semantics><mrow><mi>a</mi><mo>\u2260</mo><mn>0</mn></mrow>"
         "<annotation encoding=\"application/x-tex\"> a \\ne 0 </annotation></semantics></math>, two roots.</p>",
         "<p>When <code>a \\ne 0</code>, two roots.</p>"},
        {"alt text without tex", "<p><math alttext=\"x^2\"><msup><mi>x</mi><mn>2</mn></msup></math></p>",
         "<p><code>x^2</code></p>"},
        {"tokens joined by blanks", "<p>so <math><mi>a</mi><mo>\u2260</mo><mn>0</mn></math> holds</p>",
         "<p>so <code>a \u2260 0</code> holds</p>"},
        {"other annotations left out",
         "<p><math><semantics><mi>y</mi><annotation encoding=\"StarMath 5.0\">y</annotation>"
         "<annotation-xml encoding=\"MathML-Content\"><ci>y</ci></annotation-xml></semantics></math></p>",
         "<p><code>y</code></p>"},
        {"white space of the source collapsed",
         "<div><math display=\"block\">\n  <mi>\n x \n</mi>\n  <mo> = </mo>\n <mn>1</mn></math></div>",
         "<p><code>x = 1</code></p>"},
        {"blank tex gives way to the tokens",
         "<p><math><semantics><mi>z</mi><annotation encoding=\"application/x-tex\"> </annotation></semantics></math></p>",
         "<p><code>z</code></p>"},
        {"formula without text goes", "<p>a<math><mspace width=\"1em\"/></math>b</p>", "<p>ab</p>"},
        {"hidden formula goes with its holder", "<p>a<span style=\"display:none\"><math><mi>q</mi></math></span></p>",
         "<p>a</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeBody(c.input, c.options, ""), c.expected) << c.name;
    }
}

// The blocks of one format of a book as a reader sees them: the text of each paragraph of an
// HTML form, white space collapsed as a browser shows it; the blocks of the plain text as written;
// the blocks of the Markdown as md4c reads them.
std::vector<std::string> readerBlocks(qb::OutputFormat format, const std::string& book) {
    // Stays empty when the HTML cannot be read, and also for a format without a case in the switch
    // below. The caller looks for an expected block in the result, so either one shows up as a
    // failed search and not as a silent pass.
    std::vector<std::string> blocks;
    const auto paragraphs = [&blocks](const std::string& html) {
        // The document owns its nodes, so it has to stay alive in this scope until the loop has
        // copied the text of the last paragraph into blocks.
        const qb::test::HtmlDocPtr doc = qb::test::readHtml(html);
        if (!doc) return;
        for (xmlNode* p : qb::output::detail::findAll(xmlDocGetRootElement(doc.get()),
                                                       [](xmlNode* n) { return qb::output::detail::tagName(n) == "p"; }))
            blocks.push_back(qb::test::squeezeSpace(qb::output::detail::textContent(p)));
    };
    // Cuts at each pair of line feeds. The last part has no pair after it: find gives npos, min
    // brings that down to the size, and the next start lies past the end, which ends the loop. So
    // "a\n\nb" gives a and b, "a\n\n" gives a and an empty part, and an empty text gives one empty
    // part. Nothing is trimmed, so a blank at the end of a block stays visible to the comparison.
    const auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find("\n\n", at), text.size());
            parts.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return parts;
    };
    // The EPUB is read from its first chapter file alone, so the article has to be short enough to
    // have its paragraph there. For the ZIP the body is taken out of article.json; a missing
    // bodyHtml makes at() throw, which fails the test.
    switch (format) {
        case qb::OutputFormat::epub: paragraphs(qbtest::zipMember(book, "OEBPS/chapter-001.xhtml")); break;
        case qb::OutputFormat::html: paragraphs(book); break;
        case qb::OutputFormat::zip:
            paragraphs(nlohmann::json::parse(qbtest::zipMember(book, "article.json")).at("bodyHtml").get<std::string>());
            break;
        case qb::OutputFormat::txt: blocks = split(book); break;
        case qb::OutputFormat::md:
            // Each part is rendered by itself, so emphasis and links turn into the text a reader
            // sees. A Markdown construct that ran across an empty line would be cut in two here,
            // which the single paragraphs of this test avoid.
            for (const std::string& part : split(book)) blocks.push_back(qb::test::markdownAsText(part));
            break;
    }
    return blocks;
}

// Where a reader of the page sees a space between two words, every format of the book has one
// space; where the page has none, no format has one, and no block starts or ends with one.
TEST(SanitizeBody, SpacesBetweenWordsInEveryFormat) {
    // An empty txt or md means "the same as seen". That is why the emphasis row passes an empty
    // string for txt just to reach md, and why no row can ask for an empty result.
    struct Row {
        const char* name;
        std::string paragraph;  // the content of a p of the page
        std::string seen;       // what a reader sees of it
        std::string txt = {};   // the plain text, when it differs (a link's address follows its text)
        std::string md = {};    // the Markdown written, when it holds markup
    };
    // The emphasis row shows blanks moving out of the markup: the b element holds "bold " with its
    // blank, yet the Markdown must read "**bold** next". With the blank left inside, the closing
    // asterisks would follow white space, and CommonMark does not let such a run close emphasis.
    // The link rows ask the same of the square brackets.
    const std::vector<Row> rows = {
        {"spaces as elements between spans", "<span>Rowling\u2019s</span><i> </i><span>universe</span><i> </i><span>will</span> last",
         "Rowling\u2019s universe will last"},
        {"a space as an element of each inline kind",
         "Atmospheric<b> </b>Administration<em> </em>and<strong> </strong>the<u> </u>Lifetime<s> </s>movie<sup> </sup>of"
         "<sub> </sub>the<code> </code>year",
         "Atmospheric Administration and the Lifetime movie of the year"},
        {"no-break space, a line feed, nested elements", "Kommunalwahlen<b>&nbsp;</b>kann<i>\n\t</i>man<b><i> </i></b>nicht",
         "Kommunalwahlen kann man nicht"},
        {"a link of white space alone", "des connaissances<a href=\"https://example.org/savoir\"> </a>ou non",
         "des connaissances ou non"},
        {"a link whose text ends with a space",
         "die am <a href=\"https://example.org/termine\">1. und 2. Februar 2022 </a>stattfindet",
         "die am 1. und 2. Februar 2022 stattfindet", "die am 1. und 2. Februar 2022 (https://example.org/termine) stattfindet",
         "die am [1. und 2. Februar 2022](https://example.org/termine) stattfindet"},
        {"a link whose text starts with a space", "read<a href=\"https://example.org/plan\"> the plan</a> today",
         "read the plan today", "read the plan (https://example.org/plan) today",
         "read [the plan](https://example.org/plan) today"},
        {"emphasis with a space at its ends", "<b>bold </b>next and<i> quiet</i> words", "bold next and quiet words",
         "", "**bold** next and *quiet* words"},
        {"no space inside a word", "<b>H</b>ello x<sup>2</sup> in<a href=\"https://example.org/s\">side</a>word Hello<i></i>World",
         "Hello x2 insideword HelloWorld", "Hello x2 inside (https://example.org/s)word HelloWorld",
         "**H**ello x2 in[side](https://example.org/s)word HelloWorld"},
        {"space elements at the ends of a block", "<b> </b><i>&nbsp;</i>Starts and ends<em> </em>", "Starts and ends"},
    };
    const qb::Settings settings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qb::Article article;
        article.title = "Spaces";
        article.sourceUrl = "https://example.org/page";
        article.capturedAt = "2024-05-06T07:08:09Z";
        article.bodyHtml = sanitizeBody("<p>" + row.paragraph + "</p>", keepAll(), article.sourceUrl);
        for (const qb::OutputFormat format : {qb::OutputFormat::epub, qb::OutputFormat::html, qb::OutputFormat::txt,
                                              qb::OutputFormat::md, qb::OutputFormat::zip}) {
            // The format goes into the trace as its enum number, next to the row's name, so a
            // failure tells which of the five books of a row went wrong.
            SCOPED_TRACE(static_cast<int>(format));
            const qb::OutputFile book = qb::app::renderOutput(article, format, qb::app::buildOptionsFor(settings), {});
            // Markdown is compared with seen here as well, not with md, because readerBlocks has
            // already rendered its markup away. The Markdown source gets its own check further
            // down.
            const std::string& expected = format == qb::OutputFormat::txt && !row.txt.empty() ? row.txt : row.seen;
            const std::vector<std::string> blocks = readerBlocks(format, book.data);
            // The text has to equal one whole block, wherever it stands among the other blocks of
            // the book. A search for a part of a block would let a stray blank at either end of
            // the plain text go unnoticed.
            EXPECT_NE(std::find(blocks.begin(), blocks.end(), expected), blocks.end())
                << "not a block: \"" << expected << "\" in\n" << book.data;
            if (format == qb::OutputFormat::md) {
                // The empty lines on both sides are part of the search, so the paragraph must
                // stand alone and be written exactly so. Without them "read the plan today" would
                // also be found inside a longer line.
                const std::string markdown = "\n\n" + (row.md.empty() ? row.seen : row.md) + "\n\n";
                EXPECT_NE(book.data.find(markdown), std::string::npos) << book.data;
            }
        }
    }
}

// The lines a reader sees in the cell beside the one that reads rowName, in a page read as a
// browser reads it: every block, cell and line break ends a line. Empty without such a row.
std::vector<std::string> seenCellLines(const std::string& page, const std::string& rowName) {
    using qb::output::detail::childElements;
    using qb::output::detail::tagName;
    // Elements whose start and end both end a line. A tag that is not listed, such as span, b or
    // sup, lets its text run on in the current line, so "x<sup>2</sup>" reads as x2. A br has no
    // content, and its second line end finds nothing to add.
    static const std::set<std::string> lineEnds = {"p",  "div", "section", "ul", "ol", "li", "dl", "dt", "dd",
                                                   "h1", "h2",  "h3",      "h4", "h5", "h6", "blockquote", "pre",
                                                   "table", "caption", "tr", "td", "th", "figure", "hr", "br"};
    std::vector<std::string> lines;
    std::string line;
    // Stores the collected text unless it is blank, so two br in a row or a div directly inside a
    // li leave no empty entry. The buffer is emptied in either case; otherwise white space between
    // blocks would run into the next line.
    const auto endLine = [&] {
        std::string text = qb::test::squeezeSpace(line);
        if (!text.empty()) lines.push_back(std::move(text));
        line.clear();
    };
    // A std::function and not a plain auto lambda, because the body calls itself by name. It
    // visits the children of the node and not the node itself, so text after the last block stays
    // in the buffer until the caller ends the line. For "a<div>b</div>c" it stores a before the
    // div and b after it, and leaves c waiting.
    const std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
        for (xmlNode* n = node->children; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE) line += qb::output::detail::textContent(n);
            if (n->type != XML_ELEMENT_NODE) continue;
            const bool ends = lineEnds.count(tagName(n)) != 0;
            if (ends) endLine();
            walk(n);
            if (ends) endLine();
        }
    };
    const qb::test::HtmlDocPtr doc = qb::test::readHtml(page);
    if (!doc) return lines;
    for (xmlNode* row : qb::output::detail::findAll(xmlDocGetRootElement(doc.get()),
                                                    [](xmlNode* n) { return tagName(n) == "tr"; })) {
        const auto cells = childElements(row);
        // The size is tested first, since cells[1] is read below and a row of one cell has no
        // neighbour. Rows come from the whole page, and the first match ends the search, so
        // rowName should not also open an earlier row.
        if (cells.size() < 2 || qb::test::squeezeSpace(qb::output::detail::textContent(cells[0])) != rowName) continue;
        walk(cells[1]);
        // Flushes the text that follows the last block of the cell. A cell with inline content
        // only, such as "Hi x2 quietly Span", would give no line at all without this.
        endLine();
        break;
    }
    return lines;
}

// Every block boundary inside a table cell parts the words on either side, in every format: the
// cell's lines stay lines in the EPUB, the HTML and the ZIP's body, and the row's one line parts
// them with "; " in the text and with <br> in the Markdown cell. Inline markup parts nothing.
TEST(SanitizeBody, LinesOfATableCellInEveryFormat) {
    // The lines serve the plain text and the Markdown, and the HTML forms too unless pageLines is
    // filled. With fromPage false the table goes into the article as it stands and sanitizeBody is
    // not called, so the row tests the writers of the formats alone.
    struct Row {
        const char* name;
        std::string cell;                         // the content of the cell beside "Gauge"
        std::vector<std::string> lines;           // what a reader of the page sees in it
        bool fromPage = true;                     // false: a stored body, not a page sanitised
        std::vector<std::string> pageLines = {};  // what the HTML forms show, when not the lines
    };
    const std::string readings = "Readings: none since 23:40", forecasts = "Forecasts: from the south gauge only";
    // The nested table is the row where the forms part. Text and Markdown flatten each inner row
    // to one line and join its pieces with commas, so "Weight", "4 kg" and "net" become "Weight, 4
    // kg, net" and three lines are left. The HTML forms keep the inner table, where a reader sees
    // six lines, one for the caption and one for each cell or paragraph.
    const std::vector<Row> rows = {
        {"paragraphs", "<p>" + readings + "</p><p>" + forecasts + "</p>", {readings, forecasts}},
        {"list items", "<ul><li>" + readings + "</li><li>" + forecasts + "</li></ul>", {readings, forecasts}},
        {"list items of an unspaced script", "<ol><li>攻撃元区分: ネットワーク</li><li>攻撃条件の複雑さ: 低</li></ol>",
         {"攻撃元区分: ネットワーク", "攻撃条件の複雑さ: 低"}},
        {"a division between loose text", readings + "<div>Alarms: off until repaired</div>Calls: the office",
         {readings, "Alarms: off until repaired", "Calls: the office"}},
        {"line breaks", "Calls: the office<br>Mail: the board<br><br>Fax: none",
         {"Calls: the office", "Mail: the board", "Fax: none"}},
        {"paragraphs, a division and line breaks",
         "<p>" + readings + "</p><p>" + forecasts + "</p><div>Alarms: off until repaired</div>Calls: the office<br>Mail: the board",
         {readings, forecasts, "Alarms: off until repaired", "Calls: the office", "Mail: the board"}},
        {"divisions in a list item", "<ul><li><div>Size</div><div>3 m</div></li><li>Weight</li></ul>", {"Size", "3 m", "Weight"}},
        {"a division at the edge of inline elements", "Due<b><i><div>Monday</div></i></b>at noon", {"Due", "Monday", "at noon"}},
        {"an empty division between words", "Readings<div class=\"gap\"></div>Forecasts", {"Readings", "Forecasts"}},
        {"a heading and a quotation", "<h3>Note</h3><blockquote>Closed</blockquote>Open", {"Note", "Closed", "Open"}},
        {"a line break inside emphasis", "<b>Bold<br>line</b> end", {"Bold", "line end"}},
        {"a nested table",
         "<table><caption>Sizes</caption><tr><td>Size</td><td>3 m</td></tr><tr><td>Weight</td><td><p>4 kg</p><p>net</p></td></tr></table>",
         {"Sizes", "Size, 3 m", "Weight, 4 kg, net"}, false, {"Sizes", "Size", "3 m", "Weight", "4 kg", "net"}},
        {"inline markup parts nothing", "H<b>i</b> x<sup>2</sup> <i>quiet</i>ly S<span>pan</span>", {"Hi x2 quietly Span"}},
        {"a division laid out inline", "<div style=\"display: inline-block\">Hello</div> world<div style=\"display:inline\">s</div>",
         {"Hello worlds"}},
    };
    const qb::Settings settings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The header row gives the Markdown table the head its syntax requires. "Gauge" in the
        // first cell is the key by which seenCellLines finds the row, and by which the text and
        // Markdown checks find their line.
        const std::string table = "<table><tr><th>Name</th><th>Value</th></tr><tr><td>Gauge</td><td>" + row.cell +
                                  "</td></tr></table>";
        qb::Article article;
        article.title = "Cells";
        article.sourceUrl = "https://example.org/page";
        article.capturedAt = "2024-05-06T07:08:09Z";
        article.bodyHtml = row.fromPage ? sanitizeBody(table, keepAll(), article.sourceUrl) : table;
        // Both sides of the choice are members of the row, so this reference copies nothing and
        // stays valid for the whole loop over the formats.
        const std::vector<std::string>& pageLines = row.pageLines.empty() ? row.lines : row.pageLines;
        for (const qb::OutputFormat format : {qb::OutputFormat::epub, qb::OutputFormat::html, qb::OutputFormat::txt,
                                              qb::OutputFormat::md, qb::OutputFormat::zip}) {
            SCOPED_TRACE(static_cast<int>(format));
            const std::string book =
                qb::app::renderOutput(article, format, qb::app::buildOptionsFor(settings), {}).data;
            switch (format) {
                case qb::OutputFormat::epub:
                    EXPECT_EQ(seenCellLines(qbtest::zipMember(book, "OEBPS/chapter-001.xhtml"), "Gauge"), pageLines);
                    break;
                case qb::OutputFormat::html: EXPECT_EQ(seenCellLines(book, "Gauge"), pageLines); break;
                case qb::OutputFormat::zip:
                    EXPECT_EQ(seenCellLines(nlohmann::json::parse(qbtest::zipMember(book, "article.json"))
                                                .at("bodyHtml").get<std::string>(), "Gauge"),
                              pageLines);
                    break;
                case qb::OutputFormat::txt: {
                    // The line feeds at both ends make this the entire line of the row. For the
                    // paragraphs row it is "Gauge | Readings: none since 23:40; Forecasts: from
                    // the south gauge only", so a cell split over two lines or an extra separator
                    // fails.
                    const std::string line = "\nGauge | " + qb::output::detail::joinStrings(row.lines, "; ") + "\n";
                    EXPECT_NE(book.find(line), std::string::npos) << line << "in\n" << book;
                    break;
                }
                case qb::OutputFormat::md: {
                    const std::string line = "\n| Gauge | " + qb::output::detail::joinStrings(row.lines, "<br>") + " |\n";
                    EXPECT_NE(book.find(line), std::string::npos) << line << "in\n" << book;
                    // Reads the Markdown back as HTML, to see that the br tags in the cell work as
                    // line breaks and do not show as text. The comparison is with lines and not
                    // pageLines, because a nested table was already flattened when the Markdown
                    // was written.
                    EXPECT_EQ(seenCellLines(qb::test::markdownAsHtml(book), "Gauge"), row.lines);
                    break;
                }
            }
        }
    }
}

TEST(SanitizeBody, LinksResolveAgainstWebBaseOnly) {
    const std::string html = "<p><a href=\"next.html\">n</a> <img src=\"/img/a.jpg\" alt=\"\"></p>";
    // Shows both kinds of relative address: next.html is resolved against the directory /dir/,
    // while /img/a.jpg starts from the root of the host. The host comes out in lower case,
    // Example.org as example.org.
    EXPECT_EQ(sanitizeBody(html, keepAll(), "https://Example.org/dir/page.html"),
              "<p><a href=\"https://example.org/dir/next.html\">n</a> <img src=\"https://example.org/img/a.jpg\" "
              "alt=\"\"/></p>");
    // A base of any other scheme is not used: relative references stay relative and harmless.
    for (const std::string base : {"javascript:alert(1)//", "data:text/html,x", "file:///home/u/page.html",
                                   "vbscript:x", " javascript://example.org/", "blob:https://example.org/x"}) {
        // Some of these bases look like web addresses at a glance: one has a leading blank and two
        // slashes after its scheme, and another carries an https address inside a blob one. All
        // have to be judged by their own scheme, and the output must be the same for each.
        const std::string out = sanitizeBody(html, keepAll(), base);
        EXPECT_EQ(out, "<p><a href=\"next.html\">n</a> <img src=\"/img/a.jpg\" alt=\"\"/></p>") << base;
        EXPECT_EQ(qbtest::bodyFormFault(out), "") << base;
    }
}

TEST(SanitizeBody, UnsafeUrlTest) {
    struct UrlCase {
        std::string url;
        bool allowData;
        bool unsafe;
    };
    // The flag allowData changes the answer for data addresses only: the first two rows differ in
    // nothing else, while script, file and blob schemes stay unsafe with it on. Case, a tab inside
    // the scheme and a control character before it must not hide a scheme. The word javascript in
    // the path of an https address is no scheme and does not count.
    const std::vector<UrlCase> cases = {
        {"data:text/plain,x", false, true},
        {"data:text/plain,x", true, false},
        {" javascript:alert(1)", false, true},
        {"java\tscript:alert(1)", false, true},
        {"JaVaScRiPt:alert(1)", true, true},
        {"\x01vbscript:x", true, true},
        {"FILE:///etc/passwd", true, true},
        {"blob:https://a.example/1", true, true},
        {"page.html", false, false},
        {"https://a.example/javascript:x", false, false},
        {"mailto:a@b.example", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUnsafeUrl(c.url, c.allowData), c.unsafe) << c.url;
}

TEST(SanitizeBody, BlockElementSet) {
    // The fragment has to end in bare text, because the check of a node that is not an element
    // takes the last child of the body.
    auto dom = parseHtmlFragment("<div></div><li></li><table><caption></caption><tr><td></td></tr></table>"
                                 "<form></form><span></span><a></a><img><br>text");
    std::vector<std::string> blocks;
    std::vector<std::string> others;
    // Both vectors have the same type, so the conditional yields the chosen vector itself and
    // push_back changes that one, not a copy.
    for (xmlNode* el : descendantElements(dom->body())) (isBlockElement(el) ? blocks : others).push_back(tagName(el));
    for (const char* tag : {"div", "li", "td", "caption", "form"}) {
        EXPECT_NE(std::find(blocks.begin(), blocks.end(), tag), blocks.end()) << tag;
    }
    for (const char* tag : {"span", "a", "img", "br"}) {
        EXPECT_NE(std::find(others.begin(), others.end(), tag), others.end()) << tag;
    }
    EXPECT_FALSE(isBlockElement(dom->body()->last));  // the text node
    // A null node must answer false and not be read, so a missing neighbour can be asked about
    // like a present one.
    EXPECT_FALSE(isBlockElement(nullptr));
}

// Hostile fragments: script, event handlers, every way of writing a script URL, parser confusion.
const std::vector<std::string>& hostileInputs() {
    // The word alert stands only in scripts, styles, attributes and the like, never in text a
    // reader would see, because the test below takes it in the output as a failure. A new row has
    // to keep to that. The row with a NUL byte gives its length, 6 + 1 + 4 + 4 = 15, since a plain
    // literal would end at the NUL.
    static const std::vector<std::string> inputs = {
        "<a href=\"java&#x09;script:alert(1)\">a</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">a</a>",
        "<a href=\" &#14; javascript:alert(1)\">a</a>",
        "<a href=\"&#106;avascript:alert(1)\">a</a>",
        "<a href=\"javascript&colon;x(1)\">a</a>",
        "<a href=\"\x01javascript:alert(1)\">a</a>",
        "<a href=\"vbscript:msgbox(1)\">a</a><a href=\"file:///etc/passwd\">b</a><a href=\"blob:https://x.example/1\">c</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">a</a>",
        "<a href=\"data:image/png;base64,AAAA\">link to data image</a>",
        "<img src=\"data:text/html,<script>alert(1)</script>\"><img src=\"javascript:alert(1)\" alt=\"j\">",
        "<img src=\"d&#x09;ata:text/html,x\" alt=\"t\"><img src=\" DATA:text/html,x\" alt=\"u\">",
        "<img src=\"x.jpg\" onerror=\"alert(1)\" srcset=\"javascript:alert(1) 2x\">",
        "<iframe src=\"javascript:alert(1)\"></iframe><object data=\"x.swf\"></object><embed src=\"x\">",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a><script>alert(1)</script></svg>",
        "<math><maction actiontype=\"statusline\" xlink:href=\"javascript:alert(1)\">CLICK</maction></math>",
        "<form action=\"javascript:alert(1)\"><button formaction=\"javascript:alert(1)\">b</button><input value=x></form>",
        "<p onmouseover=\"alert(1)\" style=\"background:url(javascript:alert(1))\">hover</p>",
        "<![CDATA[<script>alert(1)</script>]]><p>after</p>",
        "<style>@import 'javascript:alert(1)';</style><link rel=\"stylesheet\" href=\"javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\"><a href=\"x\">relative</a>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<table><tr><td background=\"javascript:alert(1)\">c</td></tr></table>",
        "<blockquote cite=\"javascript:alert(1)\">q</blockquote><p href=\"javascript:alert(1)\">p</p>",
        "<a href=\"https://a.example/?q=<script>&x=\\\"y\\\"\">escaped</a>",
        "<xss:a href=\"javascript:alert(1)\">ns</xss:a><x:script>alert(1)</x:script>",
        "<svg><style><img src=x onerror=alert(1)></style></svg>",
        "<template><img src=x onerror=alert(1)></template><textarea><img src=x></textarea>",
        "<a href=\"//evil.example/x\">scheme-relative</a><a href=\"mailto:a@b.example\">mail</a>",
        "<p>bad \xff\xfe bytes \xEF\xBF\xBF and \x01 controls</p><a href=\"\xff\">x</a>",
        std::string("<p>nul\0byte</p>", 15),
        "<p id=\"a b\" id2=\"x\" data-x=\"y\" xmlns=\"http://www.w3.org/1999/xhtml\">ids</p>",
        "<div><span data-block=\"1\">block span</span><center>c</center><details><summary>s</summary>d</details></div>",
        "<figure><figcaption><div><p>deep</p></div></figcaption></figure><figure><img src=\"a.jpg\"><figcaption><h2>h</h2></figcaption></figure>",
        "<table><tr><td><table><tr><td>nested</td></tr></table></td></tr></table>",
        "<ul><li><ul><li><br></li></ul></li></ul><dl><dt></dt><dd><br></dd></dl>",
        "<a href=\"http://a.example/\"><div>block in link</div><p>para</p></a>",
        "<h1><a name=\"x\" href=\"javascript:x\">t</a></h1><h2 id=\"\"></h2>",
        "<p>unclosed <b><i>tags <a href=\"x\">here",
        "</p></div></body></html><p>after close</p>",
    };
    return inputs;
}

TEST(SanitizeBody, HostileInputsGiveSafeForm) {
    const std::vector<qb::ExtractOptions> optionSets = {keepAll(), without(false, false, false),
                                                        without(true, true, false)};
    // Each input runs nine times, with three bases and three sets of options. The script base
    // holds the word alert itself, so a base that slipped into a resolved link would be caught by
    // the search for that word.
    for (const std::string& base : {std::string(), std::string("https://example.org/a/b.html"),
                                    std::string("javascript:alert(1)//")}) {
        for (const auto& options : optionSets) {
            for (const auto& input : hostileInputs()) {
                const std::string out = sanitizeBody(input, options, base);
                EXPECT_EQ(qbtest::bodyFormFault(out), "") << input << "\n-> " << out;
                // A second check beside the form: code from a script or an attribute that came out
                // as plain text would be well formed, yet it has no place in the article.
                EXPECT_EQ(out.find("alert"), std::string::npos) << input << "\n-> " << out;
            }
        }
    }
}

TEST(SanitizeBody, DeepNesting) {
    // The parser keeps about 255 levels; deeper content is cut off there, never a crash.
    for (int depth : {80, 3000}) {
        std::string html;
        // Each round opens three elements and closes none. A depth of 80 gives 240 levels, which
        // still fits under the parser's limit, and 3000 gives 9000, far beyond it.
        for (int i = 0; i < depth; ++i) html += "<div><span><font>";
        html += "deep";
        const std::string out = sanitizeBody(html, keepAll(), "");
        EXPECT_EQ(qbtest::bodyFormFault(out), "");
        // Only the shallow input must keep its word, with all 240 wrappers reduced to one
        // paragraph. For the deep one the text may lie below the cut, so just the form is checked.
        if (depth == 80) {
            EXPECT_EQ(out, "<p>deep</p>");
        }
    }
}

// Random tag soup from hostile pieces: the output form must hold whatever the mixture.
TEST(SanitizeBody, RandomTagSoupGivesSafeForm) {
    const std::vector<std::string> pieces = {
        "<div>", "</div>", "<p>", "</p>", "<span id=\"s\">", "</span>", "<a href=\"javascript:alert(1)\">",
        "<a href=\"rel.html\" id=\"r\">", "</a>", "<img src=\"data:image/gif;base64,R0lGOD\">", "<img src=\"vbscript:x\">",
        "<br>", "<table>", "<tr>", "<td colspan=3>", "</table>", "<figure>", "<figcaption>", "</figure>", "<ul>",
        "<li>", "</ul>", "<h2 id=\"h\">", "</h2>", "<svg>", "</svg>", "<math>", "<!--", "-->", "<![CDATA[", "]]>",
        "<script>", "</script>", "<style>", "text ", " ", "&amp;", "&#0;", "\xC3\xA9", "\xff", "<x:y z=1>",
        "<b>", "</b>", "<pre>", "</pre>", "<hr>", "<section>", "</section>", "<form>", "</form>", "<select>",
        "<option>", "<noscript>", "<iframe>", "<a href=\"  jav&#x0A;ascript:x\">", "<img src=\" file:///x\">",
    };
    // The seed is fixed, so a failing round comes back on the next run. The distributions may draw
    // differently with another standard library, so the rounds need not be the same on each
    // platform.
    std::mt19937 random(20240611);
    // Both bounds are included, hence the size less one; with the size itself a draw could index
    // past the last piece.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    for (int round = 0; round < 400; ++round) {
        std::string html;
        // The length is drawn once, when the loop starts, and then one piece for each step, so a
        // round has 1 to 60 pieces. Adding or reordering pieces, or another draw anywhere, changes
        // all the inputs that follow.
        for (int i = length(random); i > 0; --i) html += pieces[pick(random)];
        // The options turn on the round modulo 3 and the base on it modulo 2, so the six
        // combinations repeat every six rounds and each is used at least 66 times in 400. Round 0
        // drops links and tables with a web base, round 1 keeps everything with no base.
        const std::string out = sanitizeBody(html, round % 3 == 0 ? without(false, true, false) : keepAll(),
                                             round % 2 == 0 ? "https://example.org/x/" : "");
        // Ends the test at the first bad round and prints its input and output, which is enough to
        // run that fragment alone.
        ASSERT_EQ(qbtest::bodyFormFault(out), "") << html << "\n-> " << out;
    }
}


// Both roads from a parsed page's body to the assembled article: the body's children written out,
// sanitised as text and parsed again, and the same nodes sanitised in the page's own tree.
struct Road {
    std::string tree;  // the clean body as assembly reads it
    qb::Article article;
    std::string lead;
    std::string heading;
};

// Only bodyHtml is set in the ExtractedPage, and treeRoad passes an empty one, so a difference
// between the two articles can come from the body alone. Lead and heading are read from the HTML
// string here, through the string forms of the functions that treeRoad calls with a node.
Road textRoad(const std::string& page, const qb::ExtractOptions& options, const std::string& base) {
    auto dom = parseHtmlDocument(page);
    Road road;
    ExtractedPage extracted;
    extracted.bodyHtml = sanitizeBody(innerHtml(dom->body()), options, base);
    // The parsed fragment is a temporary that owns the body node. It lives until the end of this
    // statement, so the dump has to be taken within it; a body pointer kept for later would
    // dangle.
    road.tree = qbtest::treeDump(parseHtmlFragment(extracted.bodyHtml)->body());
    road.article = assembleArticle(extracted);
    road.lead = leadParagraph(extracted.bodyHtml);
    road.heading = firstHeadingText(extracted.bodyHtml);
    return road;
}

Road treeRoad(const std::string& page, const qb::ExtractOptions& options, const std::string& base) {
    auto dom = parseHtmlDocument(page);
    // The clean body belongs to the page's tree, so dom has to outlive clean and each use of
    // clean.body below. The tree is changed by this call and cannot serve as the untouched page
    // afterwards.
    const CleanBody clean = sanitizeNodes(*dom, childNodes(dom->body()), options, base);
    Road road;
    road.tree = qbtest::treeDump(clean.body);
    road.lead = leadParagraph(clean.body);
    road.heading = firstHeadingText(clean.body);
    // Assembly comes after the dump, the lead and the heading, so those three describe the body as
    // sanitising left it, whatever assembly does with the node it is given.
    road.article = assembleArticle(ExtractedPage{}, clean.body);
    return road;
}

// Takes the page as text and not as a tree, because treeRoad works in the tree it parses; each
// road therefore needs a parse of its own.
void expectSameRoads(const std::string& page, const qb::ExtractOptions& options) {
    const Road text = textRoad(page, options, kPageUrl);
    const Road tree = treeRoad(page, options, kPageUrl);
    // The dump comes first because it shows where two trees part, while the written bodies below
    // may differ in many places for one cause.
    EXPECT_EQ(tree.tree, text.tree);
    EXPECT_EQ(tree.article.bodyHtml, text.article.bodyHtml);
    EXPECT_EQ(tree.article.wordCount, text.article.wordCount);
    // The sizes must agree before the loop indexes both lists by the same number. When they do
    // not, ASSERT leaves this helper at once, so the images, lead and heading go unchecked for
    // this page, but the calling test carries on with its next one.
    ASSERT_EQ(tree.article.toc.size(), text.article.toc.size());
    for (std::size_t i = 0; i < tree.article.toc.size(); ++i) EXPECT_EQ(tree.article.toc[i].text, text.article.toc[i].text);
    ASSERT_EQ(tree.article.images.size(), text.article.images.size());
    for (std::size_t i = 0; i < tree.article.images.size(); ++i) EXPECT_EQ(tree.article.images[i].src, text.article.images[i].src);
    EXPECT_EQ(tree.lead, text.lead);
    EXPECT_EQ(tree.heading, text.heading);
}

// Pages whose content the parser would shape otherwise when read again, next to ones it reads
// back as they are: sanitising in the page's own tree gives the article the text road gives.
TEST(SanitizeBody, TreeRoadMatchesTextRoad) {
    const std::vector<std::string> pages = {
        "<h1>Title</h1><p>Text with <a href=\" /wiki/M\xC4\x81ori people?a=1&amp;b=\">a link</a> and "
        "<img src=\"pics/a b.png\" alt=\"x &amp; y\">.</p><table><tr><td nowrap>c</td></tr></table>",
        "<div><a href=\"/one\"><div><a href=\"/two\">nested</a></div></a></div><p>after</p>",
        "<ul><li></li>loose<li>item</li></ul><p>x<!-- note -->y</p>",
        "<p>a<form><p>inside</p></form>b</p><h2>Part</h2><pre>\n  code</pre><p>r&#13;s</p>",
        "<section><h2 id=\"a\">A</h2><p>See <a href=\"#a\">above</a>.</p><figure><img src=\"f.jpg\">"
        "<figcaption><p>cap</p></figcaption></figure></section>",
        "<p><i> </i>a<i> </i>b<b>&nbsp;</b><em><i> </i></em>c<i> </i>d<b><br></b>e</p><pre>x<b>\n</b>y</pre>",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        expectSameRoads(page, keepAll());
        // The second run drops links, images and tables, so the removal itself is also compared:
        // what stood inside a dropped link or table must end up in the same place on both roads.
        expectSameRoads(page, without(false, false, false));
    }
}

// The parameter is the name of a saved page's directory. Each TEST_P below runs once for each
// name, so a failure belongs to one page and the other pages still run.
class SanitizeWebPage : public ::testing::TestWithParam<std::string> {};

TEST_P(SanitizeWebPage, BodyComesOutInSafeForm) {
    auto dom = parseHtmlDocument(qbtest::readAll(qbtest::webPagesDir() / GetParam() / "source.html"));
    // The whole body goes in, not the article found in it, so menus, forms and scripts of real
    // pages pass through the sanitiser as well.
    const std::string body = innerHtml(dom->body());
    for (const auto& options : {keepAll(), without(false, false, false)}) {
        const std::string out = sanitizeBody(body, options, kPageUrl);
        EXPECT_EQ(qbtest::bodyFormFault(out), "");
        // An empty result could pass the form check, so a body that lost nearly everything has to
        // fail here.
        EXPECT_GT(out.size(), 100u);
        // Sanitising the clean body again changes nothing.
        const std::string again = sanitizeBody(out, options, kPageUrl);
        std::size_t at = 0;
        while (at < out.size() && at < again.size() && out[at] == again[at]) ++at;
        EXPECT_EQ(again.size(), out.size()) << "first difference at " << at << ":\n"
                                            << out.substr(at > 200 ? at - 200 : 0, 400) << "\n---\n"
                                            << again.substr(at > 200 ? at - 200 : 0, 400);
    }
}

TEST_P(SanitizeWebPage, TreeRoadMatchesTextRoad) {
    const std::string page = qbtest::readAll(qbtest::webPagesDir() / GetParam() / "source.html");
    // Two calls with two roads each parse the page four times, once for each road and set of
    // options, so no run sees nodes that an earlier one has changed.
    expectSameRoads(page, keepAll());
    expectSameRoads(page, without(false, false, false));
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameter, and saved
// pages have names such as la-nacion, so webPageTestName supplies the names. They also have to
// differ from each other within the suite.
INSTANTIATE_TEST_SUITE_P(Fixtures, SanitizeWebPage, ::testing::ValuesIn(qbtest::webPageNames()),
                         qbtest::webPageTestName);


}  // namespace
