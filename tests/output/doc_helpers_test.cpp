/*
 * Checks the small helpers over libxml2 trees that read nodes, walk and build trees, escape text
 * and write markup. Reading tests parse a literal with parse(), and building tests start from a
 * Page, an empty namespaced body. Nodes are handled as raw pointers, valid only while the DocPtr
 * that owns their tree lives. Writing is done in pieces, between which a WorkCancelScope can stop
 * it.
 */
#include "output/doc_helpers.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <functional>
#include <memory>
#include <string>

#include "core/work_cancel.h"

using namespace qb::output::detail;

namespace {

// xmlFreeDoc frees the whole tree, so a node linked into a document must not be freed on its own
// as well.
struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Malformed text gives an empty pointer. The options do not merge CDATA into text, so a CDATA
// section stays a separate node, which a test below relies on. XML_PARSE_NONET keeps the parser
// off the network.
DocPtr parse(const std::string& xml) {
    return DocPtr(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "t.xml", nullptr, XML_PARSE_NONET));
}

// A document with an empty <body> root in the XHTML namespace.
struct Page {
    Page() : doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))) {
        root = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("body"), nullptr);
        xmlDocSetRootElement(doc.get(), root);
        // The null prefix makes this the default namespace. Declaring it on the root does not put
        // the root into it; xmlSetNs does that. The declaration belongs to the root and is freed
        // with the tree.
        ns = xmlNewNs(root, reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xhtml"), nullptr);
        xmlSetNs(root, ns);
    }
    DocPtr doc;
    xmlNode* root;
    xmlNs* ns;
};

}  // namespace

TEST(DocHelpers, ReadersAreNullSafe) {
    EXPECT_FALSE(isElement(nullptr));
    EXPECT_FALSE(isTextNode(nullptr));
    EXPECT_EQ(tagName(nullptr), "");
    EXPECT_EQ(headingLevel(nullptr), 0);
    EXPECT_EQ(textContent(nullptr), "");
    EXPECT_EQ(attr(nullptr, "id"), "");
    EXPECT_FALSE(hasAttr(nullptr, "id"));
    EXPECT_TRUE(childNodes(nullptr).empty());
    EXPECT_TRUE(childElements(nullptr).empty());
    EXPECT_TRUE(findAll(nullptr, [](xmlNode*) { return true; }).empty());
}

TEST(DocHelpers, NamesHeadingsAttributesAndText) {
    // The XML parser keeps TD and H3 in upper case, so the helpers have to ignore case themselves.
    // h0, h7, header and hr start like headings but are none.
    const auto doc = parse(R"(<r><TD id="">x<![CDATA[c]]></TD><H3>h</H3><h0/><h7/><header/><hr/><p a="1">t<b>u</b></p></r>)");
    ASSERT_TRUE(doc);
    const auto kids = childElements(xmlDocGetRootElement(doc.get()));
    ASSERT_EQ(kids.size(), 7u);
    EXPECT_EQ(tagName(kids[0]), "td");
    EXPECT_TRUE(hasAttr(kids[0], "id"));
    EXPECT_EQ(attr(kids[0], "id"), "");
    EXPECT_FALSE(hasAttr(kids[0], "class"));
    // libxml2 gives text nodes a name of their own, "text", so tagName has to look at the node
    // type first.
    EXPECT_EQ(tagName(kids[0]->children), "");
    EXPECT_TRUE(isTextNode(kids[0]->children));
    EXPECT_TRUE(isTextNode(kids[0]->children->next));  // CDATA counts as text
    EXPECT_EQ(headingLevel(kids[1]), 3);
    EXPECT_TRUE(isHeading(kids[1]));
    for (int i = 2; i <= 5; ++i) EXPECT_FALSE(isHeading(kids[i])) << tagName(kids[i]);
    EXPECT_EQ(textContent(kids[6]), "tu");
    EXPECT_EQ(attr(kids[6], "a"), "1");
    EXPECT_EQ(attr(kids[6]->children, "a"), "");
    EXPECT_EQ(childNodes(kids[6]).size(), 2u);
    EXPECT_EQ(childElements(kids[6]).size(), 1u);
}

