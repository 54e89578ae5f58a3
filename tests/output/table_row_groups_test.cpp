// Pages whose tables write a foot (and heads) in every place a page may: the extracted body keeps
// each row, the head's rows first and the foot's last, as a browser shows them, in the body's
// form, and the book of each passes the EPUB validator with the table kept, read as lines or
// dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "output/epub_article.h"
#include "support/body_checks.h"
#include "support/epubcheck.h"

using namespace qb::output;

namespace {

// Each entry holds one whole page under test: `name` ends up in the page title, the failure trace
// and the book's file name, so it has to differ from entry to entry. `table` is the markup as a
// page would write it, and `rows` is the order expected after extraction, not the order of the
// markup.
struct TablePage {
    const char* name;
    std::string table;
    std::vector<std::string> rows;  // the first cell of each row, in the order the book holds them
};

// Both cells carry the text, but the second adds " value", so a search for the text between ">"
// and "<" meets only the first cell: row("Quay") gives a td with "Quay" and a td with "Quay
// value". Passing "th" turns both cells into header cells.
std::string row(const std::string& first, const char* cell = "td") {
    return std::string("<tr><") + cell + ">" + first + "</" + cell + "><" + cell + ">" + first + " value</" + cell +
           "></tr>";
}

// The list is built on the first call and lives until the program ends, so both tests may hold
// references into it. With two feet the expected order is "Later" before "Total": the foot written
// first comes out last.
const std::vector<TablePage>& tablePages() {
    static const std::vector<TablePage> pages = {
        {"foot-before-body",
         "<table><thead>" + row("Stop", "th") + "</thead><tfoot>" + row("Total") + "</tfoot><tbody>" +
             row("Quay") + row("Mill") + "</tbody></table>",
         {"Stop", "Quay", "Mill", "Total"}},
        {"foot-after-body",
         "<table><caption>Fares</caption><thead>" + row("Stop", "th") + "</thead><tbody>" + row("Quay") +
             "</tbody><tfoot>" + row("Total") + "</tfoot></table>",
         {"Stop", "Quay", "Total"}},
        {"foot-alone-before-rows",
         "<table><tfoot>" + row("Total") + "</tfoot>" + row("Quay") + row("Mill") + "</table>",
         {"Quay", "Mill", "Total"}},
        {"two-feet-and-a-head-below",
         "<table><tfoot>" + row("Total") + "</tfoot><tbody>" + row("Quay") + "</tbody><tfoot>" + row("Later") +
             "</tfoot><thead>" + row("Stop", "th") + "</thead></table>",
         {"Stop", "Quay", "Later", "Total"}},
        {"two-heads",
         "<table><thead>" + row("Stop", "th") + "</thead><thead>" + row("Again", "th") + "</thead><tbody>" +
             row("Quay") + "</tbody></table>",
         {"Stop", "Again", "Quay"}},
    };
    return pages;
}

// The table stands between two paragraphs inside an article element, so the extractor gets a
// complete page and not a bare fragment.
qb::Article extractTablePage(const TablePage& page) {
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = std::string("<!DOCTYPE html><html><head><title>Timetable ") + page.name +
                    "</title></head><body><article><h1>The valley line</h1><p>The Saturday trains up the "
                    "valley, with the fares of each stop, as the conductor keeps them on the back of a ticket.</p>" +
                    page.table +
                    "<p>The seventh train runs on Saturdays only, from Easter to the end of October.</p>"
                    "</article></body></html>";
    input.sourceUrl = "https://valley.example/timetable.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

}  // namespace

TEST(TableRowGroups, RowsKeepTheirOrderHeadFirstFootLast) {
    for (const TablePage& page : tablePages()) {
        SCOPED_TRACE(page.name);
        const qb::Article a = extractTablePage(page);
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
        std::size_t from = 0;
        for (const std::string& first : page.rows) {
            // Searching from the previous hit checks presence and order at once: a row that stands
            // too early in the body lies before `from` and is not found. `from` need not move past
            // the hit, because the texts within one page differ.
            const std::size_t at = a.bodyHtml.find(">" + first + "<", from);
            ASSERT_NE(at, std::string::npos) << first << " missing or out of order in\n" << a.bodyHtml;
            from = at;
        }
    }
}

TEST(TableRowGroups, EveryBookPassesEpubcheck) {
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    qbtest::EpubBatch books;
    for (const TablePage& page : tablePages()) {
        const qb::Article a = extractTablePage(page);
        // Three ways of handling tables for each of the five pages make fifteen books. The number
        // of the enum value goes into the file name and keeps the three books of one page apart.
        for (const auto tables : {qb::TableHandling::keep, qb::TableHandling::linearize, qb::TableHandling::drop}) {
            qb::BuildOptions o;
            o.style.tableHandling = tables;
            books.add(std::string(page.name) + "-" + std::to_string(static_cast<int>(tables)) + ".epub",
                      buildEpub(a, o, {}).data);
        }
    }
    const auto results = books.check();
    // Without this count a batch that returned no results would pass, as the loop below would have
    // nothing to look at.
    ASSERT_EQ(results.size(), books.size());
    for (const auto& [path, result] : results) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}
