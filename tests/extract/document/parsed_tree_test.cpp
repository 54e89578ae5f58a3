// The records a parse worker sends back, read into libxml2 nodes: what a parse gives is built as
// it was sent, names as libxml2's HTML parser gives them, and anything a parse does not give (a
// worker is not trusted either) refuses the whole tree.
#include "extract/document/parsed_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extract/document/attribute_limit.h"
#include "extract/document/dom.h"
#include "support/tree_dump.h"
#include "support/web_pages.h"

namespace {

using namespace qb::extract::detail;

// Records of an html element holding head and body, the body's content written by fill.
std::string page(const std::function<void(TreeWriter&)>& fill) {
    std::string out;
    TreeWriter w(out);
    w.doctype("html", "", "");
    w.element("html", 0);
    w.element("head", 0);
    w.close();
    w.element("body", 0);
    fill(w);
    w.close();
    w.close();
    return out;
}

xmlNode* bodyOf(xmlDoc* doc) {
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* c = root != nullptr ? root->children : nullptr; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar*>("body"))) return c;
    return nullptr;
}

TEST(ParsedTree, ATreeIsBuiltAsSent) {
    const struct {
        const char* name;
        std::function<void(TreeWriter&)> fill;
        const char* body;  // treeDump of the body's children
    } cases[] = {
        {"text, comment and nesting",
         [](TreeWriter& w) {
             w.element("p", 1);
             w.attribute("class", "lead");
             w.text("a ");
             w.element("b", 0);
             w.text("b");
             w.close();
             w.comment(" c ");
             w.close();
         },
         "<p class=[lead]>T[a ]<b>T[b]</>C[ c ]</>"},
        // The value is the text itself: no references read, no table of ids entered.
        {"values as they are", [](TreeWriter& w) {
             w.element("a", 2);
             w.attribute("href", "/?a=1&amp;b=2");
             w.attribute("id", "x");
             w.close();
         },
         "<a href=[/?a=1&amp;b=2] id=[x]></>"},
        {"names in lower case, a prefix of an element's name dropped",
         [](TreeWriter& w) {
             w.element("DIV", 2);
             w.attribute("Data-X", "1");
             w.attribute("xlink:href", "#y");
             w.element("o:p", 0);
             w.close();
             w.close();
         },
         "<div data-x=[1] xlink:href=[#y]><p></></>"},
        // Names libxml2's parser never gives: such an element gives way to its children, such an
        // attribute is left out, and of two of one name the first stays.
        {"names a parser cannot give",
         [](TreeWriter& w) {
             w.element("a\"b", 1);
             w.attribute("x", "1");
             w.text("kept");
             w.element("i", 4);
             w.attribute("\"q", "1");
             w.attribute("title", "first");
             w.attribute("TITLE", "second");
             w.attribute("", "1");
             w.close();
             w.close();
         },
         "T[kept]<i title=[first]></>"},
        {"elements left open at the end", [](TreeWriter& w) {
             w.element("div", 0);
             w.text("x");
         },
         "<div>T[x]</>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XmlDocPtr doc = readParsedTree(page(c.fill), 100);
        ASSERT_TRUE(doc);
        EXPECT_EQ(qbtest::treeDump(bodyOf(doc.get())), c.body);
        EXPECT_EQ(doc->ids, nullptr);
        ASSERT_NE(doc->intSubset, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(doc->intSubset->name), "html");
    }
}

TEST(ParsedTree, WhatNoParseGivesRefusesTheTree) {
    const std::string good = page([](TreeWriter& w) { w.text("x"); });
    std::string tooManyAttributes;
    {
        TreeWriter w(tooManyAttributes);
        w.element("html", kMaxAttributes + 1);
        for (std::size_t i = 0; i <= kMaxAttributes; ++i) w.attribute("a" + std::to_string(i), "");
    }
    const auto writing = [](const std::function<void(TreeWriter&)>& fill) {
        std::string out;
        TreeWriter w(out);
        fill(w);
        return out;
    };
    const struct {
        const char* name;
        std::string records;
    } cases[] = {
        {"nothing", ""},
        {"cut short", good.substr(0, good.size() - 7)},
        {"an unknown record", good + "Z"},
        {"a close with nothing open", good + "C"},
        {"text that is not UTF-8", page([](TreeWriter& w) { w.text("caf\xE9"); })},
        {"text holding NUL", page([](TreeWriter& w) { w.text(std::string("a\0b", 3)); })},
        {"a value holding NUL", page([](TreeWriter& w) {
             w.element("p", 1);
             w.attribute("title", std::string("a\0b", 3));
         })},
        {"a first element that is not html", writing([](TreeWriter& w) { w.element("body", 0); })},
        {"a second root", good + writing([](TreeWriter& w) { w.element("html", 0); })},
        {"text outside the root", writing([](TreeWriter& w) { w.text("x"); }) + good},
        {"a doctype inside the tree", page([](TreeWriter& w) { w.doctype("html", "", ""); })},
        {"more attributes than a page may give", tooManyAttributes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readParsedTree(c.records, 100));
    }
    ASSERT_TRUE(readParsedTree(good, 100));
}

// The bound on elements and comments, from both sides; text nodes are not counted.
TEST(ParsedTree, ElementsAndCommentsPastTheBoundRefuseTheTree) {
    const auto withNodes = [](int elements, int comments) {
        return page([=](TreeWriter& w) {
            for (int i = 0; i < elements; ++i) {
                w.element("span", 0);
                w.text("t");
                w.close();
            }
            for (int i = 0; i < comments; ++i) w.comment("c");
        });
    };
    // html, head and body are three of them.
    EXPECT_TRUE(readParsedTree(withNodes(50, 47), 100));
    EXPECT_FALSE(readParsedTree(withNodes(50, 48), 100));
    EXPECT_FALSE(readParsedTree(withNodes(98, 0), 100));
}

std::string withoutEmptyValues(std::string dump) {
    for (std::size_t at = dump.find("=[]"); at != std::string::npos; at = dump.find("=[]", at)) dump.erase(at, 3);
    return dump;
}

// The records of a libxml2 tree, as a worker would write them for it.
std::string recordsOf(xmlNode* root) {
    std::string out;
    TreeWriter w(out);
    const auto text = [](const xmlChar* s) { return s == nullptr ? std::string() : reinterpret_cast<const char*>(s); };
    const auto open = [&](xmlNode* e) {
        std::uint32_t count = 0;
        for (xmlAttr* a = e->properties; a != nullptr; a = a->next) ++count;
        w.element(text(e->name), count);
        for (xmlAttr* a = e->properties; a != nullptr; a = a->next) w.attribute(text(a->name), getAttr(e, text(a->name).c_str()));
    };
    open(root);
    for (xmlNode* cur = root->children; cur != nullptr;) {
        if (cur->type == XML_ELEMENT_NODE) open(cur);
        if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) w.text(text(cur->content));
        if (cur->type == XML_COMMENT_NODE) w.comment(text(cur->content));
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        if (cur->type == XML_ELEMENT_NODE) w.close();
        while (cur != root && cur->next == nullptr) {
            cur = cur->parent;
            if (cur != root) w.close();
        }
        cur = cur == root ? nullptr : cur->next;
    }
    w.close();
    return out;
}

