// Letters and digits of any script, and word counts.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/code_point_ranges.h"
#include "core/helpers.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb {

namespace {

using Range = detail::CodePointRange;
using detail::inRanges;

// Non-ASCII code points that are no letter, digit or mark: controls, punctuation, symbols,
// format characters, emoji and private use. Sorted, not overlapping.
constexpr Range kNotWordRanges[] = {
    {0x80, 0xA9},       {0xAB, 0xB4},       {0xB6, 0xB9},       {0xBB, 0xBF},       {0xD7, 0xD7},
    {0xF7, 0xF7},       {0x2C2, 0x2C5},     {0x2D2, 0x2DF},     {0x2E5, 0x2EB},     {0x2ED, 0x2ED},
    {0x2EF, 0x2FF},     {0x375, 0x375},     {0x37E, 0x37E},     {0x384, 0x385},     {0x387, 0x387},
    {0x3F6, 0x3F6},     {0x482, 0x482},     {0x55A, 0x55F},     {0x589, 0x58A},     {0x58D, 0x58F},
    {0x5BE, 0x5BE},     {0x5C0, 0x5C0},     {0x5C3, 0x5C3},     {0x5C6, 0x5C6},     {0x5F3, 0x5F4},
    {0x600, 0x60F},     {0x61B, 0x61F},     {0x66A, 0x66D},     {0x6D4, 0x6D4},     {0x6DD, 0x6DE},
    {0x6E9, 0x6E9},     {0x6FD, 0x6FE},     {0x700, 0x70F},     {0x964, 0x965},     {0x970, 0x970},
    {0xE3F, 0xE3F},     {0xE4F, 0xE4F},     {0xE5A, 0xE5B},     {0xEAF, 0xEAF},     {0x104A, 0x104F},
    {0x10FB, 0x10FB},   {0x1360, 0x1368},
    {0x166D, 0x166E},   {0x169B, 0x169C},   {0x16EB, 0x16ED},   {0x17D4, 0x17DA},
    {0x1800, 0x180F},   {0x2000, 0x206F},   {0x207A, 0x207E},   {0x208A, 0x208E},   {0x20A0, 0x214F},
    {0x2190, 0x2BFF},   {0x2CF9, 0x2CFF},   {0x2E00, 0x2E7F},   {0x2FF0, 0x3004},   {0x3008, 0x3020},
    {0x3030, 0x3030},   {0x303D, 0x303F},   {0x30A0, 0x30A0},   {0x30FB, 0x30FB},   {0x3200, 0x33FF},
    {0x4DC0, 0x4DFF},   {0xD800, 0xF8FF},   {0xFD3E, 0xFD3F},   {0xFE00, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFEFF, 0xFEFF},   {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65},
    {0xFFE0, 0xFFFF},   {0x1D000, 0x1D24F}, {0x1D300, 0x1D35F}, {0x1F000, 0x1FBFF}, {0xE0000, 0xE0FFF},
    {0xF0000, 0x10FFFF},
};

// Han ideographs (with the iteration and closing marks and the ideographic numbers), hiragana,
// katakana and their halfwidth forms: each one is a word.
constexpr Range kHanAndKanaRanges[] = {
    {0x3005, 0x3007},   {0x3021, 0x3029},   {0x3031, 0x3035},   {0x3038, 0x303C},   {0x3041, 0x3096},
    {0x309D, 0x309F},   {0x30A1, 0x30FA},   {0x30FC, 0x30FF},   {0x31F0, 0x31FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xF900, 0xFAFF},   {0xFF66, 0xFF9D},   {0x1B000, 0x1B16F}, {0x20000, 0x323AF},
};

// Ideographic and fullwidth punctuation and the kana sound marks: no word on their own.
constexpr Range kEastAsianMarkRanges[] = {
    {0x3001, 0x3004},   {0x3008, 0x3020},   {0x3030, 0x3030},   {0x303D, 0x303F},   {0x3099, 0x309C},
    {0x30A0, 0x30A0},   {0x30FB, 0x30FB},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF01, 0xFF0F},
    {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65},   {0xFF9E, 0xFF9F},
};

