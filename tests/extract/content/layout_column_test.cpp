#include "extract/content/layout_column.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/selector.h"

using namespace qb::extract::detail;

namespace {

// The ids of the nodes, "-" for one without.
std::string ids(const NodeList& nodes) {
    std::string out;
    for (const xmlNode* node : nodes) {
        if (!out.empty()) out += ' ';
        const std::string id = getAttr(node, "id");
        out += id.empty() ? "-" : id;
    }
    return out;
}

struct ColumnCase {
    const char* name;
    std::string body;
    std::string children;  // of the element with the id "root"
    std::string parent;    // of the element with the id "a"
};

// A layout table is a column of its cells, through its row groups, and a layout table that is all
// its cell holds goes on in that column. A table of data keeps its rows, and a cell that holds a
// nested table beside other words keeps it as a block of its own.
TEST(LayoutColumns, ALayoutTableIsAColumnOfItsCells) {
    const std::string values = "<tr><td id=\"a\">Parks</td><td>2</td></tr><tr><td>Roads</td><td>5</td></tr>";
    const std::vector<ColumnCase> cases = {
        {"rows of one cell",
         "<table id=\"root\"><tbody><tr><td id=\"a\"><p>One</p></td></tr><tr><td id=\"b\"><p>Two</p></td></tr></tbody>"
         "</table>",
         "a b", "root"},
        {"a row of columns, then a footer row",
         "<table id=\"root\"><tr><td id=\"a\"><p>Menu</p></td><td id=\"b\"><p>Story</p></td></tr><tr>"
         "<td id=\"c\" colspan=\"2\">Footer</td></tr></table>",
         "a b c", "root"},
        {"a layout table alone in a cell",
         "<table id=\"root\"><tr><td id=\"x\"><p>Menu</p></td><td> <table><tr><td id=\"a\"><p>One</p></td></tr><tr>"
         "<td id=\"b\"><p>Two</p></td></tr></table> </td></tr><tr><td id=\"c\"><p>Rest</p></td></tr></table>",
         "x a b c", "root"},
        {"boxes of one cell, a line break under each, a row each",
         "<table id=\"root\"><tr><td><table><tr><td id=\"a\"><p>One</p></td></tr></table><br></td></tr><tr><td>"
         "<table><tr><td id=\"b\"><p>Two</p></td></tr></table><br><br></td></tr></table>",
         "a - b - -", "root"},
        {"a layout table beside words in its cell",
         "<table id=\"root\"><tr><td id=\"w\"><p>Menu</p></td></tr><tr><td id=\"x\">Words <table><tr>"
         "<td id=\"a\"><p>One</p></td></tr><tr><td><p>Two</p></td></tr></table></td></tr></table>",
         "w x", "-"},
        {"a data table alone in a layout cell",
         "<table id=\"root\"><tr><td id=\"x\"><p>Menu</p></td></tr><tr><td id=\"y\"><table><tr><td id=\"a\">Parks</td>"
         "<td>2</td></tr><tr><td>Roads</td><td>5</td></tr></table></td></tr></table>",
         "x y", "-"},
        {"a table of data", "<table id=\"root\"><tbody id=\"rows\">" + values + "</tbody></table>", "rows", "-"},
    };
    for (const ColumnCase& c : cases) {
        auto dom = parseHtmlFragment(c.body);
        LayoutColumns columns;
        xmlNode* root = selectFirst(dom->body(), "#root");
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(ids(columns.childrenOf(root)), c.children) << c.name;
        EXPECT_EQ(ids({columns.parentOf(selectFirst(dom->body(), "#a"))}), c.parent) << c.name;
        // Read as the markup nests, every element is a block of its own.
        LayoutColumns nested(false);
        EXPECT_EQ(columns.metLayoutTable(), std::string(c.name) != "a table of data") << c.name;
        EXPECT_EQ(nested.childrenOf(root), childElements(root)) << c.name;
        EXPECT_EQ(nested.parentOf(selectFirst(dom->body(), "#a")), parentElement(selectFirst(dom->body(), "#a")))
            << c.name;
        EXPECT_FALSE(nested.metLayoutTable()) << c.name;
    }
}

// Asked for fewer children, the column gives the first of them.
TEST(LayoutColumns, ChildrenStopAtTheLimit) {
    auto dom = parseHtmlFragment(
        "<table id=\"root\"><tr><td id=\"a\"><p>One</p></td></tr><tr><td id=\"b\"><p>Two</p></td></tr></table>");
    LayoutColumns columns;
    EXPECT_EQ(ids(columns.childrenOf(selectFirst(dom->body(), "#root"), 1)), "a");
}

// A cell is a block of the page's column when no other cell of its row shows text; cells of text
// side by side are columns.
TEST(LayoutColumns, OnlyTextCellOfItsRow) {
    auto dom = parseHtmlFragment(
        "<table><tr><td>&nbsp;</td><td id=\"alone\"><p>Story</p></td><td> </td></tr>"
        "<tr><td id=\"menu\"><a href=\"/\">Home</a></td><td id=\"beside\"><p>Story</p></td></tr></table>");
    LayoutColumns columns;
    EXPECT_TRUE(columns.isOnlyTextCell(selectFirst(dom->body(), "#alone")));
    EXPECT_FALSE(columns.isOnlyTextCell(selectFirst(dom->body(), "#beside")));
    EXPECT_FALSE(columns.isOnlyTextCell(selectFirst(dom->body(), "#menu")));
}

// A layout table weighs as a division when it is one column of the page: none of its rows shows
// text in two cells, a menu of links beside the first aside. Tables of columns side by side and
// tables of data weigh as tables, and read as the markup nests, nothing weighs as a division.
TEST(LayoutColumns, ATableOfOneColumnWeighsAsADivision) {
    const std::string menu = "<td><a href=\"/\">Home</a><br><a href=\"/news\">News</a></td>";
    struct Case {
        const char* name;
        std::string table;
        bool division;
    };
    const Case cases[] = {
        {"a cell a row", "<tr><td><p>One</p></td></tr><tr><td><p>Two</p></td></tr>", true},
        {"a menu beside the first row, empty cells under it",
         "<tbody><tr>" + menu + "<td><p>One</p></td></tr><tr><td>&nbsp;</td><td><p>Two</p></td></tr></tbody>", true},
        {"a nested table alone in the second cell",
         "<tr><td><p>One</p></td><td><table><tr><td><p>Two</p></td></tr></table></td></tr>", true},
        {"two columns of text", "<tr><td><p>One</p></td><td><p>Two</p></td></tr>", false},
        {"a column of text beside a nested table and words",
         "<tr><td><p>One</p></td><td>Words<table><tr><td><p>Two</p></td></tr></table></td></tr>", false},
        {"a table of data", "<tr><th>Name</th><th>Age</th></tr><tr><td>Ann</td><td>9</td></tr>", false},
    };
    for (const Case& c : cases) {
        auto dom = parseHtmlFragment("<table id=\"t\">" + c.table + "</table>");
        const xmlNode* table = selectFirst(dom->body(), "#t");
        LayoutColumns columns;
        EXPECT_EQ(columns.weighsAsDivision(table), c.division) << c.name;
        EXPECT_FALSE(LayoutColumns(false).weighsAsDivision(table)) << c.name;
    }
}

}  // namespace
