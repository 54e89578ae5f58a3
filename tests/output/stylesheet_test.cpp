/*
 * Checks the text of the generated stylesheet and the estimates of reading time and pages against
 * expected values. The style tests build a sheet from a preset or a changed StyleSettings, then
 * read single values back with ruleValue or count repeated blocks with count. The number formatter
 * is tested both directly and through the sheets that use it. The estimate tests set a stored word
 * count, a body or both, since the result depends on which of them is present. The process locale
 * is the one state shared between tests; the test that changes it sets it to "C" before its
 * checks.
 */
#include "output/stylesheet.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/output_text.h"
#include "output/reading_estimate.h"

using namespace qb;
using namespace qb::output;

namespace {

// The value of "property: <value>;" inside the first rule whose selector line is `selector {`.
std::string ruleValue(const std::string& css, const std::string& selector, const std::string& property) {
    // The selector has to fill its line, so "p" does not match a longer selector ending in p. The
    // leading newline means that a rule on the very first line would not be found.
    const auto rule = css.find("\n" + selector + " {\n");
    if (rule == std::string::npos) return "<no rule>";
    const auto end = css.find("\n}", rule);
    // The two spaces of indent matter: they keep "hyphens" from matching inside "-webkit-hyphens".
    const auto at = css.find("  " + property + ": ", rule);
    // A hit beyond the closing brace belongs to a later rule and counts as absent. The bracketed
    // texts are no CSS values, so a failed comparison says by itself what was not found.
    if (at == std::string::npos || at > end) return "<no property>";
    // The 4 covers the two spaces before the name and the colon and space after it. For "margin"
    // the value starts 10 characters after the match.
    const auto start = at + property.size() + 4;
    return css.substr(start, css.find(';', start) - start);
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++n;
    return n;
}

}  // namespace

TEST(Stylesheet, PresetRecords) {
    // Comparing addresses shows that an index out of range, above or below, yields the comfortable
    // record itself and not a copy.
    EXPECT_EQ(&presetStyle(7), &presetStyle(1));
    EXPECT_EQ(&presetStyle(-1), &presetStyle(1));
    const StyleSettings& large = presetStyle(2);
    EXPECT_EQ(large.preset, StylePreset::large);
    EXPECT_EQ(large.fontSizePercent, 125);
    EXPECT_FALSE(large.keepLinks);
    EXPECT_EQ(large.tableHandling, TableHandling::linearize);
    const StyleSettings& compact = presetStyle(0);
    EXPECT_TRUE(compact.hyphenate);
    EXPECT_DOUBLE_EQ(compact.marginEm, 0.4);
    const StyleSettings& reference = presetStyle(3);
    EXPECT_EQ(reference.fontSizePercent, 95);
    EXPECT_DOUBLE_EQ(reference.lineHeight, 1.35);
    EXPECT_DOUBLE_EQ(reference.paragraphSpacingEm, 0.4);

    // The comfortable record is the default style.
    const StyleSettings defaults;
    // The defaults and this record are kept in two places, so a change to one must be made to the
    // other. Image quality is checked against a literal.
    const StyleSettings& comfortable = presetStyle(1);
    EXPECT_EQ(comfortable.preset, defaults.preset);
    EXPECT_EQ(comfortable.fontSizePercent, defaults.fontSizePercent);
    EXPECT_EQ(comfortable.marginEm, defaults.marginEm);
    EXPECT_EQ(comfortable.lineHeight, defaults.lineHeight);
    EXPECT_EQ(comfortable.paragraphSpacingEm, defaults.paragraphSpacingEm);
    EXPECT_EQ(comfortable.keepLinks, defaults.keepLinks);
    EXPECT_EQ(comfortable.hyphenate, defaults.hyphenate);
    EXPECT_EQ(comfortable.tableHandling, defaults.tableHandling);
    EXPECT_EQ(comfortable.imageQuality, 85);
}

