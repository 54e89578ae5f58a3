// The in-place stand-ins for the write-and-parse round trips against the real round trips through
// libxml2: whenever a stand-in accepts a tree, the tree must equal, node for node, what writing
// and parsing it gives; whenever it refuses, the text written from the tree must be unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/dom.h"
#include "extract/document/reparse_in_place.h"
#include "support/fuzz_budget.h"
#include "support/temp_dir.h"
#include "support/tree_dump.h"
#include "support/web_pages.h"

using namespace qb::extract::detail;

namespace {

// The page's body children moved into a second body, as the extraction takes a page's content.
xmlNode* takeBody(Dom& dom) {
    // The page's own body is fetched while the new one is still detached, so the lookup cannot
    // return the new one. The old body stays in the tree afterwards, emptied of its children.
    xmlNode* body = dom.createElement("body");
    xmlNode* old = dom.body();
    insertChild(dom.root(), body, nullptr);
    // Each move unlinks the child from the old body, so the loop goes over the list taken by
    // childNodes; following child->next after a move would no longer lead to the old sibling.
    for (xmlNode* child : childNodes(old)) insertChild(body, child, nullptr);
    return body;
}

// Settles the tree and checks it against the real round trip of the text written from it: equal
// when settled, untouched when refused. True when it was settled.
bool checkLeg(Dom& dom, xmlNode* body, const std::string& written, bool (*settle)(Dom&, xmlNode*)) {
    // The caller wrote the text before this call, and both dumps are plain strings, so nothing
    // settle does to the tree can change what it is measured against.
    const std::string expected = qbtest::treeDump(parseHtmlFragment(written)->body());
    const std::string before = qbtest::treeDump(body);
    const bool settled = settle(dom, body);
    EXPECT_EQ(qbtest::treeDump(body), settled ? expected : before) << written;
    return settled;
}

// The text goes to the parser exactly as innerHtml writes it, blanks at the ends included.
bool checkHtmlLeg(Dom& dom, xmlNode* body) { return checkLeg(dom, body, innerHtml(body), settleForHtmlReparse); }

// Here the text is trimmed before the parse, so a settled tree must have lost the same blanks: for
// "\n x <b>y</b> z \n" the text compared starts at x and ends at z.
bool checkXmlLeg(Dom& dom, xmlNode* body) {
    return checkLeg(dom, body, qb::trim(innerXml(body)), settleForXmlReparse);
}

// Counts matches in document order from zero. The index drops only on a node with the right tag,
// since the && skips the decrement otherwise: for two paragraphs and index 1, the first p lowers
// it to 0 and the second is returned. Callers use the result unchecked, so a row's page must hold
// the element it asks for.
xmlNode* nth(const xmlNode* root, const char* tag, int index = 0) {
    for (xmlNode* cur = root->children; cur != nullptr; cur = nextBelow(root, cur)) {
        if (hasTag(cur, tag) && index-- == 0) return cur;
    }
    return nullptr;
}

struct Case {
    const char* name;
    std::string page;
    bool settles;
    // Surgery after the parse, as the cleaning passes make it.
    std::function<void(Dom&, xmlNode*)> change = [](Dom&, xmlNode*) {};
};

// A row states by hand only whether the tree settles; what it must become is taken from the real
// round trip. Several rows come in pairs that mark a border: an empty item settles before another
// item but not before text, and nested links settle with a span between them but not once the span
// is unwrapped.
TEST(ReparseInPlace, HtmlRoundTripTable) {
    const std::vector<Case> cases = {
        {"plain blocks", "<h2>T</h2><p>a <b>b</b> c</p><ul><li>x</li><li>y</li></ul>", true},
        {"text joined after an unwrap", "<p>a<span>b</span>c</p>", true,
         [](Dom& dom, xmlNode* body) { dom.unwrap(nth(body, "span")); }},
        {"empty text dropped", "<p>a</p>", true,
         [](Dom& dom, xmlNode* body) { insertChild(nth(body, "p"), dom.createText(""), nullptr); }},
        {"link addresses escaped as written",
         "<a href=\" \t/a b/\xC3\xA9?x=1&amp;y=&quot;z&quot;#f\">l</a><img src=\"a b.png\" alt=\"x &amp; y\">"
         "<a name=\"a b\">n</a><div name=\"a b\" action=\"c d\">d</div><a href=\"  \">blank</a>",
         true},
        {"link text with entities kept", "<a href=\"?a=1&amp;amp;b=2&amp;lt;\">x</a>", true},
        {"boolean attributes valued by name", "<table><tr><td nowrap>a</td><td nowrap=\"x\">b</td></tr></table>", true},
        {"quotes and carriage returns", "<p title=\"a&quot;b'c\" lang='x\"y'>r&#13;s<i title=\"t&#13;u\">i</i></p>", true},
        {"comments kept", "<p>a<!-- note -->b</p>", true},
        {"unknown elements", "<figure><x-y data-a=\"1\">c</x-y><figcaption>f</figcaption></figure>", true},
        {"empty item before item", "<ul><li></li><li>b</li></ul>", true},
        {"empty item before text", "<ul><li></li>x</ul>", false},
        {"paragraph moved into paragraph", "<p>a</p><p>b</p>", false,
         [](Dom&, xmlNode* body) { insertChild(nth(body, "p"), nth(body, "p", 1), nullptr); }},
        {"link in link after an unwrap", "<a href=\"x\"><span><a href=\"y\">t</a></span></a>", false,
         [](Dom& dom, xmlNode* body) { dom.unwrap(nth(body, "span")); }},
        {"link in link apart", "<a href=\"x\"><span><a href=\"y\">t</a></span></a>", true},
        {"text inside a line break", "<p>a<br>b</p>", false,
         [](Dom& dom, xmlNode* body) { insertChild(nth(body, "br"), dom.createText("x"), nullptr); }},
        {"upper-case name", "<p>a</p>", false,
         [](Dom&, xmlNode* body) { xmlNodeSetName(nth(body, "p"), reinterpret_cast<const xmlChar*>("P")); }},
        {"forbidden character", "<p>a</p>", false,
         [](Dom& dom, xmlNode* body) { insertChild(nth(body, "p"), dom.createText("\xEF\xBF\xBE"), nullptr); }},
        {"control byte in a title", "<p>a</p>", false,
         [](Dom&, xmlNode* body) { setAttr(nth(body, "p"), "title", "a\x01z"); }},
        {"script", "<p>a</p><script>if (a < b) x();</script>", false},
        {"comment with dashes", "<p>a<!-- x -- y -->b</p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As libxml2 reads them: a link inside a link among them, which browsers' parse never builds.
        auto dom = parseHtmlDocument(c.page, PageParse::libxml2);
        xmlNode* body = takeBody(*dom);
        c.change(*dom, body);
        EXPECT_EQ(checkHtmlLeg(*dom, body), c.settles);
    }
}

// The fragment's own body is used, without takeBody. The borders differ from the HTML table's: a
// comment is refused here, though the HTML leg keeps it.
TEST(ReparseInPlace, XmlRoundTripTable) {
    const std::vector<Case> cases = {
        {"clean body", "<h2 id=\"sec-1\">T</h2><p>a <a href=\"http://x.example/?a=1&amp;b\">b</a></p><hr>", true},
        {"blanks trimmed at both ends", " \n <p>a</p> \t", true},
        {"text at both ends trimmed", "\n x <b>y</b> z \n", true},
        {"carriage return stops the trim", "&#13; x", true},
        {"attribute with tabs, line feeds and quotes", "<p title=\"a&#9;b&#10;c&quot;d'e&amp;f\">x</p>", true},
        {"attribute without value", "<p><img src=\"a.png\" alt></p>", true},
        {"text joined after an unwrap", "<p>a<span>b</span>c</p>", true,
         [](Dom& dom, xmlNode* body) { dom.unwrap(nth(body, "span")); }},
        {"link in link after an unwrap", "<a href=\"x\"><span><a href=\"y\">t</a></span></a>", false,
         [](Dom& dom, xmlNode* body) { dom.unwrap(nth(body, "span")); }},
        {"comment", "<p>a<!-- c -->b</p>", false},
        {"name that is no XML name", "<p>a</p>", false,
         [](Dom&, xmlNode* body) { xmlNodeSetName(nth(body, "p"), reinterpret_cast<const xmlChar*>("x:y")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dom = parseHtmlFragment(c.page);
        xmlNode* body = dom->body();
        c.change(*dom, body);
        EXPECT_EQ(checkXmlLeg(*dom, body), c.settles);
    }
}

// Random surgery of the kinds the cleaning passes make, on random pieces of the saved pages.
void operate(std::mt19937& rng, Dom& dom, xmlNode* body) {
    // Values that writing and reading may alter: outer blanks, quotes, ampersands, text that
    // already looks like a reference or a comment, line ends, a stray percent sign and nothing at
    // all. The draws below repeat the lengths of the three tables as 10, 8 and 12, so a table and
    // its modulus must change together.
    static const char* const kValues[] = {" a b ", "\xC3\xA9&amp;&lt;\"'", "&{x}", "<!--c-->", "\r\n", "", "  ",
                                          "javascript:x", "a&#65;b", "%41 %"};
    static const char* const kNames[] = {"href", "src", "alt", "title", "nowrap", "name", "id", "class"};
    static const char* const kTags[] = {"p", "li", "a", "div", "span", "br", "td", "tr", "table", "b", "ul", "figure"};
    NodeList nodes;
    // The list starts below body, so body itself is never unwrapped, removed or moved, and the
    // caller's pointer stays good.
    for (xmlNode* cur = body->children; cur != nullptr; cur = nextBelow(body, cur)) nodes.push_back(cur);
    // Without this an empty body would make the draws below divide by zero.
    if (nodes.empty()) return;
    xmlNode* node = nodes[rng() % nodes.size()];
    // Drawn independently of node, so the two may be the same node, or one may lie inside the
    // other.
    xmlNode* other = nodes[rng() % nodes.size()];
    switch (rng() % 6) {
        case 0:
            dom.unwrap(node);
            break;
        case 1:
            // Half of the moves go before the first child and half to the end; for an element
            // without children both mean the end.
            if (isElement(other)) insertChild(other, node, rng() % 2 ? other->children : nullptr);
            break;
        case 2:
            dom.remove(node);
            break;
        case 3:
            if (isElement(node)) setAttr(node, kNames[rng() % 8], kValues[rng() % 10]);
            break;
        case 4:
            if (isElement(other)) insertChild(other, dom.createText(kValues[rng() % 10]), other->children);
            break;
        default:
            if (isElement(other)) insertChild(other, dom.createElement(kTags[rng() % 12]), nullptr);
            break;
    }
}

// Each round runs both legs in the order the table tests take them singly: a piece of a page goes
// through the HTML leg, and what that leaves is parsed afresh for the XML leg.
TEST(ReparseInPlace, RandomTreesMatchTheRealRoundTrips) {
    const std::vector<std::string> pages = qbtest::webPageSources();
    ASSERT_FALSE(pages.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(qbtest::fuzzSeconds());
    int settled[2] = {0, 0};
    unsigned seed = 0;
    // At least 20 seeds run however slow the machine is; after that the time budget decides, up to
    // 100000.
    for (; seed < 100000 && (seed < 20 || std::chrono::steady_clock::now() < deadline); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A generator of its own for each round, so a failing seed named in the trace can be run
        // again without the rounds before it.
        std::mt19937 rng(seed);
        const std::string& page = pages[rng() % pages.size()];
        const std::size_t start = rng() % page.size();
        // The cut takes 200 to 4199 bytes, fewer near the page's end, and may begin inside a tag
        // or a multi-byte character.
        auto dom = parseHtmlDocument(page.substr(start, 200 + rng() % 4000));
        xmlNode* body = takeBody(*dom);
        for (int i = rng() % 6; i > 0; --i) operate(rng, *dom, body);
        settled[0] += checkHtmlLeg(*dom, body);

        // innerHtml is written from the body as the first leg left it, settled or refused.
        auto fragment = parseHtmlFragment(innerHtml(body));
        // Only about half of the fragments are sanitized, so the XML leg meets cleaned trees as
        // well as raw ones.
        if (rng() % 2) sanitizeTree(*fragment, fragment->body(), qb::ExtractOptions{}, "http://fakehost/test/page.html");
        for (int i = rng() % 3; i > 0; --i) operate(rng, *fragment, fragment->body());
        settled[1] += checkXmlLeg(*fragment, fragment->body());
        // The checks inside checkLeg do not end the test by themselves; stopping here keeps the
        // failing seed the last one reported.
        if (HasFailure()) break;
    }
    std::printf("%u random trees, %d and %d settled in place\n", seed, settled[0], settled[1]);
    // Most trees must take the fast road, or the comparison proves little.
    EXPECT_GT(settled[0], static_cast<int>(seed) / 3);
    EXPECT_GT(settled[1], static_cast<int>(seed) / 3);
}

}  // namespace
