// Where characters start: text is cut only between the characters a reader sees.
#include "core/text_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        EXPECT_EQ(qb::characterStarts(c.text).back(), c.text.size());
    }
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string first;
    };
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

}  // namespace
