#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "extract/text/text_utils.h"

using namespace qb::extract::detail;

namespace {
const std::string kReplacement = "\xEF\xBF\xBD";
}

TEST(IsSpaceAt, KnowsExactlyTheSpaceSet) {
    struct Case {
        std::string text;
        std::size_t pos;
        bool space;
        std::size_t len;
    };
    const Case cases[] = {
        {"\t", 0, true, 1},
        {"\r", 0, true, 1},
        {" ", 0, true, 1},
        {"\x08", 0, false, 0},
        {"\xC2\xA0", 0, true, 2},
        {"a\xC2", 1, false, 0},  // cut off: only the lead byte is there
        {"\xC2\x85", 0, false, 0},  // U+0085 is not in the set
        {"\xE1\x9A\x80", 0, true, 3},
        {"\xE2\x80\x80", 0, true, 3},
        {"\xE2\x80\x89x", 0, true, 3},
        {"\xE2\x80\x8A", 0, true, 3},
        {"\xE2\x80\x8Bx", 0, false, 0},  // zero width space
        {"\xE2\x80\xA8", 0, true, 3},
        {"\xE2\x80\xA9", 0, true, 3},
        {"\xE2\x80\xAF", 0, true, 3},
        {"\xE2\x80\xAE", 0, false, 0},
        {"\xE2\x81\x9F", 0, true, 3},
        {"\xE3\x80\x80", 0, true, 3},
        {"\xEF\xBB\xBF", 0, true, 3},
        {"\xE1\xA0\x8E", 0, false, 0},  // U+180E is not in the set
        {"\xE3\x80", 0, false, 0},
    };
    for (const Case& c : cases) {
        std::size_t len = 99;
        EXPECT_EQ(isSpaceAt(c.text, c.pos, len), c.space) << c.text;
        EXPECT_EQ(len, c.space ? c.len : 99u) << c.text;
    }
}

TEST(CollapseWhitespace, Table) {
    EXPECT_EQ(collapseWhitespace("  a \xC2\xA0\t b  "), "a b");
    EXPECT_EQ(collapseWhitespace("\xE3\x80\x80"), "");
    EXPECT_EQ(collapseWhitespace(""), "");
    EXPECT_EQ(collapseWhitespace("a\n\nb\xE2\x80\x83" "c"), "a b c");
    EXPECT_EQ(collapseWhitespace("caf\xC3\xA9  \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(collapseWhitespace("a\xC2"), "a\xC2");
}

TEST(Utf8Length, CountsLeadBytes) {
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, 😀
    EXPECT_EQ(utf8Length(mixed), 4u);
    EXPECT_EQ(utf8Length(""), 0u);
    EXPECT_EQ(utf8Length("\x80\x80"), 0u);
    EXPECT_EQ(truncateChars(mixed, 2), "a\xC3\xA9");
    EXPECT_EQ(truncateChars(mixed, 4), mixed);
    EXPECT_EQ(truncateChars(mixed, 10), mixed);
    EXPECT_EQ(truncateChars(mixed, 0), "");
    EXPECT_EQ(truncateChars("", 3), "");
}

namespace {

// What the counter must match: the collapsed copy, measured.
std::size_t copiedLength(const std::string& text) { return utf8Length(collapseWhitespace(text)); }

// The text fed in the pieces that the cut positions make.
CollapsedLength fedInPieces(const std::string& text, const std::vector<std::size_t>& cuts) {
    CollapsedLength length;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        length.add(std::string_view(text).substr(from, cut - from));
        from = cut;
    }
    length.add(std::string_view(text).substr(from));
    return length;
}

// Compares the counter with the collapsed copy for the whole text and every cut into two and
// three pieces (so each space character is also split between pieces).
void expectCountsAsTheCopy(const std::string& text) {
    const std::size_t expected = copiedLength(text);
    const bool empty = collapseWhitespace(text).empty();
    ASSERT_EQ(collapsedLength(text), expected) << testing::PrintToString(text);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        for (std::size_t j = i; j <= text.size(); ++j) {
            const CollapsedLength length = fedInPieces(text, {i, j});
            ASSERT_EQ(length.count(), expected) << testing::PrintToString(text) << " cut at " << i << ", " << j;
            ASSERT_EQ(length.empty(), empty) << testing::PrintToString(text) << " cut at " << i << ", " << j;
        }
    }
}

}  // namespace

