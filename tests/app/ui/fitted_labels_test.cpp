// A line of items laid on rows: whole items on each row, a row's edge never inside an item
// or after a separator. The labels of a form in one column beside their items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/fitted_labels.h"
#include "app/ui/headless_imgui.h"

using namespace qb::app;

namespace {

TEST(ItemRows, SplitAtEverySeparator) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"3 min read - ~2 pages - 12 img (12 loaded)", {"3 min read", "~2 pages", "12 img (12 loaded)"}},
        {"a -  - b", {"a", "", "b"}},
        {"a-b - c", {"a-b", "c"}},
    };
    for (const auto& [line, items] : cases) EXPECT_EQ(splitItems(line, " - "), items) << line;
}

TEST(ItemRows, EachRowHoldsWholeItemsAndNoDanglingSeparator) {
    const auto bytes = [](const std::string& s) { return static_cast<float>(s.size()); };
    const std::vector<std::string> items = {"3 min read", "~2 pages", "480 words", "120 img (120 loaded)", "3 headings"};
    // "3 min read - ~2 pages - 480 words" is 33 bytes, the whole line 69.
    struct Case {
        float width;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {69, {"3 min read - ~2 pages - 480 words - 120 img (120 loaded) - 3 headings"}},
        {68, {"3 min read - ~2 pages - 480 words - 120 img (120 loaded)", "3 headings"}},
        {33, {"3 min read - ~2 pages - 480 words", "120 img (120 loaded) - 3 headings"}},
        {32, {"3 min read - ~2 pages", "480 words - 120 img (120 loaded)", "3 headings"}},
        {20, {"3 min read", "~2 pages - 480 words", "120 img (120 loaded)", "3 headings"}},
        {19, {"3 min read", "~2 pages", "480 words", "120 img ... loaded)", "3 headings"}},  // too wide alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(itemRows(items, " - ", c.width, bytes), c.rows);
    }
    EXPECT_TRUE(itemRows({}, " - ", 100, bytes).empty());
}

// A running job's name shows whole: beside its bar and button while it fits there, else alone
// on its row with them on the next; only a name wider than the whole row is shortened, beside
// them. Each limit from both sides.
TEST(JobNamePlace, TheNameShowsWholeWheneverTheRowHoldsIt) {
    struct Case {
        const char* what;
        float available, name, parts;
        float room;
        bool beside;
    };
    const Case cases[] = {
        {"room to spare", 260, 90, 160, 100, true},
        {"exactly enough beside", 260, 100, 160, 100, true},
        {"one pixel too wide beside", 260, 101, 160, 260, false},
        {"a short name, the parts too wide beside it", 266, 104, 170, 266, false},
        {"exactly the row", 260, 260, 160, 260, false},
        {"wider than the row", 260, 261, 160, 100, true},
        {"a long address", 330, 900, 160, 170, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobNamePlace place = jobNamePlace(c.available, c.name, c.parts);
        EXPECT_FLOAT_EQ(place.room, c.room);
        EXPECT_EQ(place.partsBeside, c.beside);
    }
}

// A box keeps the width that shows its widest item: beside the button while the row holds both,
// else alone on its row, the button on the next. Each limit from both sides.
TEST(BoxButtonRow, TheBoxKeepsItsWidestItemWhole) {
    struct Case {
        const char* what;
        float available, box, button, spacing;
        float width;
        bool beside;
    };
    const Case cases[] = {
        {"room to spare", 400, 200, 90, 8, 302, true},
        {"exactly enough beside", 298, 200, 90, 8, 200, true},
        {"one pixel short beside", 297, 200, 90, 8, 297, false},
        {"the row just holds the box", 200, 200, 90, 8, 200, false},
        {"the row narrower than the box", 199, 200, 90, 8, 199, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoxButtonRow row = boxButtonRow(c.available, c.box, c.button, c.spacing);
        EXPECT_FLOAT_EQ(row.box, c.width);
        EXPECT_EQ(row.buttonBeside, c.beside);
    }
}

// A form's labels stand whole in one column right of their items, which end one above the other;
// once an item would be narrower than the least width, the widest label goes above it. The limit from
// both sides: the widest label's item exactly the least width, and one pixel more asked.
TEST(ColumnLabel, TheLabelsStandWholeInOneColumn) {
    qbtest::HeadlessImGui imgui;
    const char* const labels[] = {"name", "user name", "default format##form"};
    struct Row {
        std::string given;
        float right = 0;  // of the item and its label
    };
    struct Case {
        const char* what;
        float leastMore;  // the least width, beyond what the widest label leaves its item
        bool above;       // the widest label goes above its item
    };
    const Case cases[] = {{"room to spare", -200, false}, {"exactly the least", 0, false}, {"one pixel short", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Row> rows;
        float column = 0, inner = 0, end = 0;
        imgui.frame([&] {
            char text[16] = "";
            column = labelColumnWidth({labels[0], labels[1], labels[2]});
            inner = ImGui::GetStyle().ItemInnerSpacing.x;
            end = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            const float least = ImGui::GetContentRegionAvail().x - column - inner + c.leastMore;
            for (const char* label : labels) {
                const std::string given = columnLabel(label, column, least);
                ImGui::InputText(given.c_str(), text, sizeof text);
                rows.push_back({given, ImGui::GetItemRectMax().x});
            }
        });
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_FLOAT_EQ(column, ImGui::CalcTextSize("default format").x);
        EXPECT_EQ(rows[0].given, "name");
        EXPECT_EQ(rows[1].given, "user name");
        EXPECT_EQ(rows[2].given, c.above ? "##default format##form" : "default format##form");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_LE(rows[i].right, end + 0.5f) << labels[i];
            if (c.above) continue;
            // The item ends where the column begins.
            const float label = ImGui::CalcTextSize(labels[i], nullptr, true).x;
            EXPECT_NEAR(rows[i].right - label - inner, end - column - inner, 0.5f) << labels[i];
        }
    }
}

}  // namespace
