/*
 * Checks that normalizeDate turns ISO stamps, numeric dates and dates inside prose into one UTC
 * form with milliseconds, and gives an empty string for what it does not accept as a date. Three
 * tables of input and expected text feed the same parameterized test body, so a new case needs
 * only a new row. formatIsoDate is then called directly with numeric parts, to reach values such
 * as year -1 or a 99-hour offset without going through text. A last test feeds both kinds of text
 * at great length. The cases share no state and can run in any order.
 */
#include "extract/text/date_normalize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qb::extract::detail::formatIsoDate;
using qb::extract::detail::normalizeDate;

struct DateCase {
    const char* input;
    const char* expected;  // "" when the text is not a date
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateCase; without it a failing case would be shown as the raw bytes of two pointers. The quotes
// make leading and trailing blanks visible.
void PrintTo(const DateCase& c, std::ostream* os) { *os << "'" << c.input << "'"; }

class NormalizeDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(NormalizeDateTest, GivesTheUtcStampOrNothing) {
    EXPECT_EQ(normalizeDate(GetParam().input), GetParam().expected);
}

// An offset is subtracted to reach UTC, which can change the day or year: 00:30 at +01:00 on 1
// January 2024 is 23:30 on 31 December 2023. Hour 24 and second 60 are accepted and carry over,
// while hour 25, minute 60 and second 61 are refused. The year is padded to four characters with
// its sign counted, so -0044 comes out as -044.
INSTANTIATE_TEST_SUITE_P(
    Iso, NormalizeDateTest,
    ::testing::Values(DateCase{"2024-05-06", "2024-05-06T00:00:00.000Z"},
                      DateCase{"2024-05-06 UTC", "2024-05-06T00:00:00.000Z"},
                      DateCase{"  2024-05-06\t", "2024-05-06T00:00:00.000Z"},
                      DateCase{"2024-05-06T10:30:00+02:00", "2024-05-06T08:30:00.000Z"},
                      DateCase{"2024-05-06T10:30:15,123456-0530", "2024-05-06T16:00:15.123Z"},
                      DateCase{"2024-05-06t10:30:15.5z", "2024-05-06T10:30:15.500Z"},
                      DateCase{"2024-05-06T10:30+05", "2024-05-06T05:30:00.000Z"},
                      DateCase{"2024-05-06 10:30:00 GMT", "2024-05-06T10:30:00.000Z"},
                      DateCase{"2024-05-06T10:30:00.000Z", "2024-05-06T10:30:00.000Z"},
                      DateCase{"2024-05-06T23:30:00-01:00", "2024-05-07T00:30:00.000Z"},
                      DateCase{"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00.000Z"},
                      DateCase{"2024-12-31T24:00:00Z", "2025-01-01T00:00:00.000Z"},
                      DateCase{"2016-12-31T23:59:60Z", "2017-01-01T00:00:00.000Z"},
                      DateCase{"2024-02-29", "2024-02-29T00:00:00.000Z"},
                      DateCase{"2000-02-29", "2000-02-29T00:00:00.000Z"},
                      DateCase{"2023-02-29", ""}, DateCase{"1900-02-29", ""}, DateCase{"2024-04-31", ""},
                      DateCase{"2024-05-06T25:00:00Z", ""}, DateCase{"2024-05-06T10:60:00Z", ""},
                      DateCase{"2024-05-06T10:30:61Z", ""},
                      DateCase{"2024-05-06T10:30:00 utc", ""},  // lower-case zones are not ISO, and no year word
                      DateCase{"+002024-05-06", "2024-05-06T00:00:00.000Z"},
                      DateCase{"-0044-03-15", "-044-03-15T00:00:00.000Z"},
                      DateCase{"12345-01-01", "12345-01-01T00:00:00.000Z"},
                      DateCase{"1969-12-31T23:59:59Z", "1969-12-31T23:59:59.000Z"},
                      DateCase{"0000-03-01", "0000-03-01T00:00:00.000Z"},
                      DateCase{"2024-05-06T10:30:00+05:3", ""}, DateCase{"2024-05-06T10:30:00+053", ""},
                      DateCase{"2024-05-06T10:305", ""}, DateCase{"2024-05-006", ""},
                      DateCase{"2024-05-06T10:30:00.Z", ""}));

// Missing parts become the first month or day. Slashed dates are read month first, and 13/4/2024
// is refused rather than swapped to day first.
INSTANTIATE_TEST_SUITE_P(
    YearMonthAndNumeric, NormalizeDateTest,
    ::testing::Values(DateCase{"2024", "2024-01-01T00:00:00.000Z"}, DateCase{"2024-07", "2024-07-01T00:00:00.000Z"},
                      DateCase{"2024-13", ""}, DateCase{"2024-00", ""},
                      DateCase{"7/4/2024", "2024-07-04T00:00:00.000Z"},
                      DateCase{"12/31/1999", "1999-12-31T00:00:00.000Z"}, DateCase{"13/4/2024", ""},
                      DateCase{"2024/05/06", ""}, DateCase{"06.05.2024", ""}, DateCase{"20240506", ""}));

// A time without a zone counts as UTC, and zone names shift it: 3:30 PM EST is 15:30 plus 5 hours,
// 20:30. With several candidates the later year wins in "2023 May 2024", but the first usable day
// in "May 3 4 2024"; a 0 is passed over as a day. A month without a year gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Prose, NormalizeDateTest,
    ::testing::Values(DateCase{"", ""}, DateCase{"   ", ""}, DateCase{"\xC2\xA0", ""},
                      DateCase{"Tue, 14 May 2024 10:00:00 GMT", "2024-05-14T10:00:00.000Z"},
                      DateCase{"Tue, 14 May 2024 10:00:00 +0200", "2024-05-14T08:00:00.000Z"},
                      DateCase{"Tue, 14 May 2024 10:00:00 gmt+01:00", "2024-05-14T09:00:00.000Z"},
                      DateCase{"May 5th, 2024 3:30 PM EST", "2024-05-05T20:30:00.000Z"},
                      DateCase{"May 5th, 2024 3:30pm", "2024-05-05T15:30:00.000Z"},
                      DateCase{"June 1, 2024 9:15 PDT", "2024-06-01T16:15:00.000Z"},
                      DateCase{"12 September 2024 12:15", "2024-09-12T12:15:00.000Z"},
                      DateCase{"Jan 1 2024 12:15 am", "2024-01-01T00:15:00.000Z"},
                      DateCase{"Jan 1 2024 12:15 pm", "2024-01-01T12:15:00.000Z"},
                      DateCase{"Jan 1 2024 0:30 pm", "2024-01-01T12:30:00.000Z"},
                      DateCase{"Jan 1 2024 10:00:30", "2024-01-01T10:00:30.000Z"},
                      DateCase{"March 2024", "2024-03-01T00:00:00.000Z"},
                      DateCase{"1st of March 2024", "2024-03-01T00:00:00.000Z"},
                      DateCase{"3rd. Sept 2024", "2024-09-03T00:00:00.000Z"},
                      DateCase{"15 janvier 2024", "2024-01-15T00:00:00.000Z"},
                      DateCase{"MAY 7. 2024", "2024-05-07T00:00:00.000Z"},
                      DateCase{"5 May", ""}, DateCase{"tue 2024", ""},
                      DateCase{"2023 May 2024", "2024-05-01T00:00:00.000Z"},
                      DateCase{"May 3 4 2024", "2024-05-03T00:00:00.000Z"},
                      DateCase{"May 0 3 2024", "2024-05-03T00:00:00.000Z"},
                      DateCase{"Jan 1 2024 10:00 +1", "2024-01-01T10:00:00.000Z"},
                      DateCase{"Feb 30 2024", ""}, DateCase{"Jan 1 2024 25:00", ""},
                      DateCase{"Posted on Jan 2, 2024 at 10:00 utc", "2024-01-02T10:00:00.000Z"},
                      DateCase{"yesterday", ""}));

