// A text's letters name its language and direction by the script most of them are written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/letter_scripts.h"
#include "core/output_text.h"

namespace {

std::string repeated(const std::string& piece, int times) { return qb::repeatString(piece, static_cast<std::uint64_t>(times)); }

struct Reading {
    std::string language;
    bool rtl;
};

Reading read(const std::string& text, std::size_t maxLetters = qb::LetterTally::kSampleLetters) {
    qb::LetterTally tally(maxLetters);
    tally.add(text);
    return {tally.language(), tally.rightToLeft()};
}

struct Case {
    const char* name;
    std::string text;
    std::string language;
    bool rtl;
};

void expectReadings(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const Reading r = read(c.text);
        EXPECT_EQ(r.language, c.language) << c.name;
        EXPECT_EQ(r.rtl, c.rtl) << c.name;
    }
}

}  // namespace

TEST(LetterScripts, TheLeadingScriptNamesTheLanguage) {
    const std::vector<Case> cases = {
        {"English", "The tide came in at noon.", "en", false},
        {"French, accents written apart", "Cafe\u0301 cre\u0300me bru\u0302le\u0301e", "en", false},
        {"Hebrew", "הגאות הגיעה בצהריים.", "he", true},
        {"Arabic", "وصل المد عند الظهر.", "und", true},
        {"Persian", "جزر و مد در ظهر رسید.", "und", true},
        {"Greek", "Η παλίρροια ήρθε το μεσημέρι.", "el", false},
        {"Russian", "Прилив пришёл в полдень.", "und", false},
        {"Japanese", "潮は正午に満ちてきた。", "ja", false},
        {"Chinese", "潮水在中午涨起来了。", "und", false},
        {"Korean", "밀물이 정오에 들어왔다.", "ko", false},
        {"Thai", "น้ำขึ้นตอนเที่ยง", "th", false},
        {"Armenian", "Մակընթացությունը եկավ կեսօրին։", "hy", false},
        {"Georgian", "მოქცევა შუადღეს მოვიდა.", "ka", false},
        {"Hindi", "ज्वार दोपहर में आया।", "und", false},
        {"mostly Latin with an Arabic quote", "He said: «وصل المد» and then the tide came in at noon.", "en", false},
        {"mostly Arabic with Latin words", "قال إن المد وصل عند الظهر في مدينة Lisbon يوم Monday.", "und", true},
        {"Arabic-Indic digits are no letters", "١٢٣٤٥٦ tide", "en", false},
        {"digits and punctuation only", "12:30 -- 1,000!", "en", false},
        {"nothing", "", "en", false},
    };
    expectReadings(cases);
}

TEST(LetterScripts, LimitsFromBothSides) {
    const std::vector<Case> cases = {
        // Right to left needs more than half of the letters.
        {"half Arabic", "abcd" + repeated("ب", 4), "en", false},
        {"one Arabic letter more", "abcd" + repeated("ب", 5), "und", true},
        // A tie keeps Latin in the lead.
        {"as many Hebrew as Latin letters", "abc" + repeated("ש", 3), "en", false},
        {"one Hebrew letter more", "abc" + repeated("ש", 4), "he", true},
        // Kana in one of twenty Han and kana letters at least makes Japanese.
        {"one kana in twenty", repeated("漢", 19) + "の", "ja", false},
        {"one kana in twenty-one", repeated("漢", 20) + "の", "und", false},
    };
    expectReadings(cases);
}

TEST(LetterScripts, OnlyTheFirstLettersAreRead) {
    // The twenty-first letter is the one that turns the count.
    const std::string text = repeated("a", 10) + repeated("ب", 100);
    EXPECT_EQ(read(text, 20).language, "en");
    EXPECT_FALSE(read(text, 20).rtl);
    EXPECT_EQ(read(text, 21).language, "und");
    EXPECT_TRUE(read(text, 21).rtl);

    // A long run without letters ends the reading too: sixteen code points for each letter sought.
    qb::LetterTally tally(10);
    EXPECT_FALSE(tally.add(repeated(" ", 160) + repeated("ب", 10)));
    EXPECT_TRUE(tally.complete());
    EXPECT_EQ(tally.letters(), 0u);
    qb::LetterTally wider(10);
    wider.add(repeated(" ", 159) + "ب");
    EXPECT_EQ(wider.letters(), 1u);
    EXPECT_TRUE(wider.rightToLeft());

    // Text given in pieces counts as one; bytes that are not UTF-8 count as nothing.
    qb::LetterTally pieces;
    for (const char* piece : {"\xFF", "שלום", "\xD7", " ab"}) pieces.add(piece);
    EXPECT_EQ(pieces.letters(), 6u);
    EXPECT_EQ(pieces.language(), "he");
}
