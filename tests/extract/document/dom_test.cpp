/*
 * Checks the tree that extraction edits: parsing pages and fragments, changing nodes, walking and
 * measuring them, and writing them back as HTML or XML. Tests typically parse a short literal,
 * take raw node pointers with a selector, edit through the Dom or the free node functions, and
 * compare the serialised result. The Dom makes nodes and insertChild links them; nodes taken out
 * of the tree go to detached() and can still be read while the Dom lives. Pointers are therefore
 * taken before an edit, because a search from the root no longer finds what was removed. The
 * closing tests parse on several threads and probe the exact limit at which deep nesting is
 * flattened.
 */
#include <gtest/gtest.h>

#include <libxml/HTMLtree.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/nesting_limit.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

using namespace qb::extract::detail;

namespace {

// The body's children as HTML text.
std::string bodyHtml(Dom& dom) { return innerHtml(dom.body()); }

// Searches from the document's root, so it sees the tree as it is at the time of the call: a node
// that was removed, or made and not yet linked, is not found.
xmlNode* first(Dom& dom, const char* selector) { return selectFirst(dom.root(), selector); }

}  // namespace

// Runs once per parser because the two build different skeletons from nothing. What both must give
// is an html root with an empty body directly below it.
TEST(ParseHtmlDocument, EmptyInputGivesHtmlAndEmptyBody) {
    for (const PageParse parse : {PageParse::asBrowsers, PageParse::libxml2}) {
        auto dom = parseHtmlDocument("", parse);
        ASSERT_NE(dom->root(), nullptr);
        EXPECT_EQ(tagName(dom->root()), "html");
        EXPECT_EQ(dom->body()->parent, dom->root());
        EXPECT_EQ(dom->body()->children, nullptr);
        // Browsers make an empty head; libxml2 none.
        if (dom->head() != nullptr) EXPECT_EQ(dom->head()->children, nullptr);
    }
}

// The second <p> closes the first, so the div holds two sibling paragraphs; the stray </span>
// matches nothing and is dropped; the unclosed <b> ends with the input.
TEST(ParseHtmlDocument, MalformedMarkupIsRepairedQuietly) {
    auto dom = parseHtmlDocument("<div><p>one<p>two</div></span><b>bold");
    EXPECT_EQ(selectAll(dom->root(), "div p").size(), 2u);
    EXPECT_EQ(textContent(first(*dom, "b")), "bold");
}

// The pages give a parser little or no reason to make a body: a frameset stands in a body's place,
// and the bytes FF FE are a UTF-16 byte order mark with no text after it.
TEST(ParseHtmlDocument, BodyAlwaysExistsAndIsTheRootsChild) {
    for (const char* page : {"just text", "<head><title>t</title></head>", "<frameset></frameset>", "<!-- c -->",
                             "<html><head></head></html>", "\xFF\xFE", "<?xml version=\"1.0\"?>"}) {
        auto dom = parseHtmlDocument(page);
        xmlNode* body = dom->body();
        // hasTag is false for null, so this also stops the test before a missing body is
        // dereferenced.
        ASSERT_TRUE(hasTag(body, "body")) << page;
        EXPECT_EQ(body->parent, dom->root()) << page;
        EXPECT_EQ(dom->body(), body) << page;  // found again, not made twice
    }
}

// The charset declared in the head makes the parser read C3 A9 as the one character é and not as
// two characters of a single-byte encoding. The meta comes first in the head, ahead of anything it
// has to govern.
TEST(ParseHtmlFragment, WrapsTheFragmentInAUtf8Page) {
    auto dom = parseHtmlFragment("<p>caf\xC3\xA9</p>");
    ASSERT_NE(dom->head(), nullptr);
    xmlNode* meta = firstElementChild(dom->head());
    EXPECT_EQ(tagName(meta), "meta");
    EXPECT_EQ(getAttr(meta, "charset"), "utf-8");
    EXPECT_EQ(bodyHtml(*dom), "<p>café</p>");
}

// E9 opens a three-byte UTF-8 sequence, but "<" follows, so the byte stands alone and becomes
// U+FFFD (EF BF BD). The valid pair C3 AF in the next paragraph stays ï. The two paragraphs' texts
// join with nothing between them.
TEST(ParseHtmlFragment, StrayBytesBecomeReplacementCharacters) {
    auto dom = parseHtmlFragment("<p>caf\xE9</p><p>na\xC3\xAFve</p>");
    EXPECT_EQ(textContent(dom->body()), "caf\xEF\xBF\xBDnaïve");
}