TEST(Stylesheet, CssNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values are clamped, so 20 in 50..300 gives 50. NaN and both infinities take the
    // fallback and not the nearest bound, and the fallback is not clamped: -inf gives 7.5 although
    // the maximum is 5. Trailing zeros are dropped, and -0.0001 becomes 0 without a minus sign.
    struct Case {
        double value, fallback, min, max;
        const char* expected;
    } cases[] = {
        {100, 100, 50, 300, "100"}, {0.8, 0.8, 0, 5, "0.8"},      {1.25, 1.45, 1, 3, "1.25"},
        {1.2345, 0.6, 0, 5, "1.235"}, {2.0, 1.45, 1, 3, "2"},     {0, 0.8, 0, 5, "0"},
        {20, 100, 50, 300, "50"},   {1000, 100, 50, 300, "300"},  {0.5, 1.45, 1, 3, "1"},
        {nan, 0.8, 0, 5, "0.8"},    {inf, 0.6, 0, 5, "0.6"},      {-inf, 7.5, 0, 5, "7.5"},
        {-0.0001, 0, -1, 1, "0"},   {0.0004, 0, 0, 5, "0"},       {1.0005, 0, 0, 5, "1.001"},
    };
    // As doubles, 1.2345 and 1.0005 lie slightly below the halfway point, so printing them
    // straight to three decimals would give 1.234 and 1.000. The expected 1.235 and 1.001 need a
    // rounding step that treats them as halves.
    for (const auto& c : cases)
        EXPECT_EQ(detail::cssNumber(c.value, c.fallback, c.min, c.max), c.expected) << c.value;
}

TEST(Stylesheet, ComfortableAndCompactFillThePlaceholders) {
    const std::string comfortable = buildStylesheet(presetStyle(1));
    EXPECT_EQ(comfortable.rfind("/* QuillbeamVoduzi stylesheet. Preset: comfortable. */\n", 0), 0u);
    EXPECT_EQ(ruleValue(comfortable, "body", "margin"), "0.8em");
    EXPECT_EQ(ruleValue(comfortable, "body", "font-size"), "100%");
    EXPECT_EQ(ruleValue(comfortable, "body", "line-height"), "1.45");
    EXPECT_EQ(ruleValue(comfortable, "body", "text-align"), "left");
    EXPECT_EQ(ruleValue(comfortable, "p", "margin-bottom"), "0.6em");
    EXPECT_EQ(ruleValue(comfortable, "ul, ol", "margin-bottom"), "0.6em");
    EXPECT_EQ(ruleValue(comfortable, "li, dd, blockquote", "hyphens"), "manual");
    // The three spellings must stand together in this order, in exactly two rules.
    EXPECT_EQ(count(comfortable, "  -webkit-hyphens: manual;\n  -epub-hyphens: manual;\n  hyphens: manual;\n"), 2u);
    // Double braces left in the sheet would be a placeholder that was not filled.
    EXPECT_EQ(comfortable.find("{{"), std::string::npos);
    EXPECT_EQ(comfortable.find("\n\n"), std::string::npos);  // no blank line
    EXPECT_EQ(comfortable.find('\r'), std::string::npos);
    EXPECT_EQ(comfortable.back(), '\n');
    // These one-line rules are compared as text because ruleValue finds only rules whose brace
    // ends the line.
    EXPECT_NE(comfortable.find("\nimg{max-width:100%;height:auto}\ntable{max-width:100%;table-layout:fixed}\ntable {\n"),
              std::string::npos);
    EXPECT_NE(comfortable.find(".source-note {\n  margin-top: 2em;\n  font-size: 0.85em;\n  font-style: italic;\n  text-align: left;\n}\n"),
              std::string::npos);

    const std::string compact = buildStylesheet(presetStyle(0));
    EXPECT_EQ(compact.rfind("/* QuillbeamVoduzi stylesheet. Preset: compact. */\n", 0), 0u);
    EXPECT_EQ(ruleValue(compact, "body", "margin"), "0.4em");
    EXPECT_EQ(ruleValue(compact, "body", "font-size"), "90%");
    EXPECT_EQ(ruleValue(compact, "body", "line-height"), "1.25");
    EXPECT_EQ(ruleValue(compact, "body", "text-align"), "justify");
    EXPECT_EQ(ruleValue(compact, "p", "margin-bottom"), "0.3em");
    EXPECT_EQ(count(compact, "  -webkit-hyphens: auto;\n  -epub-hyphens: auto;\n  hyphens: auto;\n"), 2u);
}