TEST(DocHelpers, FindAllWalksInDocumentOrder) {
    const auto doc = parse("<r><a id='1'><a id='2'><!--c--><a id='3'/></a></a><b><a id='4'/></b><a id='5'/></r>");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    std::vector<std::string> ids;
    // The search goes on inside a match: 2 lies in 1, and 3 in 2 behind a comment.
    for (xmlNode* n : findAll(root, [](xmlNode* n) { return tagName(n) == "a"; })) ids.push_back(attr(n, "id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    const auto leaf = findAll(root->children->next->children, [](xmlNode*) { return true; });
    EXPECT_TRUE(leaf.empty());  // the root itself never counts

    // A very deep tree is walked without recursion.
    Page deep;
    // Each new element goes inside the one before, giving a chain 50000 deep, where one call per
    // level could exhaust the stack. The root is not counted, hence 50000 and not 50001.
    xmlNode* at = deep.root;
    for (int i = 0; i < 50000; ++i) at = appendElement(at, deep.ns, "d", nullptr);
    EXPECT_EQ(findAll(deep.root, [](xmlNode*) { return true; }).size(), 50000u);
}

TEST(DocHelpers, CreatesElementsAndText) {
    Page page;
    xmlNode* p = appendElement(page.root, page.ns, "p", "lead");
    // Empty text must add no node, so that an element without content keeps no children.
    appendText(p, "");
    EXPECT_EQ(p->children, nullptr);
    appendText(p, "a<b");
    EXPECT_EQ(serializeNode(p), R"(<p class="lead">a&lt;b</p>)");
    // newElement does not link the node into the tree, so freeing the document would not reach it;
    // the caller must link it or free it.
    xmlNode* loose = newElement(page.doc.get(), page.ns, "span", nullptr);
    EXPECT_EQ(loose->parent, nullptr);
    EXPECT_FALSE(hasAttr(loose, "class"));
    xmlFreeNode(loose);
    EXPECT_EQ(serializeNode(appendElement(page.root, page.ns, "br", nullptr)), "<br/>");
}

// A large page is written in many pieces; a stop asked for before the writing ends it at the
// first of them, with WorkCancelled.
TEST(DocHelpers, AStopEndsTheWritingOfALargePageAtItsFirstPiece) {
    Page page;
    const std::string words =
        "Boats leave the harbour at dawn, when the water is calm and the wind is low, and come back at dusk.";
    // A paragraph is 99 characters plus 7 for its tags, so 90000 of them make about 9.5 million,
    // over the size expected below.
    for (int i = 0; i < 90000; ++i) appendText(appendElement(page.root, page.ns, "p", nullptr), words);
    std::size_t pieces = 0;
    EXPECT_GT(serializeNode(page.root, &pieces).size(), 9'000'000u);
    EXPECT_GT(pieces, 100u);

    const std::function<bool()> stop = [] { return true; };
    // Opened only after the first, complete writing, since the stop applies from here to the end
    // of the test.
    const qb::WorkCancelScope scope(stop);
    pieces = 0;
    EXPECT_THROW(serializeNode(page.root, &pieces), qb::WorkCancelled);
    // The counter is kept up to date even when the call throws; one piece shows that the stop was
    // noticed at once.
    EXPECT_EQ(pieces, 1u);
}

TEST(DocHelpers, CopyValidId) {
    // A valid id starts with an ASCII letter or an underscore. The others are not repaired, not
    // even by trimming a blank: the target simply gets no id.
    const std::vector<std::pair<std::string, bool>> table = {
        {"sec-2", true}, {"_x", true}, {"a.b", true},  {"2col", false}, {"-x", false},
        {"a b", false},  {" a", false}, {"a ", false}, {"caf\xC3\xA9", false}, {"", false}};
    for (const auto& [id, copied] : table) {
        Page page;
        xmlNode* source = appendElement(page.root, page.ns, "div", nullptr);
        xmlSetProp(source, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>(id.c_str()));
        xmlNode* target = appendElement(page.root, page.ns, "div", nullptr);
        copyValidId(source, target);
        EXPECT_EQ(hasAttr(target, "id"), copied) << id;
        if (copied) {
            EXPECT_EQ(attr(target, "id"), id);
        }
    }
}

TEST(DocHelpers, TitleBlockAndSourceNote) {
    Page page;
    // An empty title is replaced by "Untitled", and a label with an empty value still gets its
    // line. Control characters are removed from values and from the note.
    appendTitleBlock(page.root, page.ns, "", {{"Author", "Ann \x01" "Lee"}, {"Site", ""}});
    appendSourceNote(page.root, page.ns, "From x\x02.");
    EXPECT_EQ(serializeNode(page.root),
              "<body xmlns=\"http://www.w3.org/1999/xhtml\"><h1 class=\"title\">Untitled</h1>"
              "<p class=\"meta\"><b>Author: </b>Ann Lee</p><p class=\"meta\"><b>Site: </b></p>"
              "<section class=\"source-note\"><hr/><p>From x.</p></section></body>");

    Page bare;
    // This title is not empty when it is tested, only after its control characters are removed, so
    // the heading stays empty and "Untitled" is not used.
    appendTitleBlock(bare.root, bare.ns, "\x01\x02", {});
    appendSourceNote(bare.root, bare.ns, "");
    EXPECT_EQ(serializeNode(bare.root),
              "<body xmlns=\"http://www.w3.org/1999/xhtml\"><h1 class=\"title\"/>"
              "<section class=\"source-note\"><hr/><p/></section></body>");
}

TEST(DocHelpers, AppendEscaped) {
    std::string text, attribute;
    // The last argument selects attribute rules: only then does a double quote become &quot;. The
    // apostrophe stays in both forms, and the control character is dropped.
    appendEscaped("say \"a&b\" <it's>\x01", text, false);
    appendEscaped("say \"a&b\" <it's>\x01", attribute, true);
    EXPECT_EQ(text, "say \"a&amp;b\" &lt;it's&gt;");
    EXPECT_EQ(attribute, "say &quot;a&amp;b&quot; &lt;it's&gt;");
    std::string entity = "x";
    // The text is appended to what is there, and existing entities are not recognised: the
    // ampersand of "&lt;" is escaped again, giving "x&amp;lt;".
    appendEscaped("&lt;", entity, false);
    EXPECT_EQ(entity, "x&amp;lt;");
    appendEscaped("", entity, true);
    EXPECT_EQ(entity, "x&amp;lt;");
}