// The tree is built by hand, since a parser would lower-case HEAD and might add a body itself.
// Both tagName and head() have to see through the upper-case name.
TEST(Dom, BodyIsAppendedAfterAHeadWhenMissing) {
    XmlDocPtr doc(htmlNewDocNoDtD(nullptr, nullptr));
    xmlNode* html = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "html", nullptr);
    xmlDocSetRootElement(doc.get(), html);
    xmlNewChild(html, nullptr, BAD_CAST "HEAD", nullptr);
    Dom dom(std::move(doc));
    xmlNode* body = dom.body();
    EXPECT_EQ(tagName(body), "body");
    EXPECT_EQ(tagName(body->prev), "head");
    EXPECT_EQ(dom.head(), body->prev);
}

// root() only looks, so it gives null here; body() is the call that builds, first the html root
// and then the body under it.
TEST(Dom, BodyMakesARootInAnEmptyDocument) {
    Dom dom(XmlDocPtr(htmlNewDocNoDtD(nullptr, nullptr)));
    EXPECT_EQ(dom.root(), nullptr);
    xmlNode* body = dom.body();
    EXPECT_EQ(tagName(dom.root()), "html");
    EXPECT_EQ(body->parent, dom.root());
}

// Only the top of the removed subtree is entered in detached(): b and its text leave the document
// together with div, but get no entries of their own.
TEST(Dom, RemovedNodesStayReadableButLeaveTheDocument) {
    auto dom = parseHtmlFragment("<div id=d title=t><p>inner <b>bold</b></p></div><p>after</p>");
    xmlNode* div = first(*dom, "div");
    xmlNode* b = first(*dom, "b");
    const NodeList before = selectAll(dom->root(), "p");
    dom->remove(div);
    EXPECT_FALSE(isInDocument(div));
    EXPECT_FALSE(isInDocument(b));
    EXPECT_FALSE(isInDocument(b->children));
    EXPECT_EQ(getAttr(div, "title"), "t");
    EXPECT_EQ(textContent(div), "inner bold");
    EXPECT_EQ(dom->detached(), NodeList{div});
    // Node lists are snapshots: the earlier list still holds both paragraphs.
    EXPECT_EQ(before.size(), 2u);
    EXPECT_EQ(selectAll(dom->root(), "p").size(), 1u);
    EXPECT_EQ(bodyHtml(*dom), "<p>after</p>");
    // Null is accepted and adds no entry, so a caller may pass on the result of a search that
    // found nothing.
    dom->remove(nullptr);
    EXPECT_EQ(dom->detached().size(), 1u);
}

// By the second call p is already outside the document, and it must not be listed again: one entry
// stands for one node to give up.
TEST(Dom, RemovingTwiceKeepsOneEntry) {
    auto dom = parseHtmlFragment("<p>a</p><p>b</p>");
    xmlNode* p = first(*dom, "p");
    dom->remove(p);
    dom->remove(p);
    EXPECT_EQ(dom->detached().size(), 1u);
}

TEST(Dom, UnwrapMovesChildrenInOrder) {
    auto dom = parseHtmlFragment("<section>x<div><b>bold</b> text</div>y</section>");
    xmlNode* div = first(*dom, "div");
    xmlNode* b = first(*dom, "b");
    // Taken while b is still inside the div, so this is the node " text". After the unwrap its
    // next sibling is the section's own "y", and nothing follows that.
    xmlNode* text = b->next;
    dom->unwrap(div);
    EXPECT_EQ(innerHtml(first(*dom, "section")), "x<b>bold</b> texty");
    // Linked directly: the moved text node is not merged with its neighbour.
    EXPECT_EQ(text->next->next, nullptr);
    // libxml2's own sibling calls join adjacent text nodes and free one of them, which would leave
    // a pointer such as this one dangling. The content is still " text" and not " texty".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->content)), " text");
    EXPECT_EQ(dom->detached(), NodeList{div});
    // The emptied div keeps no link to the children it gave up; otherwise they would be reachable
    // from both the section and the detached div.
    EXPECT_EQ(div->children, nullptr);
}

// With no parent there is no place to move children to, so the call does nothing and does not even
// list the node as detached.
TEST(Dom, UnwrapLeavesAParentlessNodeAlone) {
    auto dom = parseHtmlFragment("<div><i>x</i></div>");
    xmlNode* made = dom->createElement("span");
    dom->unwrap(made);
    EXPECT_TRUE(dom->detached().empty());
}