TEST(Stylesheet, OddValuesAreClampedOrReplaced) {
    StyleSettings style;
    // A preset outside the enum only changes the label to comfortable. The other fields of the
    // style are still used, each clamped or replaced by itself: 20 becomes 50%, and the NaN margin
    // falls back to 0.8em.
    style.preset = static_cast<StylePreset>(9);
    style.fontSizePercent = 20;
    style.lineHeight = 0.5;
    style.marginEm = std::numeric_limits<double>::quiet_NaN();
    style.paragraphSpacingEm = 1.2345;
    std::string css = buildStylesheet(style);
    EXPECT_NE(css.find("Preset: comfortable."), std::string::npos);
    EXPECT_EQ(ruleValue(css, "body", "font-size"), "50%");
    EXPECT_EQ(ruleValue(css, "body", "line-height"), "1");
    EXPECT_EQ(ruleValue(css, "body", "margin"), "0.8em");
    EXPECT_EQ(ruleValue(css, "p", "margin-bottom"), "1.235em");

    style.fontSizePercent = 1000;
    style.lineHeight = 2.0;
    // Zero is a valid margin and must not be taken for an unset value.
    style.marginEm = 0;
    css = buildStylesheet(style);
    EXPECT_EQ(ruleValue(css, "body", "font-size"), "300%");
    EXPECT_EQ(ruleValue(css, "body", "line-height"), "2");
    EXPECT_EQ(ruleValue(css, "body", "margin"), "0em");
}

TEST(Stylesheet, CustomCssIsTrimmedAndAppended) {
    StyleSettings style;
    // The no-break space takes two bytes in UTF-8, so trimming byte by byte with isspace in the C
    // locale would leave it. Once trimmed to nothing, the custom part must add neither its heading
    // nor a blank line.
    style.customCss = " \n\t\u00a0\n";
    EXPECT_EQ(buildStylesheet(style), buildStylesheet(StyleSettings{}));
    style.customCss = "\n  p { color: red; }  \n";
    const std::string css = buildStylesheet(style);
    const std::string tail = "}\n\n/* Custom CSS */\np { color: red; }\n";
    ASSERT_GE(css.size(), tail.size());
    EXPECT_EQ(css.substr(css.size() - tail.size()), tail);
}

// Numbers keep their dot under a locale whose decimal separator is a comma.
TEST(Stylesheet, NumbersIgnoreTheProcessLocale) {
    // Systems spell the same locale differently, so several names are tried. setlocale returns
    // null for one that is not installed and leaves the current locale as it was.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"};
    const char* chosen = nullptr;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::string css = buildStylesheet(presetStyle(0));
    const std::string number = detail::cssNumber(1.2345, 0, 0, 5);
    // Both strings were made under the comma locale. It is reset before the checks because it
    // holds for the whole process, and because the sheet compared below has to be built under "C".
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(number, "1.235");
    EXPECT_EQ(css, buildStylesheet(presetStyle(0)));
    EXPECT_EQ(ruleValue(css, "body", "line-height"), "1.25");
}

// The pairs of counts mark page limits: 170 words fill one comfortable page and 171 need two. A
// font size of 0 or below acts as 100%, an enormous one still leaves a word on each page, and no
// words still make one page.
TEST(ReadingEstimate, WordsMinutesAndPages) {
    struct Case {
        std::int32_t words;
        int preset;
        std::int32_t fontSize;
        std::int32_t minutes, pages;
    } cases[] = {
        {0, 1, 100, 0, 1},    {1, 1, 100, 1, 1},      {345, 1, 100, 2, 3},   {114, 1, 100, 1, 1},
        {170, 1, 100, 1, 1},  {171, 1, 100, 1, 2},    {96, 2, 125, 0, 1},    {97, 2, 125, 0, 2},
        {170, 1, 0, 1, 1},    {171, 1, -5, 1, 2},     {5, 1, 1000000, 0, 5}, {210, 0, 100, 1, 1},
        {211, 0, 100, 1, 2},  {191, 3, 100, 1, 2},    {171, 9, 100, 1, 2},
    };
    for (const auto& c : cases) {
        Article article;
        article.wordCount = c.words;
        StyleSettings style;
        style.preset = static_cast<StylePreset>(c.preset);
        style.fontSizePercent = c.fontSize;
        const ReadingEstimate e = readingEstimate(article, style);
        // Halves round up: 345 / 230 is 1.5 and gives 2 minutes. For 114 words the rounding gives
        // 0, which is raised to 1.
        const std::int32_t expectedMinutes = c.words == 0 ? 0 : std::max(1, static_cast<int>(std::floor(c.words / 230.0 + 0.5)));
        EXPECT_EQ(e.minutes, expectedMinutes) << c.words;
        EXPECT_EQ(e.pages, c.pages) << c.words << " words, preset " << c.preset << ", " << c.fontSize << "%";
    }
}

