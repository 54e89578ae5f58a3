#include "extract/content/table_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/output_text.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/content_score.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "support/cpu_growth.h"

using namespace qb::extract::detail;

namespace {

struct TableCase {
    const char* name;
    std::string table;  // the first table of the fragment is asked about
    bool data;
};

// Data: headings, a caption, a header row group, or rows of cells of one shape with values in
// them, a value taking one line or more, also beside a block. Layout: a row of columns, rows of
// one column, rows of unlike shapes (a menu of links and lines in one, none in the next), rows
// whose every cell holds the page's blocks. A nested table's parts are its own.
TEST(TableParts, ATableHoldsDataOrLaysOutAPage) {
    const std::string values = "<tr><td>Parks</td><td>2 million</td></tr><tr><td>Roads</td><td>5 million</td></tr>";
    const std::vector<TableCase> cases = {
        {"header cells", "<table><tr><th>Dish</th><th>Price</th></tr><tr><td>Stew</td><td>14.5</td></tr></table>",
         true},
        {"a header cell in a row group", "<table><tbody><tr><th>Dish</th></tr><tr><td>Stew</td></tr></tbody></table>",
         true},
        {"a caption", "<table><caption>Funds</caption><tr><td><p>Parks</p></td></tr></table>", true},
        {"a header row group", "<table><thead><tr><td>Fund</td></tr></thead><tr><td>Parks</td></tr></table>", true},
        {"rows of values alike", "<table>" + values + "</table>", true},
        {"rows of values alike in row groups",
         "<table><tbody>" + values + "</tbody><tfoot><tr><td>Total</td><td>7 million</td></tr></tfoot></table>",
         true},
        {"rows alike, the notes in paragraphs",
         "<table><tr><td>2.1</td><td><p>Heights</p></td></tr><tr><td>2.0</td><td><p>Times</p></td></tr></table>", true},
        {"one row of values", "<table><tr><td>Parks</td><td>2 million</td></tr></table>", false},
        {"a row of columns", "<table><tr><td><p>Article</p></td><td><p>Letters</p></td></tr></table>", false},
        {"rows of one cell", "<table><tr><td>Home</td></tr><tr><td>Contact</td></tr></table>", false},
        {"rows of unlike counts",
         "<table><tr><td colspan=\"3\">Menu</td></tr><tr><td></td><td><p>Section</p></td><td></td></tr></table>",
         false},
        {"rows alike, every cell holding blocks",
         "<table><tr><td><ul><li>Link</li></ul></td><td><p>Opening</p></td></tr>"
         "<tr><td><ul><li>Link</li></ul></td><td><p>Rest</p></td></tr></table>",
         false},
        {"rows as many cells, blocks in unlike cells",
         "<table><tr><td>Logo</td><td>Banner</td></tr><tr><td><ul><li>Home</li></ul></td><td><p>Article</p></td></tr>"
         "</table>",
         false},
        {"rows of a menu of links and lines beside text, then of an empty cell beside text",
         "<table><tr><td><a href=\"/\">Home</a><br><a href=\"/boats\">Boats</a></td><td>Opening<br><br>More</td></tr>"
         "<tr><td>&nbsp;</td><td>Rest<br><br>End</td></tr></table>",
         false},
        {"rows of a word and its part of speech beside a paragraph",
         "<table><tr><td>bollard<br><i>noun</i></td><td><p>A short post on the quay.</p></td></tr>"
         "<tr><td>astern<br><i>adverb</i></td><td><p>Behind the boat.</p></td></tr></table>",
         true},
        {"rows of a paragraph beside a price of two lines",
         "<table><tr><td><p>Adult, one way</p></td><td>6.50<br>(5.50 online)</td></tr>"
         "<tr><td><p>Family, two adults</p></td><td>18.00<br>(15.00 online)</td></tr></table>",
         true},
        {"rows of values, one of two lines",
         "<table><tr><td>09:00</td><td>North quay</td></tr><tr><td>11:30<br>Sundays 12:00</td><td>Old dock</td></tr>"
         "</table>",
         true},
        {"rows of values of two lines each",
         "<table><tr><td>Office<br>Quay Street</td><td>9:00<br>17:00</td></tr>"
         "<tr><td>Market<br>Old dock</td><td>5:00<br>11:00</td></tr></table>",
         true},
        {"rows alike, one column of links parted by a line break",
         "<table><tr><td>1998</td><td><a href=\"/a\">Ann Lowe</a><br><a href=\"/b\">Tom Baines</a></td></tr>"
         "<tr><td>2004</td><td><a href=\"/c\">Ann Lowe</a><br><a href=\"/d\">Tom Baines</a></td></tr></table>",
         true},
        {"a nested table's header cells",
         "<table><tr><td><table><tr><th>Version</th></tr></table></td><td><p>Letters</p></td></tr></table>", false},
    };
    for (const TableCase& c : cases) {
        auto dom = parseHtmlFragment(c.table);
        const xmlNode* table = selectFirst(dom->body(), "table");
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(holdsData(table), c.data) << c.name;
    }
}

// A cell spans rows when its rowspan's leading number is above one, or 0 (to the end of its group).
TEST(TableParts, SpansRows) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<td>", false},
        {"<td rowspan=\"1\">", false},
        {"<td rowspan=\"01\">", false},
        {"<td rowspan=\"x\">", false},
        {"<td rowspan=\"2\">", true},
        {"<td rowspan=\" 3 \">", true},
        {"<td rowspan=\"10\">", true},
        {"<td rowspan=\"0\">", true},
        {"<td rowspan=\"99999999999999999999\">", true},
    };
    for (const auto& [cell, spans] : cases) {
        auto dom = parseHtmlFragment("<table><tr>" + cell + "x</td></tr></table>");
        EXPECT_EQ(spansRows(selectFirst(dom->body(), "td")), spans) << cell;
    }
}