TEST(CollapsedLength, CountsAsTheCollapsedCopy) {
    const std::string cases[] = {
        "",
        "   ",
        "a",
        "  a  b  ",
        "a\n\nb\xE2\x80\x83" "c",
        "\t\n\v\f\r x \t\n\v\f\r",
        "\x08\x7F\x1F",                         // controls that are not spaces
        "\xC2\xA0x\xC2\xA0",                    // no-break spaces around a letter
        "x\xC2",                                // a lead byte cut off at the end
        "x\xC2 ",
        "\xC2\xC2\xA0y",                        // a lead byte before a whole space
        "\xC2\x85",                             // U+0085 is not a space
        "\xE2\x80\x80z\xE2\x80\x8A",            // the ends of the U+2000..U+200A range
        "\xE2\x80\x8Bz",                        // zero width space is not one
        "\xE2\xE2\x80\x80z",                    // a lead byte, then a whole space
        "\xE2\x80",                             // two bytes of a space, cut off
        "\xE2\x80x",
        "z\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAFz\xE2\x80\xAE",
        "\xE2\x81\x9Fz\xE2\x81\x9E",
        "\xE1\x9A\x80z\xE1\x9A\x81",
        "\xE3\x80\x80z\xE3\x80\x81",
        "\xEF\xBB\xBFz\xEF\xBB\xBE\xEF\xBC\x8C",  // byte order mark, then two that are not spaces
        "\x80 \x80",                            // stray continuation bytes count nothing
        " \x80 ",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "\xE1\xA0\x8E",                         // U+180E is not a space
    };
    for (const std::string& text : cases) expectCountsAsTheCopy(text);
}

TEST(CollapsedLength, AgreesOnEveryShortMixOfSpaceBytes) {
    // Every string of up to four bytes over the bytes that make or nearly make the spaces.
    const std::string bytes = std::string(" a\t") + "\xC2\xA0\xE2\x80\x81\x9F\x8A\xEF\xBB\xBF\xE3";
    std::vector<std::string> level = {""};
    for (int n = 1; n <= 4; ++n) {
        std::vector<std::string> next;
        for (const std::string& prefix : level) {
            for (char b : bytes) {
                next.push_back(prefix + b);
                expectCountsAsTheCopy(next.back());
                if (HasFatalFailure()) return;
            }
        }
        level = std::move(next);
    }
}