TEST(Dom, ReplacePutsTheNewNodeInPlace) {
    auto dom = parseHtmlFragment("<p>a<i>old</i>c</p><b>moved</b>");
    xmlNode* oldNode = first(*dom, "i");
    xmlNode* moved = first(*dom, "b");
    // b is still linked under the body at this point. It has to leave that place as it takes the
    // new one, which is why the expected page shows it once, inside the paragraph.
    dom->replace(oldNode, moved);
    EXPECT_EQ(bodyHtml(*dom), "<p>a<b>moved</b>c</p>");
    EXPECT_EQ(dom->detached(), NodeList{oldNode});

    // This time the replacement was never in the tree and brings a child of its own, which must
    // come along with it.
    xmlNode* made = dom->createElement("em");
    insertChild(made, dom->createText("new"), nullptr);
    dom->replace(moved, made);
    EXPECT_EQ(bodyHtml(*dom), "<p>a<em>new</em>c</p>");

    // Replacing a node by its own ancestor would make a cycle: nothing happens.
    xmlNode* p = first(*dom, "p");
    dom->replace(made, p);
    EXPECT_EQ(bodyHtml(*dom), "<p>a<em>new</em>c</p>");
}

TEST(Dom, SetTextDetachesEveryChild) {
    auto dom = parseHtmlFragment("<p>a<b>b</b>c</p>");
    xmlNode* p = first(*dom, "p");
    // A snapshot of the three children a, b and c, taken before they go; detached() must list the
    // same nodes in the same order.
    const NodeList children = childNodes(p);
    dom->setText(p, "x < y");
    // The string is set as text and not parsed as markup, so its "<" is escaped when written.
    EXPECT_EQ(innerHtml(p), "x &lt; y");
    EXPECT_EQ(dom->detached(), children);
    ASSERT_NE(p->children, nullptr);
    // First and last child are the same node: the new text is the only child left.
    EXPECT_EQ(p->children, p->last);
}

TEST(Dom, MadeNodesNeverInsertedAreFreedWithTheDom) {
    // LeakSanitizer checks this one.
    auto dom = parseHtmlFragment("<p>x</p>");
    // Each node here reaches its end by another route: a made element with a child, a text whose
    // pointer is dropped at once, an imported copy, a made node that the tree now holds, and a
    // made node passed to remove() without having been linked. Each must be freed exactly once.
    xmlNode* orphan = dom->createElement("div");
    insertChild(orphan, dom->createText("inside an orphan"), nullptr);
    dom->createText("lonely");
    dom->importNode(first(*dom, "p"));
    xmlNode* inserted = dom->createElement("span");
    insertChild(dom->body(), inserted, nullptr);
    xmlNode* removed = dom->createElement("u");
    dom->remove(removed);
    EXPECT_EQ(dom->importNode(nullptr), nullptr);
}

TEST(Dom, ImportNodeCopiesFromAnotherDocument) {
    auto source = parseHtmlFragment("<p class=c>one <b>two</b></p>");
    auto target = parseHtmlFragment("");
    xmlNode* copy = target->importNode(selectFirst(source->root(), "p"));
    // The source goes before the copy is read, so the copy's names, attributes and text must not
    // point into the old document. The copy belongs to the target from the start but is in its
    // tree only after insertChild.
    source.reset();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->doc, target->doc());
    EXPECT_FALSE(isInDocument(copy));
    insertChild(target->body(), copy, nullptr);
    EXPECT_EQ(innerHtml(target->body()), "<p class=\"c\">one <b>two</b></p>");
}

TEST(Dom, ADetachedNodeLinkedAgainIsFreedOnce) {
    // Linking a detached node back is a caller error; it must still not be freed twice.
    auto dom = parseHtmlFragment("<p>a</p><div></div>");
    xmlNode* p = first(*dom, "p");
    dom->remove(p);
    insertChild(first(*dom, "div"), p, nullptr);
    // The test's real check comes after this line: a second free would happen when dom is
    // destroyed at the end of the scope, where a memory checker sees it.
    EXPECT_TRUE(isInDocument(p));
}

