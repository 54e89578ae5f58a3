// The date box: what it shows of a stored date, and what a typed text stores.
#include <gtest/gtest.h>

#include "app/core/article/date_box.h"

namespace {

using qb::app::dateBoxText;
using qb::app::publishedFromDateBox;

constexpr const char* kStamp = "2024-03-14T05:00:00.000Z";

TEST(DateBox, ShowsTheDayTheBooksWrite) {
    const std::pair<std::string, std::string> cases[] = {
        {kStamp, "2024-03-14"},
        {"2024-03-14", "2024-03-14"},
        {"2024-03-14T23:59:59.999Z", "2024-03-14"},
        {"", ""},
        {"2024-3-14", "2024-3-14"},  // not a stamp: shown as stored
        {"yesterday", "yesterday"},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(dateBoxText(stored), shown) << stored;
}

TEST(DateBox, ATextStoresItsStampKeepsWhatItShowsOrIsRefused) {
    struct Case {
        const char* text;
        const char* stored;
        const char* expected;
        bool understood;
    };
    const Case cases[] = {
        {"2024-03-14", kStamp, kStamp, true},  // as shown: untouched
        {" 2024-03-14\t", kStamp, kStamp, true},
        {"2024-03-15", kStamp, "2024-03-15T00:00:00.000Z", true},
        {"2024-03-14", "", "2024-03-14T00:00:00.000Z", true},
        {"2024-02-29", kStamp, "2024-02-29T00:00:00.000Z", true},  // the last day of a leap February
        {"2024-02-30", kStamp, "", false},                        // one past it
        {"2023-02-29", kStamp, "", false},
        {"2024-03-1", kStamp, "", false},  // half typed
        {"March 15, 2024", kStamp, "2024-03-15T00:00:00.000Z", true},
        {"", kStamp, "", true},  // emptied: no date
        {"   ", kStamp, "", true},
        {"soon", kStamp, "", false},
        {"yesterday", "yesterday", "yesterday", true},  // an older free text, untouched
    };
    for (const Case& c : cases) {
        const qb::app::DateBoxValue v = publishedFromDateBox(c.text, c.stored);
        EXPECT_EQ(v.publishedAt, c.expected) << c.text << " over " << c.stored;
        EXPECT_EQ(v.understood, c.understood) << c.text << " over " << c.stored;
    }
}

}  // namespace