bool isKana(char32_t cp) {
    return (cp >= 0x3041 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) || (cp >= 0xFF66 && cp <= 0xFF9D) ||
           (cp >= 0x1B000 && cp <= 0x1B16F);
}

// Thai, Lao, Khmer and Myanmar are written without spaces between words: their letters count
// as words by the average length of a word in code points, or 0 for other scripts. Measured
// with ICU's dictionary word breaker on news paragraphs of each script: Thai 4.2, Lao 4.2,
// Khmer 4.7, Myanmar 4.7.
double thaiLikeWordLength(char32_t cp) {
    if (cp < 0x0E00) return 0;
    if (cp <= 0x0EFF) return 4.2;  // Thai and Lao
    if ((cp >= 0x1000 && cp <= 0x109F) || (cp >= 0xA9E0 && cp <= 0xA9FF) || (cp >= 0xAA60 && cp <= 0xAA7F))
        return 4.7;  // Myanmar and its extensions
    if ((cp >= 0x1780 && cp <= 0x17FF) || (cp >= 0x19E0 && cp <= 0x19FF)) return 4.7;  // Khmer and its symbols
    return 0;
}

}  // namespace

bool isLetterOrDigit(char32_t cp) {
    if (cp < 0x80) return isAsciiAlnum(static_cast<char>(cp));
    return !isUnicodeSpace(cp) && !inRanges(kNotWordRanges, cp);
}

bool isDecimalDigit(char32_t cp) {
    static constexpr char32_t kZeros[] = {0x30,  0x660, 0x6F0, 0x7C0, 0x966, 0x9E6, 0xA66,  0xAE6,
                                          0xB66, 0xBE6, 0xC66, 0xCE6, 0xD66, 0xDE6, 0xE50,  0xED0,
                                          0xF20, 0x1040, 0x1090, 0x17E0, 0x1810, 0xFF10};
    for (const char32_t zero : kZeros) {
        if (cp >= zero && cp <= zero + 9) return true;
    }
    return false;
}

TextAmount measureText(const std::string& text) {
    TextAmount amount;
    bool inRun = false;   // inside a run of characters that are neither spaces nor Han or kana
    bool counted = false;  // that run holds something besides East Asian punctuation and Thai-like letters
    double runUnits = 0;   // words of Thai-like letters in the run, by their average length
    const auto endRun = [&] {
        if (runUnits > 0) amount.words += std::max<std::int64_t>(1, std::llround(runUnits));
        runUnits = 0;
        inRun = false;
    };
    for (char32_t cp : utf8ToUtf32(text)) {
        if (isUnicodeSpace(cp)) {
            endRun();
        } else if (cp >= 0x3005 && inRanges(kHanAndKanaRanges, cp)) {
            endRun();
            ++amount.hanAndKana;
            if (isKana(cp)) ++amount.kana;
        } else {
            if (!inRun) counted = false;
            inRun = true;
            const bool mark = cp >= 0x3001 && inRanges(kEastAsianMarkRanges, cp);
            if (mark) ++amount.eastAsianMarks;
            const double wordLength = thaiLikeWordLength(cp);
            if (wordLength > 0) {
                if (isLetterOrDigit(cp)) {
                    runUnits += 1.0 / wordLength;
                    ++amount.thaiLikeLetters;
                }
            } else if (!counted && !mark) {
                ++amount.words;
                counted = true;
            }
        }
    }
    endRun();
    return amount;
}

bool holdsUnspacedScript(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every code point concerned is U+0E00 or above: three or four bytes.
        if (static_cast<unsigned char>(text[i]) < 0xE0) continue;
        char32_t cp = 0;
        const std::size_t length = detail::utf8SequenceAt(text, i, &cp);
        if (length == 0) continue;
        i += length - 1;
        if (isUnicodeSpace(cp)) continue;
        if (inRanges(kHanAndKanaRanges, cp) || inRanges(kEastAsianMarkRanges, cp)) return true;
        if (thaiLikeWordLength(cp) > 0 && isLetterOrDigit(cp)) return true;
    }
    return false;
}

std::int32_t countWords(const std::string& text) {
    const TextAmount amount = measureText(text);
    return static_cast<std::int32_t>(std::min<std::int64_t>(amount.words + amount.hanAndKana, INT32_MAX));
}

}  // namespace qb
