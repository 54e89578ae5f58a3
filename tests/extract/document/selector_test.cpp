/*
 * Checks how selector text is parsed and which elements the parsed form finds. The parsing tests
 * look into the result directly: a list holds groups split at commas, a group holds compounds
 * split at blanks, and a compound holds a tag, ids, classes and attribute tests. The others run
 * selectors on small parsed fragments and compare the id attributes of what comes back, so order
 * is tested along with membership. Besides searches below a node, they cover a search along
 * siblings, a walk up to ancestors and a test of a single node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/selector.h"

using namespace qb::extract::detail;

namespace {

// The id attributes of the selected elements, joined by blanks.
std::string ids(const NodeList& nodes) {
    // No match gives an empty string, which the tables write as "". A lone match without an id
    // would look the same, so every element of kPage carries one.
    std::string out;
    for (xmlNode* n : nodes) {
        if (!out.empty()) out += ' ';
        out += getAttr(n, "id");
    }
    return out;
}

// Built from near misses: p1 has the class Note where d1 has note, p2 joins two classes with a
// no-break space, and m1 and m2 differ only in the case of their property. The nested divs d1 and
// d2 allow selectors that need more than one ancestor.
const char* kPage =
    "<div id=d1 class=\"note main\">"
    "  <p id=p1 class=Note>one <a id=a1 href=\"#top\" rel=\"author nofollow\">x</a></p>"
    "  <p id=p2 class=\"note\xC2\xA0wide\" data-x=\"\">two <a id=a2 href=\"https://e.org/x\">y</a></p>"
    "  <div id=d2 class=byline><span id=s1 class=author>me</span></div>"
    "</div>"
    "<meta id=m1 property=\"Article:Tag\" content=t>"
    "<meta id=m2 property=\"article:tag\" content=u>"
    "<section id=x1 itemprop=author><span id=s2 itemprop=name>n</span></section>";

}  // namespace

TEST(ParseSelector, GroupsAndCompounds) {
    const SelectorList list = parseSelector(
        "[rel=\"author\"], [itemprop=\"author\"] [itemprop=\"name\"], [itemprop=\"author\"], .byline .author, "
        ".author-name");
    // Fatal, because the lines below index into the groups.
    ASSERT_EQ(list.groups.size(), 5u);
    EXPECT_EQ(list.groups[1].compounds.size(), 2u);
    ASSERT_EQ(list.groups[3].compounds.size(), 2u);
    // Compounds are kept as written, outermost ancestor first, so the element to be selected is
    // described by the last one.
    EXPECT_EQ(list.groups[3].compounds[0].classes, std::vector<std::string>{"byline"});
    EXPECT_EQ(list.groups[3].compounds[1].classes, std::vector<std::string>{"author"});
    const AttributeTest& t = list.groups[0].compounds[0].attributes.at(0);
    EXPECT_EQ(t.name, "rel");
    EXPECT_EQ(t.op, "=");
    EXPECT_EQ(t.value, "author");

    // Tag and attribute names are lowered, A to a and HREF to href. An empty op stands for a test
    // that only asks whether the attribute is there.
    const CompoundSelector c = parseSelector("A.note#top[HREF]").groups.at(0).compounds.at(0);
    EXPECT_EQ(c.tag, "a");
    EXPECT_EQ(c.ids, std::vector<std::string>{"top"});
    EXPECT_EQ(c.attributes.at(0).name, "href");
    EXPECT_EQ(c.attributes.at(0).op, "");
}

TEST(ParseSelector, EmptyGroupsAreDropped) {
    EXPECT_TRUE(parseSelector("").empty());
    EXPECT_TRUE(parseSelector(" , ,, ").empty());
    // Text that yields no compound leaves no group either, so it selects nothing rather than
    // everything.
    EXPECT_TRUE(parseSelector("!()").empty());
    EXPECT_EQ(parseSelector(",a,,b ,").groups.size(), 2u);
    EXPECT_EQ(parseSelector("a , b").groups.size(), 2u);
}

TEST(ParseSelector, AttributeTests) {
    struct Case {
        const char* text;
        const char* name;
        const char* op;
        const char* value;
        // Set by an i after the value. An unquoted value needs a blank before it, since "vi" is
        // itself a value; after a closing quote none is needed.
        bool ignoreCase;
    };
    const Case cases[] = {
        {"[a]", "a", "", "", false},
        {"[ A = b ]", "a", "=", "b", false},
        {"[a='x, y]']", "a", "=", "x, y]", false},
        {"[a^=\"#\"]", "a", "^=", "#", false},
        {"[a^=#]", "a", "^=", "", false},  // "#" is not a name byte
        {"[a=https://x/y]", "a", "=", "https:", false},
        {"[a=\"v\" i]", "a", "=", "v", true},
        {"[a=\"v\"I]", "a", "=", "v", true},
        {"[a=v i]", "a", "=", "v", true},
        {"[a=vi]", "a", "=", "vi", false},
        {"[a|=v]", "a", "", "", false},
        {"[a* =v]", "a", "*", "", false},
        {"[a~=\"unclosed", "a", "~=", "unclosed", false},
        {"[a$", "a", "$", "", false},
    };
    for (const Case& c : cases) {
        const SelectorList list = parseSelector(c.text);
        ASSERT_EQ(list.groups.size(), 1u) << c.text;
        const AttributeTest& t = list.groups[0].compounds.at(0).attributes.at(0);
        EXPECT_EQ(t.name, c.name) << c.text;
        EXPECT_EQ(t.op, c.op) << c.text;
        EXPECT_EQ(t.value, c.value) << c.text;
        EXPECT_EQ(t.ignoreCase, c.ignoreCase) << c.text;
    }
}

TEST(SelectAll, MatchesTheTable) {
    auto dom = parseHtmlFragment(kPage);
    xmlNode* body = dom->body();
    struct Case {
        const char* selector;
        const char* ids;
    };
    // Ids in one compound must all hold, so "#p1#p2" finds nothing. An empty value matches an
    // empty attribute under "=", but nothing under "^=" or "~="; that is also why "a[href^=#]"
    // finds nothing, its value having been read as empty.
    const Case cases[] = {
        {"p", "p1 p2"},
        {"DIV", "d1 d2"},
        {"div > p", "p1 p2"},      // the child combinator reads as a descendant one
        {"div>p", "p1 p2"},        // one compound: the later name wins
        {"div p a", "a1 a2"},
        {"*.note", "d1 p2"},
        {".Note", "p1"},
        {".note.main", "d1"},
        {".wide", "p2"},           // split at a no-break space
        {"#p1#p2", ""},
        {"#s1", "s1"},
        {"a:hover", ""},
        {"p:first-child", ""},
        {":not(.note)", ""},
        {"[data-x]", "p2"},
        {"[data-x=\"\"]", "p2"},
        {"[data-x^=\"\"]", ""},
        {"[data-x~=\"\"]", ""},
        {"a[href^=\"#\"]", "a1"},
        {"a[href^=#]", ""},
        {"a[href$=\"/x\"]", "a2"},
        {"a[href*=\"e.org\"]", "a2"},
        {"[rel~=nofollow]", "a1"},
        {"[rel~=follow]", ""},
        {"meta[property=\"article:tag\"]", "m2"},
        {"meta[property=\"article:tag\" i]", "m1 m2"},
        {"[rel=\"author\"], [rel~=author], [itemprop=\"author\"] [itemprop=\"name\"], .byline .author", "a1 s1 s2"},
        {"html p", "p1 p2"},       // ancestors above the start node count
        {"section *", "s2"},
        {"", ""},
    };
    // Results follow the document, not the groups: in the row with four groups a1 comes from the
    // second, s1 from the fourth and s2 from the third, yet they are listed a1 s1 s2.
    for (const Case& c : cases) EXPECT_EQ(ids(selectAll(body, c.selector)), c.ids) << c.selector;

    // An element that matches several groups is listed once.
    EXPECT_EQ(ids(selectAll(body, "p, .note, #p2")), "d1 p1 p2");
    // The star must find exactly the elements below the start node, whatever their number.
    EXPECT_EQ(selectAll(body, "*").size(), descendantElements(body).size());
    EXPECT_TRUE(selectAll(nullptr, "p").empty());
}

TEST(SelectFirst, StopsAtTheFirstInDocumentOrder) {
    auto dom = parseHtmlFragment(kPage);
    // p1 wins although span is the first group, because it stands before any span in the page.
    EXPECT_EQ(getAttr(selectFirst(dom->body(), "span, p"), "id"), "p1");
    EXPECT_EQ(getAttr(selectFirst(dom->body(), "a"), "id"), "a1");
    EXPECT_EQ(selectFirst(dom->body(), "table"), nullptr);
    EXPECT_EQ(selectFirst(nullptr, "p"), nullptr);
    // The start node itself is not a candidate.
    xmlNode* p1 = selectFirst(dom->body(), "#p1");
    EXPECT_EQ(selectFirst(p1, "p"), nullptr);
}

TEST(FindFirstFrom, LooksAtTheNodeItsFollowingSiblingsAndBelow) {
    auto dom = parseHtmlFragment("<i id=i0></i>text<b id=b1><i id=i1></i></b><!--c--><i id=i2></i>");
    xmlNode* b1 = selectFirst(dom->body(), "#b1");
    const SelectorList i = parseSelector("i");
    // i1 lies inside b1 and is met before the sibling i2; i0 stands before b1 and is not looked
    // at.
    EXPECT_EQ(getAttr(findFirstFrom(b1, i), "id"), "i1");
    EXPECT_EQ(getAttr(findFirstFrom(b1, parseSelector("b")), "id"), "b1");
    EXPECT_EQ(getAttr(findFirstFrom(b1->prev, i), "id"), "i1");  // starts at a text node
    // The search does not climb: i1 has no following siblings, and i2 is a sibling of its parent.
    // The result is null, for which getAttr gives an empty string.
    EXPECT_EQ(getAttr(findFirstFrom(selectFirst(dom->body(), "#i1"), parseSelector("#i2")), "id"), "");
    EXPECT_EQ(findFirstFrom(nullptr, i), nullptr);
}

TEST(Closest, WalksUpFromTheNodeItself) {
    auto dom = parseHtmlFragment(kPage);
    xmlNode* a1 = selectFirst(dom->body(), "#a1");
    EXPECT_EQ(closest(a1, "a"), a1);
    EXPECT_EQ(getAttr(closest(a1, "div"), "id"), "d1");
    // The nearest element wins, not the first group: .note alone would lead up to d1, since p1's
    // class is Note, but p already holds at p1.
    EXPECT_EQ(getAttr(closest(a1, ".note, p"), "id"), "p1");
    EXPECT_EQ(closest(a1, "table"), nullptr);
    // The walk ends at once on a text node, even though its parent is the link asked for.
    EXPECT_EQ(closest(a1->children, "a"), nullptr);  // a text node is not an element
    EXPECT_EQ(closest(nullptr, "a"), nullptr);
}

TEST(MatchesAny, TestsGroupsInOrder) {
    auto dom = parseHtmlFragment(kPage);
    xmlNode* s1 = selectFirst(dom->body(), "#s1");
    EXPECT_TRUE(matchesAny(parseSelector("table, .author"), s1));
    // s1 has just two div ancestors, d2 and d1, so a selector asking for two holds and the next
    // one, asking for three, fails.
    EXPECT_TRUE(matchesAny(parseSelector("div div span"), s1));
    EXPECT_FALSE(matchesAny(parseSelector("div div div span"), s1));
    EXPECT_FALSE(matchesAny(parseSelector("p span"), s1));
    EXPECT_FALSE(matchesAny(SelectorList{}, s1));
    EXPECT_FALSE(matchesAny(parseSelector("span"), nullptr));
    // A list outlives the document it was used on.
    const SelectorList kept = parseSelector(".author");
    // Frees the tree, so s1 must not be used from here on.
    dom.reset();
    auto other = parseHtmlFragment("<b class=author>x</b>");
    EXPECT_EQ(selectAllParsed(other->body(), kept).size(), 1u);
}

TEST(ClassList, TokensOfTheClassAttribute) {
    auto dom = parseHtmlFragment("<p class=\" a  b\tc \">x</p><p>y</p>");
    const NodeList ps = selectAll(dom->body(), "p");
    // Runs of blanks and tabs, and those at either end, give no empty tokens.
    EXPECT_EQ(classList(ps[0]), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(classList(ps[1]).empty());
    EXPECT_TRUE(classList(nullptr).empty());
    EXPECT_TRUE(hasClass(ps[0], "b"));
    EXPECT_FALSE(hasClass(ps[0], "B"));
    // An empty name is no token, so it is never found, even on an element that has classes.
    EXPECT_FALSE(hasClass(ps[0], ""));
    EXPECT_FALSE(hasClass(nullptr, "a"));
}