// The saved pages as records come back as the same trees; cut, changed or spliced, the records
// give a tree or none, never a fault.
TEST(ParsedTree, PagesComeBackWholeAndBrokenRecordsDoNoHarm) {
    const std::vector<std::string> pages = qbtest::webPageSources();
    ASSERT_FALSE(pages.empty());
    std::vector<std::string> records;
    for (const std::string& page : pages) {
        auto dom = parseHtmlDocument(page, PageParse::libxml2);
        records.push_back(recordsOf(dom->root()));
        const XmlDocPtr back = readParsedTree(records.back(), kMaxMarkupNodes);
        ASSERT_TRUE(back);
        // An empty value reads as none, as libxml2's parser reads a bare attribute.
        EXPECT_EQ(withoutEmptyValues(qbtest::treeDump(xmlDocGetRootElement(back.get()))),
                  withoutEmptyValues(qbtest::treeDump(dom->root())));
    }
    for (unsigned seed = 0; seed < 1000; ++seed) {
        std::mt19937 rng(seed);
        const std::string& page = pages[rng() % pages.size()];
        std::string broken = recordsOf(parseHtmlDocument(page.substr(rng() % page.size(), 4000), PageParse::libxml2)->root());
        for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i) {
            const std::size_t at = rng() % broken.size();
            switch (rng() % 4) {
                case 0:
                    broken[at] = static_cast<char>(rng() % 256);
                    break;
                case 1:
                    broken.resize(at);
                    break;
                case 2:
                {
                    const std::string& other = records[rng() % records.size()];
                    broken.insert(at, other.substr(rng() % other.size(), rng() % 400));
                }
                    break;
                default:
                    broken.erase(at, rng() % 64);
                    break;
            }
            if (broken.empty()) broken = "E";
        }
        const XmlDocPtr doc = readParsedTree(broken, kMaxMarkupNodes);
        if (!doc) continue;
        xmlNode* root = xmlDocGetRootElement(doc.get());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(hasTag(root, "html"));
        EXPECT_FALSE(outerHtml(root).empty());
        innerXml(root);
    }
}

}  // namespace