// Because null gives an empty or zero answer, calls can be nested without checks between them, as
// in getAttr(firstElementChild(a), "id"). The bare setAttr and removeAttr calls only have to
// return.
TEST(NodeFunctions, NullAndNonElementsGiveNeutralValues) {
    EXPECT_FALSE(isElement(nullptr));
    EXPECT_FALSE(isText(nullptr));
    EXPECT_EQ(tagName(nullptr), "");
    EXPECT_FALSE(hasTag(nullptr, "p"));
    EXPECT_EQ(headingLevel(nullptr), 0);
    EXPECT_FALSE(hasAttr(nullptr, "id"));
    EXPECT_EQ(getAttr(nullptr, "id"), "");
    setAttr(nullptr, "id", "x");
    removeAttr(nullptr, "id");
    EXPECT_EQ(textContent(nullptr), "");
    EXPECT_FALSE(isInDocument(nullptr));
    EXPECT_FALSE(isAncestorOrSelf(nullptr, nullptr));
    EXPECT_EQ(parentElement(nullptr), nullptr);
    EXPECT_EQ(firstElementChild(nullptr), nullptr);
    EXPECT_TRUE(childNodes(nullptr).empty());
    EXPECT_TRUE(childElements(nullptr).empty());
    EXPECT_TRUE(descendantElements(nullptr).empty());
    EXPECT_EQ(outerHtml(nullptr), "");
    EXPECT_EQ(innerHtml(nullptr), "");
    EXPECT_EQ(innerXml(nullptr), "");

    // Text and comment nodes are real nodes without a tag, so they must give the same neutral
    // answers as null does.
    auto dom = parseHtmlFragment("<p id=x>text<!-- c --></p>");
    xmlNode* text = first(*dom, "p")->children;
    xmlNode* comment = text->next;
    EXPECT_TRUE(isText(text));
    EXPECT_FALSE(isElement(text));
    EXPECT_EQ(tagName(text), "");
    EXPECT_EQ(getAttr(text, "id"), "");
    EXPECT_FALSE(isText(comment));
    EXPECT_FALSE(isElement(comment));
    // The root's parent is the document, not an element.
    EXPECT_EQ(parentElement(dom->root()), nullptr);
}

// Only h1 to h6 are headings. h10 starts with "h1" and hr with "h", so a test of the first letters
// alone would take them for headings; in the same way "di" must not match div.
TEST(NodeFunctions, TagsAndHeadings) {
    auto dom = parseHtmlFragment("<h2>a</h2><h7>b</h7><h10>c</h10><hr><DIV>d</DIV>");
    const NodeList els = childElements(dom->body());
    ASSERT_EQ(els.size(), 5u);
    EXPECT_EQ(headingLevel(els[0]), 2);
    EXPECT_TRUE(isHeading(els[0]));
    EXPECT_EQ(headingLevel(els[1]), 0);
    EXPECT_EQ(headingLevel(els[2]), 0);
    EXPECT_EQ(headingLevel(els[3]), 0);
    EXPECT_FALSE(isHeading(els[3]));
    EXPECT_EQ(tagName(els[4]), "div");
    EXPECT_TRUE(hasTag(els[4], "DiV"));
    EXPECT_FALSE(hasTag(els[4], "di"));

    // An upper-case name made by hand.
    xmlNode* made = dom->createElement("H3");
    EXPECT_EQ(headingLevel(made), 3);
    EXPECT_EQ(tagName(made), "h3");
}

// Ids are set in place, in the order of the attributes, and the page keeps no libxml2 table
// of them: every id entered there costs more than the last once it holds tens of thousands.
TEST(NodeFunctions, IdsAreSetWithoutATableOfThem) {
    auto dom = parseHtmlFragment("<p id=\"a\" class=\"k\">x</p><p>y</p>");
    const NodeList ps = selectAll(dom->root(), "p");
    ASSERT_EQ(ps.size(), 2u);
    // The first paragraph already has an id, which changes in place and stays ahead of class. The
    // second has none, so its attributes appear in the order they are set.
    setAttr(ps[0], "id", "b");
    setAttr(ps[1], "id", "c");
    setAttr(ps[1], "class", "k");
    EXPECT_EQ(innerXml(dom->body()), "<p id=\"b\" class=\"k\">x</p><p id=\"c\" class=\"k\">y</p>");
    // libxml2 makes this table when the first id is entered, which its own xmlSetProp does for an
    // HTML page. Null therefore shows that neither the parse nor setAttr entered one.
    EXPECT_EQ(dom->doc()->ids, nullptr);
}

