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

}  // namespace
