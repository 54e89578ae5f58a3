// Where characters start: text is cut only between the characters a reader sees.
#include "core/text_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cuts the text between neighbouring offsets. The list closes with the size of the text, so it
// holds one entry more than there are characters: "Ёж" gives 0, 2, 4 and two pieces of two bytes.
// For an empty text the closing 0 stands alone and the loop does not run.
std::vector<std::string> split(const std::string& text) {
    const std::vector<std::size_t> starts = qb::characterStarts(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) out.push_back(text.substr(starts[i], starts[i + 1] - starts[i]));
    return out;
}

TEST(CharacterStarts, KeepSequencesMarksAndFlagsWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> characters;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"ascii", "ab c", {"a", "b", " ", "c"}},
        {"cyrillic", "Ёж", {"Ё", "ж"}},
        {"japanese", "イヌ童話", {"イ", "ヌ", "童", "話"}},
        {"han before ascii and east asian punctuation", "字a、，」", {"字", "a", "、", "，", "」"}},
        {"han with a variation selector", "葛\U000E0100字", {"葛\U000E0100", "字"}},
        {"past the bmp", "𠮷😀", {"𠮷", "😀"}},
        {"flags", "🇯🇵🇫🇷", {"🇯🇵", "🇫🇷"}},
        {"a lone half of a flag", "🇯🇵🇫x", {"🇯🇵", "🇫", "x"}},
        {"combining accent", "Cafe\u0301!", {"C", "a", "f", "e\u0301", "!"}},
        {"kana sound mark", "か\u3099", {"か\u3099"}},
        {"arabic vowel marks", "مَرْ", {"مَ", "رْ"}},
        {"skin tone and selector", "👋🏽❤\uFE0F", {"👋🏽", "❤\uFE0F"}},
        {"joined emoji", "👨\u200D👩\u200D👧 a", {"👨\u200D👩\u200D👧", " ", "a"}},
        {"devanagari vowel signs", "किताबें", {"कि", "ता", "बें"}},
        {"conjuncts", "क्षत्रिय", {"क्ष", "त्रि", "य"}},
        {"a virama before a space or a digit", "क् ख्१", {"क्", " ", "ख्", "१"}},
        {"bengali conjunct", "ক্ষমা", {"ক্ষ", "মা"}},
        {"tamil keeps its visible virama apart", "க்க", {"க்", "க"}},
        {"a virama joins no letter of another script", "क्ক", {"क्", "ক"}},
        {"thai vowels and tone marks", "ที่นี่", {"ที่", "นี่"}},
        {"halfwidth kana sound mark", "ｶﾞ", {"ｶﾞ"}},
        {"a mark with nothing before it", "\u0301a", {"\u0301", "a"}},
        {"stray bytes stand alone", "a\xFF\xCC\x81" "b", {"a", "\xFF", "\xCC\x81", "b"}},
        {"a cut sequence", "ж\xE6\x97", {"ж", "\xE6", "\x97"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text), c.characters);
        // Called for the empty text too, so the list must hold its closing offset even when there
        // are no characters; back() on an empty vector would be undefined.
        EXPECT_EQ(qb::characterStarts(c.text).back(), c.text.size());
        EXPECT_EQ(qb::characterCount(c.text), c.characters.size());
        // Walked one character at a time, the same characters.
        std::vector<std::string> walked;
        // Ends only if each call returns an offset past the one it was given; a call that stood
        // still would add empty strings without end.
        for (std::size_t at = 0; at < c.text.size();) {
            const std::size_t next = qb::nextCharacterStart(c.text, at);
            walked.push_back(c.text.substr(at, next - at));
            at = next;
        }
        EXPECT_EQ(walked, c.characters);
    }
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string first;
    };
    // A count past the end gives the whole text and zero gives nothing. "6 ма" is four characters
    // in six bytes, and the two flags are two characters in sixteen, so a cut by bytes or by code
    // points would fail here.
    const Case cases[] = {
        {"2024-05-06T07:08", 10, "2024-05-06"},
        {"abc", 10, "abc"},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {"6 мая 2024 года", 4, "6 ма"},
        {"🇯🇵🇫🇷 trip", 2, "🇯🇵🇫🇷"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qb::firstCharacters(c.text, c.count), c.first) << c.text << " " << c.count;
}

// A long text shortened to any width keeps as many whole characters at each end as fit, however
// far into the text the cut falls.
TEST(MiddleEllipsis, LongTextsKeepWholeCharactersAtBothEnds) {
    // The six take 1, 3, 9, 8, 2 and 1 bytes, so a cut reckoned in bytes soon falls inside a
    // character. No two neighbours join into one, which keeps the offsets recorded below true
    // character starts; two flags or a bare mark side by side could break that.
    const std::vector<std::string> characters = {"a", "e\u0301", "क्ष", "🇯🇵", "ж", " "};
    constexpr std::size_t kCount = 3000;
    std::string text;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < kCount; ++i) {
        starts.push_back(text.size());
        text += characters[i % characters.size()];
    }
    starts.push_back(text.size());
    // One unit of width per character, the three dots included, so a room of 8 means eight
    // characters.
    const auto width = [](const std::string& s) { return static_cast<float>(qb::characterCount(s)); };
    for (const std::size_t room : {8u, 100u, 1000u, 2999u, 3000u}) {
        SCOPED_TRACE(room);
        const std::string shown = qb::middleEllipsis(text, static_cast<float>(room), width);
        // At 3000 the text just fits and comes back without dots; at 2999 four characters give way
        // to the three dots.
        if (room >= kCount) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // k / 2 characters before the dots and (k - 1) / 2 after them: k - 1 and the dots fill the room.
        const std::size_t k = room - 2;
        // With a room of 8, k is 6: three characters from the front, the dots, then the last two
        // from starts[2998], which makes 3 + 3 + 2 = 8.
        EXPECT_EQ(shown, text.substr(0, starts[k / 2]) + "..." + text.substr(starts[kCount - (k - 1) / 2]));
    }
}

}  // namespace