TEST(TableParts, OwnCellsAreTheTablesOwnInOrder) {
    auto dom = parseHtmlFragment(
        "<table id=\"outer\"><tbody><tr><td id=\"a\"><table><tr><td id=\"inner\">x</td></tr></table></td>"
        "<th id=\"b\">y</th></tr></tbody><tr><td id=\"c\">z</td></tr></table>");
    const xmlNode* outer = selectFirst(dom->body(), "#outer");
    std::vector<std::string> ids;
    for (const xmlNode* cell : ownCells(outer)) ids.push_back(getAttr(cell, "id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    const xmlNode* inner = selectFirst(dom->body(), "#inner");
    EXPECT_EQ(owningTable(inner), selectFirst(outer, "table"));
    EXPECT_EQ(owningTable(outer), outer);
}

// Tables of thousands of rows with a named cell in each below the headline's row, and tables
// nested thousands deep with a named cell in each and the article in the innermost: each table's
// shape is read once, and the column the layout tables make is read once, from the headline on.
TEST(TableParts, ManyRowsAndNestedTablesAreReadInLinearTime) {
    const std::string paragraph =
        "<p>The council met again on Wednesday, and members argued, at length, about the harbour wall.</p>";
    const auto rows = [&](std::size_t count) {
        return "<table><tr><td>Menu</td></tr><tr><td><h1>The harbour wall</h1></td></tr>" +
               qb::repeatString("<tr><td class=\"comment\">A letter</td><td>" + paragraph +
                                "</td><td><a href=\"/more\">More</a><br><a href=\"/back\">Back</a></td></tr>",
                                count) +
               "</table>";
    };
    const auto nested = [&](std::size_t count) {
        return qb::repeatString("<table><tr><td class=\"comment\">A letter</td><td>", count) +
               qb::repeatString(paragraph, 4) + qb::repeatString("</td></tr></table>", count);
    };
    const std::map<std::size_t, std::pair<std::string, std::string>> pages = {
        {500, {rows(500), nested(500)}}, {4000, {rows(4000), nested(4000)}}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t count) {
            for (const std::string& body : {pages.at(count).first, pages.at(count).second}) {
                auto dom = parseHtmlDocument("<html><head><title>The harbour wall</title></head><body>" + body +
                                             "</body></html>");
                removeHiddenAndUnlikely(*dom, dom->body(), true);
                EXPECT_TRUE(scoreArticle(*dom, "").found);
            }
        },
        500, 4000);
    EXPECT_LT(growth, 20.0);
}

}  // namespace
