/*
 * Checks the text routines that output is built from: decoding UTF-8 and dropping its malformed
 * bytes, counting characters and words, trimming, XML escaping, and the language, identifier,
 * source line and metadata rows made from an article. Most tests run a table of inputs through one
 * function and compare with a written result. The check for unspaced scripts instead takes its
 * expected answer from the full measure, so the two functions are held to each other. The tests
 * share no state and can run in any order. Those that depend on the current time read the clock
 * themselves.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

using namespace std::string_literals;

// A byte that cannot begin or finish a sequence is dropped alone, and decoding goes on with the
// next one. In 41 C3 28 42 the C3 needs a continuation byte and 28 is not one, so C3 goes and 28
// is read as "(". Literals such as "\xE2\x82" "A" are split because a hex escape takes in every
// hex digit that follows it.
TEST(Utf8ToUtf32, MalformedBytesAreDroppedOneAtATime) {
    struct Case {
        std::string in;
        std::u32string want;
    } cases[] = {
        {"\x41\xC3\x28\x42", U"A(B"},
        {"\xED\xA0\x80", U""},                 // encoded surrogate
        {"\xC0\xAF", U""},                     // over-long
        {"\xF4\x90\x80\x80", U""},             // above U+10FFFF
        {"\xE0\x80\xAF", U""},                 // over-long three bytes
        {"\xF0\x8F\xBF\xBF", U""},             // over-long four bytes
        {"\xF8\x88\x80\x80\x80z", U"z"},       // five-byte form
        {"a\xE2\x82", U"a"},                   // cut off at the end
        {"\xE2\x82" "A", U"A"},                // cut off before ASCII
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"\x00"s, U"\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qb::utf8ToUtf32(c.in), c.want) << c.in;
        // Encoding back can only give the input again where no byte was dropped. In this table
        // equal sizes pick out those rows: the first has 4 bytes in and 3 out, so it is passed
        // over.
        if (qb::utf32ToUtf8(c.want).size() == c.in.size()) {
            EXPECT_EQ(qb::utf32ToUtf8(c.want), c.in);
        }
    }
    // The characters sit on both sides of each change in encoded length: 7F and 80, 7FF and 800,
    // FFFF and 10000, with 10FFFF as the last valid one.
    const std::u32string all = U"a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(qb::utf8ToUtf32(qb::utf32ToUtf8(all)), all);
}

TEST(Utf8SequenceAt, LengthAndCodePointAtAPosition) {
    // By offset: a at 0, é at 1, the euro sign at 3, an emoji at 6, a stray continuation byte at
    // 10, and at 11 a three-byte sequence with its last byte missing. The size is 13.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xA9\xE2\x82";
    struct Case {
        std::size_t pos;
        std::size_t len;
        char32_t cp;
    } cases[] = {
        {0, 1, U'a'}, {1, 2, 0xE9}, {3, 3, 0x20AC}, {6, 4, 0x1F600},
        {2, 0, 0},    // continuation byte
        {10, 0, 0},   // stray continuation byte
        {11, 0, 0},   // cut off at the end
        {13, 0, 0},   // at the end
        {99, 0, 0},   // past the end
    };
    for (const auto& c : cases) {
        // Reset for each position, so a code point left from the row before cannot make a failing
        // position look right; on failure it must still read 0.
        char32_t cp = 0;
        EXPECT_EQ(qb::detail::utf8SequenceAt(text, c.pos, &cp), c.len) << c.pos;
        EXPECT_EQ(cp, c.cp) << c.pos;
        // The code point pointer may be left out when only the length is wanted.
        EXPECT_EQ(qb::detail::utf8SequenceAt(text, c.pos), c.len) << c.pos;
    }
}

TEST(UnicodeSpace, TheSetAndNothingElse) {
    // U+FEFF belongs to the set while the zero width space U+200B does not, which is why the word
    // count below does not split at it.
    const std::set<std::uint32_t> spaces{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680,
                                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                         0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
                                         0xFEFF};
    // The sweep covers the whole Basic Multilingual Plane and the first 0x1000 code points after
    // it, so a space added or lost in that range is caught.
    for (std::uint32_t cp = 0; cp < 0x11000; ++cp) EXPECT_EQ(qb::isUnicodeSpace(cp), spaces.count(cp) == 1) << cp;
}

TEST(CharAndWordCounts, Cases) {
    // Code points are counted, not bytes: this text is 10 bytes long, as é takes two and the emoji
    // four.
    EXPECT_EQ(qb::utf8CharCount("caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u);
    EXPECT_EQ(qb::utf8CharCount(""), 0u);
    // The no-break space separates words here, although it holds a line together when text is
    // broken into lines.
    EXPECT_EQ(qb::countWords("one  two\xC2\xA0three"), 3);
    EXPECT_EQ(qb::countWords(""), 0);
    EXPECT_EQ(qb::countWords(" \t\xE3\x80\x80 "), 0);
    EXPECT_EQ(qb::countWords("a\xE2\x80\x8B" "b"), 1) << "zero-width space is not a space";
    EXPECT_EQ(qb::countWords("\n\nx\ny "), 2);
}

TEST(CountWords, EachHanAndKanaCharacterIsAWordAndSpacedScriptsCountTheirRuns) {
    // Scripts add up within one text. "東京でiPhone 15を買った。" has 3 characters before the Latin run,
    // then iPhone and 15 as one word each, then 4 more characters, which makes 9; the closing stop
    // adds nothing. A run of ASCII marks between spaces does count, so "... !!" gives 2, while
    // East Asian marks alone give 0.
    const std::pair<const char*, int> cases[] = {
        {"東京は晴れです。", 7},
        {"我爱北京，天安门", 7},
        {"カタカナとﾊﾝｶｸ", 9},
        {"東京でiPhone 15を買った。", 9},
        {"「天气」と weather.", 4},
        {"The quick brown fox — jumps, again.", 7},
        {"Быстрая коричневая лиса", 3},
        {"안녕하세요 세계", 2},  // Hangul is written with spaces
        {"", 0},
        {"「」、。！", 0},
        {"... !!", 2},
        // Thai, Lao, Khmer and Myanmar letters by their average word length, at least one a run.
        {"ไทย", 1},
        {"ภาษาไทย", 2},
        {"ພາສາລາວ", 2},
        {"ភាសាខ្មែរ", 2},
        {"မြန်မာစာ", 2},
        {"iPhoneรุ่นใหม่", 3},
        {"ภาษาไทย ๆ", 3},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(qb::countWords(text), expected) << text;
}

TEST(CountWords, ThaiLikeTextCountsNearADictionarySegmentation) {
    // Paragraphs that a dictionary word breaker splits into these many words; written with a
    // space between phrases only, they are a handful of runs.
    struct Case {
        const char* text;
        int words;
        // How many words a count by spaces alone would find.
        int runs;
    };
    const Case cases[] = {
        {"ในช่วงไม่กี่ปีที่ผ่านมา เครื่องอ่านหนังสืออิเล็กทรอนิกส์ที่ใช้หน้าจอแบบหมึกอิเล็กทรอนิกส์ได้รับความนิยม"
         "เพิ่มขึ้นอย่างต่อเนื่อง โดยเฉพาะในกลุ่มคนรุ่นใหม่ที่ต้องการลดเวลาการใช้หน้าจอที่มีแสงสว่างจ้า "
         "หน้าจอชนิดนี้ไม่ปล่อยแสงออกมาโดยตรง แต่สะท้อนแสงจากภายนอกเหมือนกระดาษจริง",
         66, 5},
        {"ក្នុងរយៈពេលប៉ុន្មានឆ្នាំចុងក្រោយនេះ ឧបករណ៍អានសៀវភៅអេឡិចត្រូនិចដែលប្រើអេក្រង់ទឹកខ្មៅអេឡិចត្រូនិច"
         "កំពុងទទួលបានការពេញនិយមកាន់តែខ្លាំងឡើង។",
         27, 2},
    };
    for (const Case& c : cases) {
        const int counted = qb::countWords(c.text);
        // Counting runs only would give 5 for the Thai text, far below the 15 that must be
        // exceeded here, so this fails if the estimate by letters is lost.
        EXPECT_GT(counted, 3 * c.runs) << c.text;
        // The estimate rests on an average word length, so it may be off by 15 percent: from 57 to
        // 75 for the 66 Thai words, and from 23 to 31 for the 27 Khmer ones.
        EXPECT_NEAR(counted, c.words, 0.15 * c.words) << c.text;
    }
}

// The quick test answers as the full measure does: Han, kana, East Asian marks and Thai-like
// letters hold it, spaces, Thai symbols and malformed bytes do not.
TEST(HoldsUnspacedScript, AgreesWithTheMeasure) {
    const std::string cases[] = {
        "",
        "plain words, café and naïve",
        "\xE3\x80\x80",             // ideographic space
        "a\xE3\x80\x80" "b",
        "中",
        "かな",
        "\xE3\x80\x81",             // ideographic comma
        "ก",                          // a Thai letter
        "\xE0\xB8\xBF",             // the Thai currency sign
        "ຮ",                          // Lao
        "ក",                          // Khmer
        "\xE4\xB8",                   // a Han character cut short
        "\xE0\x80\x80",             // an over-long form
        "\xF0\xA0\x80\x80",        // a Han character past U+FFFF
        "\xED\xA0\x80",             // a surrogate
        "<p class=\"x\">English only</p>\xE2\x80\x94",
        "\xFF\xE3\x81\x82",        // a stray byte before kana
    };
    for (const std::string& text : cases) {
        const qb::TextAmount amount = qb::measureText(text);
        // No answers are written beside the inputs. Any one of the three amounts being above zero
        // means the measure found such a script, and a change to either function alone shows up as
        // a disagreement.
        const bool measured = amount.hanAndKana > 0 || amount.eastAsianMarks > 0 || amount.thaiLikeLetters > 0;
        EXPECT_EQ(qb::holdsUnspacedScript(text), measured) << text;
    }
}

TEST(TrimUnicode, StripsTheWholeSpaceSet) {
    // A byte order mark counts as space at the edges; the space between a and b is inside the text
    // and stays.
    EXPECT_EQ(qb::trimUnicode("\xC2\xA0\xEF\xBB\xBF  a b\t\xE3\x80\x80"), "a b");
    EXPECT_EQ(qb::trimUnicode("\xC2\xA0 "), "");
    // Malformed bytes are dropped from the middle too, not only at the ends.
    EXPECT_EQ(qb::trimUnicode(" a\xFF" "b "), "ab");
}

TEST(XmlSafeText, KeepsOnlyXmlCharacters) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"plain\ttext\r\nwith breaks", "plain\ttext\r\nwith breaks"},
        {"a\fb\x00" "c"s, "abc"},
        {"x\x01\x1Fy\x7F", "xy\x7F"},
        {"\xEF\xBF\xBEz\xEF\xBF\xBF", "z"},           // U+FFFE, U+FFFF
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},             // U+FFFD stays
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"bad\xFF\xC3" "end", "badend"},
        {"\xC2\x85next", "\xC2\x85next"},            // U+0085 is allowed in XML 1.0
    };
    // Tab, line feed and carriage return are the control characters below U+0020 that pass, while
    // U+007F and U+0085 stay because XML 1.0 allows them.
    for (const auto& c : cases) EXPECT_EQ(qb::xmlSafeText(c.in), c.want) << c.in;
    // Escaping also filters: the control character 01 disappears, and é goes through as its own
    // bytes instead of a numeric reference.
    EXPECT_EQ(qb::xmlEscapeText("<a href=\"x\">&'\x01\xC3\xA9"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\xC3\xA9");
}

TEST(NormalizeSpace, CollapsesRunsAndTrims) {
    EXPECT_EQ(qb::normalizeSpace("\nHello\t  \xC2\xA0world \n again "), "Hello world again");
    // U+2028, the line separator, is a space like the others, so nothing is left.
    EXPECT_EQ(qb::normalizeSpace(" \t\xE2\x80\xA8 "), "");
    EXPECT_EQ(qb::normalizeSpace("a\x01\x02" "b"), "ab");
    // A dropped control character does not end a run of blanks, so the spaces on its two sides
    // collapse into one.
    EXPECT_EQ(qb::normalizeSpace("a \x01 b"), "a b");
    EXPECT_EQ(qb::normalizeSpace("x"), "x");
}

TEST(SplitLines, OneMorePieceThanLineFeeds) {
    using V = std::vector<std::string>;
    // A final line feed opens one more, empty piece. textLines differs here: it gives no extra
    // line for it.
    EXPECT_EQ(qb::splitLines("a\nb\n"), (V{"a", "b", ""}));
    // Splitting is at the line feed alone, so a caller with Windows line ends gets the carriage
    // return at the end of the piece.
    EXPECT_EQ(qb::splitLines("a\r\nb"), (V{"a\r", "b"}));
    EXPECT_EQ(qb::splitLines(""), (V{""}));
    EXPECT_EQ(qb::splitLines("\n\n"), (V{"", "", ""}));
}

TEST(SmallFormatters, RepeatPadAndDate) {
    EXPECT_EQ(qb::repeatString("ab", 3), "ababab");
    EXPECT_EQ(qb::repeatString("ab", 0), "");
    EXPECT_EQ(qb::repeatString("", 5), "");
    EXPECT_EQ(qb::zeroPad(7, 3), "007");
    // The width is a minimum: longer numbers are not cut, and a width of zero or less adds no
    // zeros.
    EXPECT_EQ(qb::zeroPad(1234, 3), "1234");
    EXPECT_EQ(qb::zeroPad(0, 0), "0");
    EXPECT_EQ(qb::zeroPad(5, -2), "5");
    EXPECT_EQ(qb::isoDatePart("2024-03-05T10:00:00Z"), "2024-03-05");
    EXPECT_EQ(qb::isoDatePart("2024-03-05"), "2024-03-05");
    // The shape of four, two and two digits with dashes is tested, not the calendar, so month 13
    // passes.
    EXPECT_EQ(qb::isoDatePart("2024-13-45 whenever"), "2024-13-45");
    EXPECT_EQ(qb::isoDatePart("2024-3-5"), "");
    EXPECT_EQ(qb::isoDatePart("2024/03/05"), "");
    EXPECT_EQ(qb::isoDatePart("2024-03-0"), "");
    EXPECT_EQ(qb::isoDatePart(""), "");
}

TEST(OutputLanguage, Table) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "en"},        {"en", "en"},         {"en-US", "en-US"},       {"pt-BR", "pt-BR"},
        {"zh-Hant-TW", "zh-Hant-TW"},            {"english", "en"},        {"e", "en"},
        {"en-", "en"},     {"en_US", "en"},      {"  de-CH \n", "de-CH"},  {"DE", "DE"},
        {"de-123456789", "en"},                  {"de-12345678", "de-12345678"},
        {"fr--x", "en"},   {"\xC3\xA9n", "en"},  {"x-private", "en"},
    };
    // Input that is not a well-formed tag becomes "en" as a whole, not its valid beginning:
    // "fr--x" does not give "fr". Later parts may have up to 8 characters, so "de-12345678" stays
    // and one digit more falls back. Case is kept as given.
    for (const auto& c : cases) {
        qb::Article a;
        a.language = c.in;
        EXPECT_EQ(qb::outputLanguage(a), c.want) << c.in;
    }
}

TEST(UrnUuid, KeepsUuidIdsAndMintsOthers) {
    qb::Article a;
    a.id = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
    EXPECT_EQ(qb::urnUuid(a), "urn:uuid:0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    // It has the length and dashes of a UUID, but z is not a hex digit, so a new one is minted.
    // Its value cannot be predicted, and only the prefix and the length of 9 plus 36 are checked.
    a.id = "zzzzzzzz-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
    const std::string first = qb::urnUuid(a);
    EXPECT_EQ(first.rfind("urn:uuid:", 0), 0u);
    EXPECT_EQ(first.size(), 9u + 36u);
    a.id = "abc";
    const std::string one = qb::urnUuid(a), two = qb::urnUuid(a);
    // An id that is no UUID gives a new value at each call, so code that needs the same URN twice
    // must keep the first result.
    EXPECT_NE(one, two);
    // Skipping the 9 characters of the prefix, index 14 of a UUID follows the second dash and
    // holds its version digit.
    EXPECT_EQ(one[9 + 14], '4');
}

TEST(SourceNote, UsesUrlOrInputKindAndCaptureDate) {
    qb::Article a;
    a.sourceUrl = "  https://example.org/story  ";
    a.capturedAt = "2024-03-05T14:07:09Z";
    EXPECT_EQ(qb::sourceNote(a),
              "Source: https://example.org/story, captured 2024-03-05, generated by QuillbeamVoduzi.");

    qb::Article t;
    t.inputKind = qb::InputKind::text;
    // With no capture time the note uses today's date. The clock is read before and after the
    // call, and either date is accepted, so a run across midnight does not fail.
    const std::string before = qb::nowIso8601().substr(0, 10);
    const std::string note = qb::sourceNote(t);
    const std::string after = qb::nowIso8601().substr(0, 10);
    EXPECT_TRUE(note == "Source: text input, captured " + before + ", generated by QuillbeamVoduzi." ||
                note == "Source: text input, captured " + after + ", generated by QuillbeamVoduzi.")
        << note;

    // A capture time that is no date is replaced by the current one. Only the year is compared,
    // which leaves the day free to change during the test.
    t.capturedAt = "yesterday";
    EXPECT_NE(qb::sourceNote(t).find("captured " + qb::nowIso8601().substr(0, 4)), std::string::npos);
}

TEST(MetadataRows, OnlyFilledRowsInOrder) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    qb::Article a;
    a.wordCount = 1234567;
    EXPECT_EQ(qb::metadataRows(a), (Rows{{"Words", "1,234,567"}}));
    a.wordCount = 0;
    // A word count of zero means unknown and gives no row, so an empty article gives no rows at
    // all.
    EXPECT_TRUE(qb::metadataRows(a).empty());

    a.author = "  Ann \n Author ";
    a.siteName = "The\xC2\xA0Site";
    a.publishedAt = "2023-01-02T00:00:00.000Z";
    a.sourceUrl = "https://x.org/a";
    a.capturedAt = "2024-03-05T14:07:09Z";
    a.wordCount = 999;
    EXPECT_EQ(qb::metadataRows(a), (Rows{{"Author", "Ann Author"},
                                         {"Site", "The Site"},
                                         {"Published", "2023-01-02"},
                                         {"Source", "https://x.org/a"},
                                         {"Captured", "2024-03-05"},
                                         {"Words", "999"}}));
    // An unreadable publication date drops its row, where the source note would put today's date
    // for an unreadable capture time. The rows after it move up, so Source goes from index 3 to 2
    // and five rows remain.
    a.publishedAt = "January 2023";
    a.wordCount = 1000;
    const Rows rows = qb::metadataRows(a);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].first, "Source");
    EXPECT_EQ(rows[4].second, "1,000");
}