TEST(NodeFunctions, Attributes) {
    auto dom = parseHtmlFragment("<a href=\"\" title=\"t\" data-x=1 onclick=\"f()\">x</a>");
    xmlNode* a = first(*dom, "a");
    // An empty value and a missing attribute read the same; hasAttr tells them apart.
    EXPECT_EQ(getAttr(a, "href"), "");
    EXPECT_EQ(getAttr(a, "rel"), "");
    EXPECT_TRUE(hasAttr(a, "href"));
    EXPECT_FALSE(hasAttr(a, "rel"));
    // Values go in and come out as plain text: the ampersand and the quotes are neither parsed nor
    // returned as entities. Setting the name again replaces the value.
    setAttr(a, "rel", "a&b \"q\"");
    EXPECT_EQ(getAttr(a, "rel"), "a&b \"q\"");
    setAttr(a, "rel", "next");
    EXPECT_EQ(getAttr(a, "rel"), "next");
    removeAttr(a, "title");
    removeAttr(a, "missing");
    EXPECT_FALSE(hasAttr(a, "title"));

    // Adds a second attribute whose local name is also href, but in a namespace. Were it kept, the
    // list below would contain "href:ns "; only the plain href and rel may stay, in their old
    // order.
    xmlNewNsProp(a, xmlNewNs(a, BAD_CAST "urn:x", BAD_CAST "x"), BAD_CAST "href", BAD_CAST "ns");
    keepOnlyAttrs(a, {"href", "rel"});
    std::string kept;
    for (xmlAttr* attr = a->properties; attr != nullptr; attr = attr->next) {
        kept += std::string(reinterpret_cast<const char*>(attr->name)) + (attr->ns ? ":ns " : " ");
    }
    EXPECT_EQ(kept, "href rel ");
    keepOnlyAttrs(a, {});
    EXPECT_EQ(a->properties, nullptr);
}

TEST(NodeFunctions, KeepOnlyAttrsComparesLowerCasedNames) {
    auto dom = parseHtmlFragment("<p>x</p>");
    xmlNode* p = first(*dom, "p");
    // Set through libxml2 directly, as the HTML parser would lower-case the names. The attribute
    // is matched as "id" but keeps its own spelling, ID, in the output.
    xmlSetProp(p, BAD_CAST "ID", BAD_CAST "keep");
    xmlSetProp(p, BAD_CAST "Style", BAD_CAST "drop");
    keepOnlyAttrs(p, {"id"});
    EXPECT_EQ(outerHtml(p), "<p ID=\"keep\">x</p>");
}

TEST(NodeFunctions, TreeWalking) {
    auto dom = parseHtmlFragment("<div id=a>t<p id=b><i id=c></i></p><!--x--><span id=d></span></div><p id=e></p>");
    xmlNode* a = first(*dom, "#a");
    xmlNode* c = first(*dom, "#c");
    NodeList ids;
    std::string order;
    // Document order, each parent before its children, and without the body itself, which is where
    // the walk starts.
    for (xmlNode* el : descendantElements(dom->body())) order += getAttr(el, "id");
    EXPECT_EQ(order, "abcde");
    // Four nodes: the text t, the paragraph b, the comment and the span d. Only b and d are
    // elements; c is a grandchild and counts in neither list.
    EXPECT_EQ(childNodes(a).size(), 4u);
    EXPECT_EQ(childElements(a).size(), 2u);
    EXPECT_EQ(getAttr(firstElementChild(a), "id"), "b");
    EXPECT_TRUE(isAncestorOrSelf(a, c));
    EXPECT_TRUE(isAncestorOrSelf(c, c));
    EXPECT_FALSE(isAncestorOrSelf(c, a));
    EXPECT_EQ(getAttr(parentElement(c), "id"), "b");
    EXPECT_TRUE(isInDocument(c));
    // The document counts as inside itself. The cast works because libxml2's xmlDoc and xmlNode
    // begin with the same fields.
    EXPECT_TRUE(isInDocument(reinterpret_cast<xmlNode*>(dom->doc())));
}

// The walk goes down first, then to the next sibling, then back up: after the text u it climbs
// from c to b and goes on to the comment. At d the climb arrives at a, so the walk ends and does
// not run on to the paragraph e.
TEST(NodeFunctions, NextBelowWalksEveryNodeOfTheSubtreeOnly) {
    auto dom = parseHtmlFragment("<div id=a>t<p id=b><i id=c>u</i></p><!--x--><span id=d></span></div><p id=e>v</p>");
    xmlNode* a = first(*dom, "#a");
    std::string order;
    for (xmlNode* n = a->children; n != nullptr; n = nextBelow(a, n)) {
        order += isElement(n) ? getAttr(n, "id") : "[" + textContent(n) + "]";
    }
    EXPECT_EQ(order, "[t]bc[u][x]d");
    xmlNode* d = first(*dom, "#d");
    EXPECT_EQ(nextBelow(a, d), nullptr);
}

