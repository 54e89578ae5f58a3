// A line of items laid on rows: whole items on each row, a row's edge never inside an item
// or after a separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/fitted_labels.h"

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

}  // namespace