TEST(Shortened, CutsOnlyPastTheLimit) {
    const std::string limit = std::string(279, 'a') + "\xC3\xA9";  // 280 code points
    EXPECT_EQ(shortened(limit, kExcerptChars), limit);
    EXPECT_EQ(shortened(limit + "b", kExcerptChars), std::string(277, 'a') + "...");
    EXPECT_EQ(shortened("abcd efgh", 8), "abcd...");  // no blank before the dots
    EXPECT_EQ(shortened("abcd efg", 8), "abcd efg");
    EXPECT_EQ(shortened("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5), "\xC3\xA9\xC3\xA9...");
    EXPECT_EQ(shortened("", 3), "");
}

TEST(TrimEnd, RemovesOnlyTrailingSpaces) {
    EXPECT_EQ(trimEnd("x\xC2\xA0 \n"), "x");
    EXPECT_EQ(trimEnd("  x"), "  x");
    EXPECT_EQ(trimEnd(" \xE3\x80\x80 "), "");
    EXPECT_EQ(trimEnd("\xC3\xA9\xE2\x80\x8B "), "\xC3\xA9\xE2\x80\x8B");
    EXPECT_EQ(trimEnd("a\xC2"), "a\xC2");
}

TEST(PercentDecode, Table) {
    EXPECT_EQ(percentDecode("a%2Bb+c%zz%4", false), "a+b+c%zz%4");
    EXPECT_EQ(percentDecode("a%2Bb+c%zz%4", true), "a+b c%zz%4");
    EXPECT_EQ(percentDecode("%2b%2B", false), "++");
    EXPECT_EQ(percentDecode("%00", false), std::string(1, '\0'));
    EXPECT_EQ(percentDecode("%C3", false), "\xC3");
    EXPECT_EQ(percentDecode("%C3%A9", false), "\xC3\xA9");
    EXPECT_EQ(percentDecode("%", false), "%");
    EXPECT_EQ(percentDecode("%41", false), "A");
}

TEST(EncodeUriComponent, Table) {
    EXPECT_EQ(encodeUriComponent("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    EXPECT_EQ(encodeUriComponent("-_.!~*'()"), "-_.!~*'()");
    EXPECT_EQ(encodeUriComponent(std::string(1, '\0')), "%00");
    EXPECT_EQ(encodeUriComponent("AZaz09"), "AZaz09");
    EXPECT_EQ(encodeUriComponent("?&=#%+"), "%3F%26%3D%23%25%2B");
    EXPECT_EQ(percentDecode(encodeUriComponent("x y\xFF/%"), false), "x y\xFF/%");
}

TEST(EscapeHtml, FiveCharacters) {
    EXPECT_EQ(escapeHtml("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
    EXPECT_EQ(escapeHtml("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(escapeHtml(""), "");
}

TEST(NoCase, AsciiOnly) {
    EXPECT_TRUE(startsWithNoCase("HTTPS://x", "https://"));
    EXPECT_TRUE(startsWithNoCase("abc", ""));
    EXPECT_FALSE(startsWithNoCase("ab", "abc"));
    EXPECT_TRUE(equalsNoCase("", ""));
    EXPECT_TRUE(equalsNoCase("MiXeD", "mixed"));
    EXPECT_FALSE(equalsNoCase("\xC3\x89", "\xC3\xA9"));  // É and é
    EXPECT_FALSE(equalsNoCase("abc", "ab"));
}

TEST(ToXmlSafeText, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("A\0B", 3), "AB"},
        {"\xC0\x80", kReplacement + kReplacement},
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"\xEF\xBF\xBE", ""},
        {"\xEF\xBF\xBF", ""},
        {"a\tb\nc\rd", "a\tb\nc\rd"},
        {"\x01\x1F", ""},
        {"\x7F\xC2\x80\xC2\x9F", "\x7F\xC2\x80\xC2\x9F"},  // DEL and C1 controls stay
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"\xE2\x82", kReplacement + kReplacement},
        {"\xE2\x82x", kReplacement + kReplacement + "x"},
        {"\xF8\x88\x80\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
        {"\xE0\x9F\xBF", kReplacement + kReplacement + kReplacement},  // overlong three-byte form
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(toXmlSafeText(c.in), c.out) << c.in;
}

TEST(SplitWords, SplitsAtEveryUnicodeSpace) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t\n ", {}},
        {"a b", {"a", "b"}},
        {" a\xC2\xA0" "b\xE3\x80\x80" "c\xEF\xBB\xBF", {"a", "b", "c"}},
        {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // a zero-width space is not white space
        {"a\xC2", {"a\xC2"}},
        {"x\xE2\x80\xAFy\xE2\x81\x9Fz", {"x", "y", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitWords(c.text), c.words) << c.text;
}

TEST(FirstNonEmpty, TheFirstStringWithAnyByte) {
    EXPECT_EQ(firstNonEmpty({"", "  ", "Real"}), "  ");
    EXPECT_EQ(firstNonEmpty({"", ""}), "");
    EXPECT_EQ(firstNonEmpty({}), "");
}