TEST(NodeFunctions, TextLengthIsTheLengthOfTheCollapsedCopy) {
    auto dom = parseHtmlFragment("<div id=a title=' t  i '> x <!-- not  text --><p> \xC2\xA0 </p><b>caf\xC3\xA9</b>"
                                 "  y\xE3\x80\x80 <![CDATA[ c ]]></div><p id=b> \t </p>");
    xmlNode* a = first(*dom, "#a");
    // Text nodes that split a space character and a letter between them.
    xmlNode* split = dom->createElement("p");
    // Joined, the pieces read u, E2 80 83 (an em space), v, a space, C3 A9 (é), a space and E2 80
    // 80 (an en quad, also a space). Collapsed and trimmed that is "u v é": five characters in six
    // bytes. Judging each node alone would see broken sequences, so the count must carry its state
    // from one text node to the next.
    for (const char* piece : {"u\xE2\x80", "\x83v \xC3", "\xA9 ", "\xE2", "\x80", "\x80"}) {
        insertChild(split, dom->createText(piece), nullptr);
    }
    insertChild(a, split, nullptr);
    xmlNode* stray = dom->createElement("p");
    insertChild(stray, dom->createText(" \x80 "), nullptr);
    insertChild(dom->body(), stray, nullptr);

    EXPECT_EQ(collapsedText(split), "u v \xC3\xA9");
    EXPECT_EQ(textLength(split), 5u);
    EXPECT_TRUE(hasVisibleText(split));
    EXPECT_EQ(textLength(stray), 0u);  // a stray continuation byte counts nothing but is there
    EXPECT_TRUE(hasVisibleText(stray));
    EXPECT_EQ(textLength(first(*dom, "#b")), 0u);
    EXPECT_FALSE(hasVisibleText(first(*dom, "#b")));
    EXPECT_EQ(textLength(nullptr), 0u);
    EXPECT_FALSE(hasVisibleText(nullptr));

    // Every node kind: document, elements, text, comment, CDATA and an attribute.
    NodeList nodes = {reinterpret_cast<xmlNode*>(dom->doc()), dom->root(), dom->body(),
                      reinterpret_cast<xmlNode*>(xmlHasProp(a, reinterpret_cast<const xmlChar*>("title")))};
    // Takes in the split and stray paragraphs too, as both now hang below the body.
    for (xmlNode* n = dom->body()->children; n != nullptr; n = nextBelow(dom->body(), n)) nodes.push_back(n);
    for (xmlNode* n : nodes) {
        // The plain way to the answer, by building the whole text and collapsing it. The three
        // functions must agree with it on every node, whatever shortcut they take.
        const std::string copy = collapseWhitespace(textContent(n));
        EXPECT_EQ(collapsedText(n), copy);
        EXPECT_EQ(textLength(n), utf8Length(copy)) << copy;
        EXPECT_EQ(hasVisibleText(n), !copy.empty()) << copy;
    }
}

TEST(NodeFunctions, InsertChildLinksWithoutMerging) {
    auto dom = parseHtmlFragment("<p>a<b>b</b></p>");
    xmlNode* p = first(*dom, "p");
    xmlNode* b = first(*dom, "b");
    xmlNode* t1 = dom->createText("1");
    xmlNode* t2 = dom->createText("2");
    // The third argument is the sibling to insert before; null appends. The paragraph goes from a,
    // b to a, 1, b, 2, which is four nodes although "a" and "1" are adjacent texts.
    insertChild(p, t1, b);
    insertChild(p, t2, nullptr);
    EXPECT_EQ(childNodes(p).size(), 4u);
    EXPECT_EQ(innerHtml(p), "a1<b>b</b>2");
    // Moving an existing node.
    insertChild(p, b, p->children);
    EXPECT_EQ(innerHtml(p), "<b>b</b>a12");
    // Under its own descendant: refused.
    insertChild(b, p, nullptr);
    EXPECT_EQ(innerHtml(dom->body()), "<p><b>b</b>a12</p>");
}

TEST(NodeFunctions, DeepNestingIsWalkedWithoutRecursion) {
    // The parser stops nesting at 256 levels; a pass can build deeper trees by hand.
    auto dom = parseHtmlFragment("");
    xmlNode* parent = dom->body();
    // Even steps make o:p and odd ones span, 5,000 of each, all in one chain. A function that
    // called itself once per level would go 10,000 calls deep here.
    for (int i = 0; i < 10000; ++i) {
        xmlNode* span = dom->createElement(i % 2 ? "span" : "o:p");
        insertChild(parent, span, nullptr);
        parent = span;
    }
    insertChild(parent, dom->createText("deep"), nullptr);
    EXPECT_EQ(descendantElements(dom->body()).size(), 10000u);
    const std::string xml = innerXml(dom->body());
    // The two innermost elements are an o:p and, inside it, a span. Both are written as span,
    // since a name with a colon is not allowed in the output.
    EXPECT_NE(xml.find("<span><span>deep</span></span>"), std::string::npos);
    EXPECT_EQ(xml.find("o:p"), std::string::npos);
    // Selectors match the real names, so only the 5,000 true spans count, and the outermost two
    // lack the two span ancestors that the selector asks for: 5,000 - 2 = 4,998.
    EXPECT_EQ(selectAll(dom->body(), "span span span").size(), 4998u);
}