TEST(ReadingEstimate, CountsTheStoredBodyWhenThereIsNoWordCount) {
    Article article;
    article.bodyHtml = "<p>one two&nbsp;three</p>";
    ReadingEstimate e = readingEstimate(article, StyleSettings{});
    EXPECT_EQ(e.minutes, 1);
    EXPECT_EQ(e.pages, 1);

    article.bodyHtml.clear();
    for (int i = 0; i < 400; ++i) article.bodyHtml += "<p>w &hearts; x</p>";  // not XML: read as HTML
    // Each paragraph has three words, the heart included. 1200 / 230 is 5.2, so 5 minutes; 1200 /
    // 170 is 7.06, so 8 pages.
    e = readingEstimate(article, StyleSettings{});
    EXPECT_EQ(e.minutes, 5);  // 1200 words
    EXPECT_EQ(e.pages, 8);

    article.wordCount = 10;  // a stored count wins
    EXPECT_EQ(readingEstimate(article, StyleSettings{}).pages, 1);
}

// Text written without spaces is read and laid out by character: a stored count of one word a
// character no longer triples the pages, Chinese is read more slowly than Japanese, and the
// words of a spaced script beside it still count as words.
TEST(ReadingEstimate, TextWithoutSpacesIsReadByCharacter) {
    const auto body = [](const std::string& sentence, int times, const std::string& extra = "") {
        std::string html;
        // The extra text comes once per paragraph, the sentence three times.
        for (int p = 0; p < times; ++p) html += "<p>" + sentence + sentence + sentence + extra + "</p>";
        return html;
    };
    // 23 characters a sentence, 69 a paragraph, 15 paragraphs: 1,035 characters.
    const std::string japanese = "電子ペーパーの端末は紙のように目が疲れにくい。";
    const std::string chinese = "墨水屏的屏幕不会发光看起来像纸一样不容易疲劳。";
    Article ja;
    ja.bodyHtml = body(japanese, 15);
    ja.wordCount = 1035;  // as stored: each character a word
    const ReadingEstimate jaEstimate = readingEstimate(ja, StyleSettings{});
    EXPECT_EQ(jaEstimate.pages, 2);  // was 6: 1,035 "words" at 170 a page
    EXPECT_EQ(jaEstimate.minutes, 3);
    // Without a stored count the pages stay the same, so for this text they come from the body and
    // not from wordCount.
    ja.wordCount = 0;
    EXPECT_EQ(readingEstimate(ja, StyleSettings{}).pages, jaEstimate.pages);

    Article zh;
    zh.bodyHtml = body(chinese, 15);
    // The 45 full stops are part of the 1,035, so characters and marks have to be added.
    EXPECT_EQ(qb::measureText(zh.bodyHtml).hanAndKana + qb::measureText(zh.bodyHtml).eastAsianMarks, 1035);
    EXPECT_EQ(readingEstimate(zh, StyleSettings{}).minutes, 4);

    // A larger type: fewer characters on each line and fewer lines.
    StyleSettings large = StyleSettings{};
    large.fontSizePercent = 200;
    // Doubling the type quarters what fits on a page. One page is taken off because the count of 2
    // was itself rounded up, so at least 7 are expected.
    EXPECT_GE(readingEstimate(ja, large).pages, 4 * jaEstimate.pages - 1);

    // 345 English words beside the Japanese text add their minute and a half and their pages.
    Article mixed;
    std::string words;
    for (int i = 0; i < 23; ++i) words += " boat";
    mixed.bodyHtml = body(japanese, 15, words);
    const ReadingEstimate mixedEstimate = readingEstimate(mixed, StyleSettings{});
    // Minutes are added before rounding: rounding 345 / 230 = 1.5 by itself and adding it to 3
    // would give 5.
    EXPECT_EQ(mixedEstimate.minutes, 4);
    EXPECT_GT(mixedEstimate.pages, jaEstimate.pages + 1);
}
