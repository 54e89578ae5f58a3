// Stand-ins for what a 16-bit text box cannot hold: which characters get one, the form a box
// edits and the bytes that come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/stand_in_chars.h"

using qb::app::StandInTable;

namespace {

// U+E000 + n as UTF-8.
std::string standIn(unsigned n) {
    const char32_t cp = 0xE000 + n;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST(StandInChars, EachCharacterA16BitBoxLosesIsEditedAsAStandInAndComesBackByteForByte) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string edit;
        std::vector<char32_t> entries;
    };
    const Case cases[] = {
        {"Harbour notes", "Harbour notes", {}},
        {"Tea 😀 time", "Tea " + standIn(0) + " time", {0x1F600}},
        {"😀 and 😀 again 🍵", standIn(0) + " and " + standIn(0) + " again " + standIn(1), {0x1F600, 0x1F375}},
        {"𠮷野家", standIn(0) + "野家", {0x20BB7}},                                    // a supplementary ideograph
        {"🇯🇵 Tokyo", standIn(0) + standIn(1) + " Tokyo", {0x1F1EF, 0x1F1F5}},            // a flag is two
        {"مرحبا 👋 بالعالم", "مرحبا " + standIn(0) + " بالعالم", {0x1F44B}},               // right-to-left around it
        {"Ünïcödé ✓ ☃ \uFFFD", "Ünïcödé ✓ ☃ \uFFFD", {}},                              // the rest of the BMP stays
        {"\uE000\uF8FF 😀", standIn(0) + standIn(1) + " " + standIn(2), {0xE000, 0xF8FF, 0x1F600}},  // private use
        {"\U0010FFFD end", standIn(0) + " end", {0x10FFFD}},
        {"a\xff" "b\xc3", "a" + standIn(0) + "b" + standIn(1),                             // bytes that are not UTF-8
         {StandInTable::kStrayByte + 0xFF, StandInTable::kStrayByte + 0xC3}},
        {"\xed\xa0\x80", standIn(0) + standIn(1) + standIn(2),                             // an encoded surrogate
         {StandInTable::kStrayByte + 0xED, StandInTable::kStrayByte + 0xA0, StandInTable::kStrayByte + 0x80}},
        {"a\0b"s, "a" + standIn(0) + "b", {0}},                                           // NUL would end the box's text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StandInTable table;
        const std::optional<std::string> edit = table.toEdit(c.text);
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(*edit, c.edit);
        EXPECT_EQ(table.entries(), c.entries);
        EXPECT_EQ(table.fromEdit(*edit), c.text);
        // The same table gives the same form again, and a box's edits around the stand-ins come back.
        EXPECT_EQ(table.toEdit(c.text), c.edit);
        EXPECT_EQ(table.fromEdit("[" + *edit + "]x"), "[" + c.text + "]x");
    }
}

TEST(StandInChars, TypedCharactersJoinTheTableAndUnknownPrivateUseStaysAsItIs) {
    StandInTable table;
    ASSERT_EQ(table.toEdit("Tea 😀"), "Tea " + standIn(0));
    EXPECT_EQ(table.standIn(0x1F600), 0xE000u);  // known: its own stand-in
    EXPECT_EQ(table.standIn(0x1F375), 0xE001u);  // typed: a new one
    EXPECT_EQ(table.fromEdit("Tea " + standIn(0) + standIn(1)), "Tea 😀🍵");
    // A private-use character past the table's end was never handed out: it is kept as it is.
    EXPECT_EQ(table.fromEdit(standIn(7)), standIn(7));
    // A fresh table for a text that already holds private-use characters.
    StandInTable other;
    ASSERT_EQ(other.toEdit("\uE001"), standIn(0));
    EXPECT_EQ(other.standIn(0x1F600), 0xE001u);
    EXPECT_EQ(other.fromEdit(standIn(0) + standIn(1)), "\uE001😀");
}

TEST(StandInChars, TheTableHoldsAsManyEntriesAsThePrivateUseArea) {
    ASSERT_EQ(qb::app::kStandInCount, 6400u);
    std::string full;
    for (std::size_t i = 0; i < 6400; ++i) {
        const char32_t cp = 0x10000 + static_cast<char32_t>(i);
        full += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    StandInTable fits;
    const std::optional<std::string> edit = fits.toEdit(full);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(fits.entries().size(), 6400u);
    EXPECT_EQ(fits.fromEdit(*edit), full);
    EXPECT_FALSE(fits.standIn(0x1F600).has_value());  // full: nothing new
    EXPECT_EQ(fits.standIn(0x10000), 0xE000u);        // what it holds still has its own

    StandInTable over;
    EXPECT_FALSE(over.toEdit(full + "😀").has_value());  // one more than the area holds
}

}  // namespace