// br and img are void elements and get no end tag, the empty alt is kept with its quotes, and é is
// written as itself while &, < and > become entities.
TEST(Serialise, OuterAndInnerHtml) {
    auto dom = parseHtmlFragment("<div class=\"c\"><p>é &amp; &lt;x&gt;</p><br><img src=\"a.png\" alt=\"\"></div>");
    xmlNode* div = first(*dom, "div");
    EXPECT_EQ(outerHtml(div), "<div class=\"c\"><p>é &amp; &lt;x&gt;</p><br><img src=\"a.png\" alt=\"\"></div>");
    EXPECT_EQ(innerHtml(div), "<p>é &amp; &lt;x&gt;</p><br><img src=\"a.png\" alt=\"\">");
    EXPECT_EQ(innerHtml(first(*dom, "br")), "");
}

TEST(Serialise, InnerXmlMakesTheTextXmlSafe) {
    auto dom = parseHtmlFragment(
        "<div><p xml:lang=\"en\" onclick=\"f()\">one<!-- gone -->two</p><x></x><br><p></p>"
        "<img src=\"x.png\"></div>");
    xmlNode* div = first(*dom, "div");
    // The parser drops name prefixes itself; a prefixed name can still come from a pass.
    xmlNodeSetName(first(*dom, "x"), BAD_CAST "o:p");
    // Makes sure the parse kept the attribute, so that its absence from the result below is the
    // work of innerXml.
    ASSERT_TRUE(hasAttr(first(*dom, "p"), "xml:lang"));
    const std::string before = outerHtml(div);
    EXPECT_EQ(innerXml(div),
              "<p onclick=\"f()\">onetwo</p><span></span><br/><p></p><img src=\"x.png\"/>");
    // The document itself is untouched.
    EXPECT_EQ(outerHtml(div), before);
}

TEST(Serialise, InnerXmlEscapesCdataAndFiltersCharacters) {
    auto dom = parseHtmlFragment("<div></div>");
    xmlNode* div = first(*dom, "div");
    // The length 3 covers all of "a<b". XML output has no CDATA section here: the content is
    // written as ordinary escaped text.
    insertChild(div, xmlNewCDataBlock(dom->doc(), BAD_CAST "a<b", 3), nullptr);
    xmlNode* p = dom->createElement("p");
    insertChild(div, p, nullptr);
    // U+0001 and U+FFFE (EF BF BE) are not XML characters and vanish, leaving "xy". In the text
    // below, the tab is allowed and stays, and C0 80 is not valid UTF-8, so each of its two bytes
    // turns into U+FFFD.
    setAttr(p, "title", std::string("x\x01y\xEF\xBF\xBE"));
    insertChild(p, dom->createText(std::string("ctl\x02 tab\t\xC0\x80")), nullptr);
    EXPECT_EQ(innerXml(div), "a&lt;b<p title=\"xy\">ctl tab\t\xEF\xBF\xBD\xEF\xBF\xBD</p>");
}

TEST(Serialise, InnerXmlOfElementsWithBadNames) {
    auto dom = parseHtmlFragment("<div></div>");
    xmlNode* div = first(*dom, "div");
    xmlNode* bad = dom->createElement("1bad");
    insertChild(div, bad, nullptr);
    // An element with a bad name becomes a span and keeps its children, while an attribute with a
    // bad name is dropped: 9no starts with a digit, ok-name does not.
    xmlSetProp(bad, BAD_CAST "ok-name", BAD_CAST "v");
    xmlSetProp(bad, BAD_CAST "9no", BAD_CAST "v");
    insertChild(bad, dom->createElement("epub:type"), nullptr);
    EXPECT_EQ(innerXml(div), "<span ok-name=\"v\"><span></span></span>");
}

// Digits, hyphens and dots may follow the first character but not be it, and letters beyond ASCII
// are fine. A colon is refused although XML itself allows it, because a prefix would need a
// namespace declaration.
TEST(XmlName, NameRules) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"p", true},          {"_x", true},       {"a-b.c_d9", true}, {"\xC3\xA9t\xC3\xA9", true},
        {"", false},          {"9a", false},      {"-a", false},      {"o:p", false},
        {"xmlns:x", false},   {"a b", false},     {"a/", false},      {".a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isXmlName(c.name), c.ok) << c.name;
    EXPECT_FALSE(isXmlName(nullptr));
}

