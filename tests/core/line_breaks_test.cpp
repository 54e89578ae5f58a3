// Text broken into lines of a width: at spaces, beside Han and kana, and never so that a line
// starts with a closing bracket, stop or small kana or ends with an opening bracket.
#include "core/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line_break_classes.h"
#include "core/output_text.h"

namespace {

// Every code point one unit wide.
float unit(char32_t) { return 1.0f; }

// Only the bytes from begin to end are taken and next is ignored, so blanks or a line feed dropped
// at a break do not show up in the expected lines. "one   two" at width 4 gives "one" and "two",
// with no trace of the three spaces.
std::vector<std::string> drawn(const std::string& text, float width) {
    std::vector<std::string> out;
    for (const qb::TextLine& line : qb::textLines(text, width, unit)) out.push_back(text.substr(line.begin, line.end - line.begin));
    return out;
}

TEST(LineBreaks, BreakWhereTheScriptAllowsAndKeepPunctuationWithItsText) {
    struct Case {
        const char* name;
        std::string text;
        // In the units of the measure passed along; with one unit per code point it is a count of
        // characters. Zero means no limit, so then only line feeds break.
        float width;
        std::vector<std::string> lines;
    };
    // A forbidden break moves back to the nearest place that is allowed. For "ab。。。" at 4, cutting
    // after four characters would start the next line with a stop, and so would a cut before
    // either of the other two stops. The cut falls between a and b instead, giving "a" and "b。。。".
    // When a run holds nothing but stops there is no such place, and it is cut at the width.
    const std::vector<Case> cases = {
        {"kana and kanji break anywhere", "あいうえおかきくけこ", 3, {"あいう", "えおか", "きくけ", "こ"}},
        {"a comma that just fits stays", "あいう、えお", 4, {"あいう、", "えお"}},
        {"a comma past the width takes the character before it along", "あいう、えお", 3, {"あい", "う、え", "お"}},
        {"a full stop past the width", "今日は晴れ。明日", 5, {"今日は晴", "れ。明日"}},
        {"closing bracket and stop after it", "「はい」。次", 4, {"「は", "い」。次"}},
        {"an opening bracket goes down with what it opens", "あい「う」", 3, {"あい", "「う」"}},
        {"small kana and the prolonged sound mark", "ちょっとコーヒー", 3, {"ちょっ", "とコー", "ヒー"}},
        {"iteration marks", "時々、人々", 3, {"時々、", "人々"}},
        {"middle dot, colon and question mark", "ジョン・スミス：誰？はい", 4, {"ジョン・", "スミス：", "誰？はい"}},
        {"halfwidth forms", "ｱｲｳ｡ｴｵ", 3, {"ｱｲ", "ｳ｡ｴ", "ｵ"}},
        {"chinese quotes and fullwidth colon", "我们说：“你好。”然后", 5, {"我们", "说：“你", "好。”然后"}},
        {"chinese fullwidth comma and brackets", "这是（一个）例子，好", 3, {"这是", "（一", "个）例", "子，好"}},
        {"korean breaks at spaces", "한국어 문장은 띄어쓰기로", 7, {"한국어 문장은", "띄어쓰기로"}},
        {"latin breaks at spaces", "The quick brown fox", 10, {"The quick", "brown fox"}},
        {"blanks at a break are left out", "one   two", 4, {"one", "two"}},
        {"latin punctuation stays with its word", "Hello, world! (yes)", 7, {"Hello,", "world!", "(yes)"}},
        {"brackets stay with what they hold", "a (b) c", 4, {"a", "(b)", "c"}},
        {"quotes in latin text", "He said \"yes\" now", 9, {"He said", "\"yes\" now"}},
        {"mixed japanese and latin", "日本語とEnglishの本", 8, {"日本語と", "Englishの", "本"}},
        {"arabic breaks at spaces", "مرحبا بالعالم الجميل", 13, {"مرحبا بالعالم", "الجميل"}},
        {"hebrew breaks at spaces", "שלום עולם יפה", 9, {"שלום עולם", "יפה"}},
        {"the ideographic space breaks", "あい\u3000うえ", 3, {"あい", "うえ"}},
        {"a no-break space holds", "a\u00A0b c", 3, {"a\u00A0b", "c"}},
        {"a zero width space breaks", "abc\u200Bdef", 4, {"abc\u200B", "def"}},
        {"a word longer than the line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a long word starts a line of its own", "to abcdefghij", 4, {"to", "abcd", "efgh", "ij"}},
        {"a run of stops wider than the line is cut", "。。。。。", 2, {"。。", "。。", "。"}},
        {"a cut run keeps stops off the start where it can", "ab。。。", 4, {"a", "b。。。"}},
        {"a cut thai run", "ภาษาไทย", 3, {"ภาษ", "าไท", "ย"}},
        {"a character wider than the line stands alone", "あい", 0.5f, {"あ", "い"}},
        {"combining marks stay with their letter", "e\u0301e\u0301e\u0301", 4, {"e\u0301e\u0301", "e\u0301"}},
        {"conjuncts stay whole", "क्षत्रिय", 1, {"क्ष", "त्रि", "य"}},
        {"bytes that are not utf-8", "ab\xFF\xFE" "cd", 3, {"ab\xFF", "\xFE" "cd"}},
        {"line feeds", "ab\ncd", 10, {"ab", "cd"}},
        {"a last line feed ends the last line", "ab\n", 10, {"ab"}},
        {"empty lines", "\n\nx", 10, {"", "", "x"}},
        {"empty text", "", 10, {""}},
        {"no width breaks at line feeds only", "あいう、えお\nか", 0, {"あいう、えお", "か"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawn(c.text, c.width), c.lines);
        // The count comes from a call of its own, so it is held to the same table as the lines
        // themselves; the two must agree even for empty text, which has one line.
        EXPECT_EQ(qb::lineCount(c.text, c.width, unit), c.lines.size());
        // Each line starts where the one before said, and leaves out only blanks or a line feed.
        std::size_t at = 0;
        // This second walk checks the offsets that drawn() does not show. With "one   two" the
        // first line has end 3 and next 6, so the second must begin at 6.
        for (const qb::TextLine& line : qb::textLines(c.text, c.width, unit)) {
            EXPECT_EQ(line.begin, at);
            EXPECT_LE(line.end, line.next);
            // What lies between end and next is text the reader never sees, so it may hold blanks
            // or a line feed and no other character.
            for (const char32_t cp : qb::utf8ToUtf32(c.text.substr(line.end, line.next - line.end)))
                EXPECT_TRUE(cp == '\n' || (qb::lineBreakFlags(cp) & qb::line_break::kSpace)) << "U+" << std::hex << static_cast<unsigned>(cp);
            at = line.next;
        }
        // The last next must reach the end of the text, or a tail would be lost unnoticed. For
        // "ab\n" the single line ends at 2 and its next is 3, which takes in the line feed.
        EXPECT_EQ(at, c.text.size());
    }
}

TEST(LineBreaks, WidthsAddUpByCharacterAndBlanksAtTheEndTakeNone) {
    // Wide kana, narrow letters and a mark of no width of its own.
    const auto widths = [](char32_t cp) { return cp >= 0x3000 ? 2.0f : (cp == 0x301 ? 0.0f : 1.0f); };
    struct Case {
        std::string text;
        float width;
        std::size_t lines;
    };
    // In the last row the second letter would bring the line to 2, past 1.5, so it goes down and
    // takes its mark with it.
    const std::vector<Case> cases = {
        {"あいう、", 8, 1},       // 8 wide: fits exactly
        {"あいう、", 7.99f, 2},   // a hair less: the comma and the kana before it go down
        {"ab   ", 2, 1},          // the blanks after the last word take no room
        {"e\u0301e\u0301", 2, 1},  // the marks take none
        {"e\u0301e\u0301", 1.5f, 2},
    };
    for (const Case& c : cases) {
        // The width is part of the trace because the same text stands in more than one row.
        SCOPED_TRACE(c.text + " at " + std::to_string(c.width));
        EXPECT_EQ(qb::lineCount(c.text, c.width, widths), c.lines);
    }
}

TEST(LineBreakClasses, FollowTheUnicodeClassesOfEastAsianPunctuation) {
    using namespace qb::line_break;
    struct Case {
        const char* name;
        const char* characters;
        // A row names the flags its characters must have, not the full set, so a character may
        // carry others as well.
        std::uint8_t flags;  // each has these among its flags
    };
    const std::vector<Case> cases = {
        {"closing brackets, stops and commas", "、。，．」』）］｝〉》】〕｡｣､", kNoStart | kIdeographic},
        {"exclamation and question marks, colons", "！？：；", kNoStart | kIdeographic},
        {"small kana, sound mark, iteration marks, middle dot",
         "ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶーｰ々ゝゞヽヾ・･", kNoStart | kIdeographic},
        {"opening brackets", "「『（【〔［｛〈《｢", kNoEnd | kIdeographic},
        {"ascii closing punctuation", ")]}!?,.:;", kNoStart},
        {"ascii opening brackets", "([{", kNoEnd},
        {"quotation marks", "“”‘’\"'", kQuote},
        {"han, kana and fullwidth letters", "漢字かなカナｱＡ𠮷", kIdeographic},
        {"blanks", " \t\u3000", kSpace},
        {"no-break spaces", "\u00A0\u202F\u2060", kGlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char32_t cp : qb::utf8ToUtf32(c.characters)) {
            // The number is traced since blanks and joiners cannot be told apart in printed
            // output.
            SCOPED_TRACE(static_cast<unsigned>(cp));
            // Masking with the row's flags and comparing with the same flags demands all of them:
            // 、 fails if it has kNoStart without kIdeographic.
            EXPECT_EQ(qb::lineBreakFlags(cp) & c.flags, c.flags);
        }
    }
    // Letters of scripts that break at spaces, and Hangul, have none.
    for (const char32_t cp : qb::utf8ToUtf32("aZ9éжשعกक한")) EXPECT_EQ(qb::lineBreakFlags(cp), 0) << static_cast<unsigned>(cp);
}

}  // namespace