// The last two arguments are milliseconds and the zone offset in minutes, which is subtracted.
TEST(FormatIsoDate, ValidatesAndCarries) {
    EXPECT_EQ(formatIsoDate(2024, 5, 6, 10, 0, 0, 7, 0), "2024-05-06T10:00:00.007Z");
    EXPECT_EQ(formatIsoDate(2024, 5, 6, 10, 0, 0, 0, 120), "2024-05-06T08:00:00.000Z");
    // The offset is 6039 minutes, or 4 days, 4 hours and 39 minutes; taken from midnight on 6 May
    // it leaves 19:21 on 1 May.
    EXPECT_EQ(formatIsoDate(2024, 5, 6, 0, 0, 0, 0, 99 * 60 + 99), "2024-05-01T19:21:00.000Z");
    // Parts below their range give an empty string instead of borrowing from the next larger unit.
    EXPECT_EQ(formatIsoDate(2024, 0, 6, 0, 0, 0, 0, 0), "");
    EXPECT_EQ(formatIsoDate(2024, 5, 0, 0, 0, 0, 0, 0), "");
    EXPECT_EQ(formatIsoDate(2024, 5, 6, -1, 0, 0, 0, 0), "");
    // Year -1 is a common year of the proleptic calendar, year 0 a leap year.
    EXPECT_EQ(formatIsoDate(0, 3, 1, 0, 0, 0, 0, 1), "0000-02-29T23:59:00.000Z");
    EXPECT_EQ(formatIsoDate(-1, 3, 1, 0, 0, 0, 0, 1), "-001-02-28T23:59:00.000Z");
    // Hour 24 carries through day, month and year, and the year grows to seven digits uncut.
    EXPECT_EQ(formatIsoDate(999999, 12, 31, 24, 0, 0, 0, 0), "1000000-01-01T00:00:00.000Z");
}

TEST(NormalizeDate, LongTextsDoNotHurt) {
    // A huge fraction is cut to milliseconds; long prose is scanned word by word.
    EXPECT_EQ(normalizeDate("2024-05-06T10:30:15." + std::string(200000, '9') + "Z"), "2024-05-06T10:30:15.999Z");
    std::string prose;
    for (int i = 0; i < 20000; ++i) prose += "word ";
    // The date follows 100,000 bytes without a month name, so it is found only if the scan reaches
    // the end.
    EXPECT_EQ(normalizeDate(prose + "May 5 2024"), "2024-05-05T00:00:00.000Z");
    // A run of digits this long fits no built-in integer and must still end as "not a date".
    EXPECT_EQ(normalizeDate(std::string(300000, '1')), "");
}

}  // namespace