TEST(ParseHtmlDocument, ThreadsParseTheirOwnDocuments) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own string and no lock is needed.
    // t is captured by value because the loop changes it while threads run.
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &results] {
            for (int i = 0; i < 20; ++i) {
                const std::string page = "<meta charset=koi8-r><p class=n>" + std::to_string(t * 100 + i) + " \xF0\xD2</p>";
                auto dom = parseHtmlDocument(page);
                results[t] = textContent(selectFirst(dom->root(), "p.n")) + innerXml(dom->body());
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        // Each pass overwrites the one before, so the last remains: thread 2 ends with 2 * 100 +
        // 19 = 219. The bytes F0 D2 are "Пр" in KOI8-R.
        const std::string n = std::to_string(t * 100 + 19);
        EXPECT_EQ(results[t], n + " Пр<p class=\"n\">" + n + " Пр</p>");
    }
}

TEST(Dom, MadeFromNoDocumentStillHasABody) {
    // The braces matter: Dom dom(XmlDocPtr()) would declare a function and not an object.
    Dom dom{XmlDocPtr()};
    EXPECT_TRUE(hasTag(dom.body(), "body"));
}

namespace {

// The levels of every element summed, and the deepest level.
std::pair<long long, int> elementLevels(Dom& dom) {
    long long sum = 0;
    int deepest = 0;
    // An explicit stack of nodes still to visit, with the root at level 1. For the bare page
    // below, html counts 1, head (if made) and body 2 each, and the 100 divs 3 to 102, so the sum
    // is 5,255 and the deepest level 102.
    std::vector<std::pair<xmlNode*, int>> open = {{dom.root(), 1}};
    while (!open.empty()) {
        // Copied out and not bound by reference, since pop_back destroys the entry.
        const auto [node, level] = open.back();
        open.pop_back();
        sum += level;
        deepest = std::max(deepest, level);
        for (xmlNode* c = node->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE) open.emplace_back(c, level + 1);
    }
    return {sum, deepest};
}

// 100 nested divs around count paragraphs, or around one paragraph of count bytes.
std::string crowdedPage(long long count, bool oneText) {
    std::string page = "<html><body>";
    // The divs are left open for the parser to close, so whatever follows lands in the innermost
    // one.
    for (int i = 0; i < 100; ++i) page += "<div>";
    if (oneText) {
        page += "<p>" + std::string(static_cast<std::size_t>(count), 'a') + "</p>";
    } else {
        for (long long i = 0; i < count; ++i) page += "<p>a</p>";
    }
    return page + "</body></html>";
}

TEST(NestingLimit, ManyElementsOrMuchTextNestedDeeplyAreFlattenedOncePastTheWorkBound) {
    for (const bool oneText : {false, true}) {
        SCOPED_TRACE(oneText ? "one deep text" : "many deep elements");
        const auto base = parseHtmlDocument(crowdedPage(0, false));
        // With no paragraphs this measures the skeleton alone, whose share of the work is taken
        // off before working out how many paragraphs still fit.
        const auto [baseWork, divLevel] = elementLevels(*base);
        const int pLevel = divLevel + 1;
        // The most paragraphs, or bytes, that keep the work within its bound, and one more.
        const long long within = oneText ? kMaxNestingTextWork / (pLevel + 1) : (kMaxNestingWork - baseWork) / pLevel;
        // Each paragraph adds its level, 103, to the work; each byte of the single text counts one
        // level more, 104, as the text node lies below its paragraph. The division rounds down, so
        // within is the last count that fits and within + 1 the first that does not.
        for (const long long count : {within, within + 1}) {
            SCOPED_TRACE(count);
            const auto dom = parseHtmlDocument(crowdedPage(count, oneText));
            const bool past = count > within;
            const auto [work, deepest] = elementLevels(*dom);
            // Past the limit the tree becomes only one level shallower, 102 in place of 103, and
            // the checks after this show that no paragraph or byte of text is lost by it.
            EXPECT_EQ(deepest, past ? pLevel - 1 : pLevel);
            EXPECT_LE(work, kMaxNestingWork);
            if (oneText) {
                EXPECT_EQ(static_cast<long long>(textContent(dom->body()).size()), count);
            } else {
                EXPECT_EQ(static_cast<long long>(selectAll(dom->root(), "p").size()), count);
            }
            std::vector<std::string> warnings;
            addParseWarnings(*dom, &warnings);
            // Exactly one warning past the limit, however many elements were moved, and none at
            // the limit itself.
            EXPECT_EQ(warnings, past ? std::vector<std::string>{crowdedNestingWarning} : std::vector<std::string>{});
        }
    }
}

}  // namespace
