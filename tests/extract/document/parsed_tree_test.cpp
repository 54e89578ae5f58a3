// The records a parse worker sends back, read into libxml2 nodes: what a parse gives is built as
// it was sent, names as libxml2's HTML parser gives them, and anything a parse does not give (a
// worker is not trusted either) refuses the whole tree.
#include "extract/document/parsed_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract/document/attribute_limit.h"
#include "support/tree_dump.h"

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

}  // namespace
