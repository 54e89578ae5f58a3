/*
 * Counts the letters of a text by script and derives a reading direction and a language tag from
 * the counts. LetterTally::add decodes UTF-8, finds each letter's script by binary search in a
 * sorted range table and raises that script's counter. It can be fed piece by piece until it
 * returns false. rightToLeft and language read the counters without changing them, so they can be
 * asked at any point.
 */
#include "core/letter_scripts.h"

#include <algorithm>
#include <iterator>

#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb {

namespace {

using S = LetterScript;

// Both ends belong to the range.
struct ScriptRange {
    char32_t first;
    char32_t last;
    LetterScript script;
};

// Blocks of each counted script, sorted and not overlapping. Digits, modifier letters and the
// combining marks that every script shares are not counted. A letter outside them is `other`.
constexpr S kUncounted = S::count;
// A letter in a gap between rows counts as S::other, so digits and shared marks need kUncounted
// rows to stay out of the tally. Such rows also split blocks: the Devanagari digits U+0966 to
// U+096F stand between two devanagari rows.
constexpr ScriptRange kScriptRanges[] = {
    {0x30, 0x39, kUncounted},        {0x41, 0x5A, S::latin},          {0x61, 0x7A, S::latin},
    {0xAA, 0xAA, S::latin},          {0xB5, 0xB5, kUncounted},        {0xBA, 0xBA, S::latin},
    {0xC0, 0x24F, S::latin},         {0x250, 0x2AF, S::latin},        {0x2B0, 0x36F, kUncounted},
    {0x370, 0x3FF, S::greek},        {0x400, 0x52F, S::cyrillic},     {0x530, 0x58F, S::armenian},
    {0x590, 0x5FF, S::hebrew},       {0x600, 0x65F, S::arabic},       {0x660, 0x669, kUncounted},
    {0x66A, 0x6EF, S::arabic},       {0x6F0, 0x6F9, kUncounted},      {0x6FA, 0x6FF, S::arabic},
    {0x700, 0x74F, S::syriac},       {0x750, 0x77F, S::arabic},       {0x780, 0x7BF, S::thaana},
    {0x7C0, 0x7C9, kUncounted},      {0x7CA, 0x7FF, S::nko},          {0x800, 0x83F, S::samaritan},
    {0x840, 0x85F, S::mandaic},      {0x860, 0x86F, S::syriac},       {0x870, 0x8FF, S::arabic},
    {0x900, 0x965, S::devanagari},   {0x966, 0x96F, kUncounted},      {0x970, 0x97F, S::devanagari},
    {0x980, 0x9E5, S::bengali},      {0x9E6, 0x9EF, kUncounted},      {0x9F0, 0x9FF, S::bengali},
    {0xA00, 0xA65, S::gurmukhi},     {0xA66, 0xA6F, kUncounted},      {0xA70, 0xA7F, S::gurmukhi},
    {0xA80, 0xAE5, S::gujarati},     {0xAE6, 0xAEF, kUncounted},      {0xAF0, 0xAFF, S::gujarati},
    {0xB00, 0xB65, S::oriya},        {0xB66, 0xB6F, kUncounted},      {0xB70, 0xB7F, S::oriya},
    {0xB80, 0xBE5, S::tamil},        {0xBE6, 0xBEF, kUncounted},      {0xBF0, 0xBFF, S::tamil},
    {0xC00, 0xC65, S::telugu},       {0xC66, 0xC6F, kUncounted},      {0xC70, 0xC7F, S::telugu},
    {0xC80, 0xCE5, S::kannada},      {0xCE6, 0xCEF, kUncounted},      {0xCF0, 0xCFF, S::kannada},
    {0xD00, 0xD65, S::malayalam},    {0xD66, 0xD6F, kUncounted},      {0xD70, 0xD7F, S::malayalam},
    {0xD80, 0xDE5, S::sinhala},      {0xDE6, 0xDEF, kUncounted},      {0xDF0, 0xDFF, S::sinhala},
    {0xE00, 0xE4F, S::thai},         {0xE50, 0xE59, kUncounted},      {0xE5A, 0xE7F, S::thai},
    {0xE80, 0xECF, S::lao},          {0xED0, 0xED9, kUncounted},      {0xEDA, 0xEFF, S::lao},
    {0xF00, 0xF1F, S::tibetan},      {0xF20, 0xF33, kUncounted},      {0xF34, 0xFFF, S::tibetan},
    {0x1000, 0x103F, S::myanmar},    {0x1040, 0x1049, kUncounted},    {0x104A, 0x108F, S::myanmar},
    {0x1090, 0x1099, kUncounted},    {0x109A, 0x109F, S::myanmar},    {0x10A0, 0x10FF, S::georgian},
    {0x1100, 0x11FF, S::hangul},     {0x1200, 0x139F, S::ethiopic},   {0x1780, 0x17DF, S::khmer},
    {0x17E0, 0x17E9, kUncounted},    {0x17EA, 0x17FF, S::khmer},      {0x1800, 0x180F, S::mongolian},
    {0x1810, 0x1819, kUncounted},    {0x181A, 0x18AF, S::mongolian},  {0x19E0, 0x19FF, S::khmer},
    {0x1AB0, 0x1AFF, kUncounted},    {0x1C80, 0x1C8F, S::cyrillic},   {0x1C90, 0x1CBF, S::georgian},
    {0x1D00, 0x1DBF, S::latin},      {0x1DC0, 0x1DFF, kUncounted},    {0x1E00, 0x1EFF, S::latin},
    {0x1F00, 0x1FFF, S::greek},      {0x2070, 0x209F, kUncounted},    {0x20D0, 0x20FF, kUncounted},
    {0x2150, 0x218F, kUncounted},    {0x2C60, 0x2C7F, S::latin},      {0x2D00, 0x2D2F, S::georgian},
    {0x2DE0, 0x2DFF, S::cyrillic},   {0x2E80, 0x2FDF, S::han},        {0x3005, 0x3007, S::han},
    {0x3021, 0x3029, S::han},        {0x3031, 0x3035, S::kana},       {0x3038, 0x303C, S::han},
    {0x3041, 0x30FF, S::kana},       {0x3100, 0x312F, S::han},        {0x3130, 0x318F, S::hangul},
    {0x31A0, 0x31BF, S::han},        {0x31F0, 0x31FF, S::kana},       {0x3400, 0x4DBF, S::han},
    {0x4E00, 0x9FFF, S::han},        {0xA640, 0xA69F, S::cyrillic},   {0xA720, 0xA7FF, S::latin},
    {0xA8E0, 0xA8FF, S::devanagari}, {0xA960, 0xA97F, S::hangul},     {0xA9E0, 0xA9FF, S::myanmar},
    {0xAA60, 0xAA7F, S::myanmar},    {0xAB30, 0xAB6F, S::latin},      {0xAC00, 0xD7FF, S::hangul},
    {0xF900, 0xFAFF, S::han},        {0xFB00, 0xFB06, S::latin},      {0xFB13, 0xFB17, S::armenian},
    {0xFB1D, 0xFB4F, S::hebrew},     {0xFB50, 0xFDFF, S::arabic},     {0xFE20, 0xFE2F, kUncounted},
    {0xFE70, 0xFEFE, S::arabic},     {0xFF10, 0xFF19, kUncounted},    {0xFF21, 0xFF3A, S::latin},
    {0xFF41, 0xFF5A, S::latin},      {0xFF66, 0xFF9F, S::kana},       {0xFFA0, 0xFFDC, S::hangul},
    {0x1B000, 0x1B16F, S::kana},     {0x1E900, 0x1E94F, S::adlam},    {0x1E950, 0x1E959, kUncounted},
    {0x1E95A, 0x1E95F, S::adlam},    {0x1EE00, 0x1EEFF, S::arabic},   {0x20000, 0x323AF, S::han},
};

// Evaluated at compile time, because the binary search in letterScript gives wrong answers on an
// unsorted table. Ranges may touch, as 0x24F and 0x250 do, but may not share a code point.
constexpr bool sortedApart() {
    for (std::size_t i = 0; i < std::size(kScriptRanges); ++i) {
        if (kScriptRanges[i].first > kScriptRanges[i].last) return false;
        if (i > 0 && kScriptRanges[i - 1].last >= kScriptRanges[i].first) return false;
    }
    return true;
}
static_assert(sortedApart(), "the script ranges must be sorted and must not overlap");

// A script missing from this list counts as left to right in LetterTally::rightToLeft, so a new
// one has to be added here as well.
bool isRightToLeftScript(LetterScript s) {
    return s == S::hebrew || s == S::arabic || s == S::syriac || s == S::thaana || s == S::nko ||
           s == S::samaritan || s == S::mandaic || s == S::adlam;
}

// The language a script is written in alone; null where it serves many (Han and kana are
// decided together).
const char* scriptLanguage(LetterScript s) {
    // Cyrillic, Arabic, Devanagari and others reach the default, which language() turns into
    // "und". Latin and Han are settled there before this is asked.
    switch (s) {
        case S::greek: return "el";
        case S::armenian: return "hy";
        case S::hebrew: return "he";
        case S::thaana: return "dv";
        case S::gurmukhi: return "pa";
        case S::gujarati: return "gu";
        case S::oriya: return "or";
        case S::tamil: return "ta";
        case S::telugu: return "te";
        case S::kannada: return "kn";
        case S::malayalam: return "ml";
        case S::sinhala: return "si";
        case S::thai: return "th";
        case S::lao: return "lo";
        case S::tibetan: return "bo";
        case S::myanmar: return "my";
        case S::georgian: return "ka";
        case S::hangul: return "ko";
        case S::khmer: return "km";
        default: return nullptr;
    }
}

// The script of a code point that is a letter, a mark or a sign of one script; false for
// digits, punctuation, symbols, white space and the marks every script shares.
bool letterScript(char32_t cp, LetterScript* script) {
    // Rows cover whole blocks, including signs that are no letters, so this test has to come
    // before the lookup.
    if (!isLetterOrDigit(cp)) return false;
    // Finds the first row that starts after the code point, which leaves the row before it as the
    // one candidate. U+05D0 stops at the row from 0x600, and the row before, 0x590 to 0x5FF, holds
    // it: hebrew. For U+13A0 the row before ends at 0x139F, so it stays `other`.
    const auto after = std::upper_bound(std::begin(kScriptRanges), std::end(kScriptRanges), cp,
                                        [](char32_t c, const ScriptRange& r) { return c < r.first; });
    LetterScript found = S::other;
    if (after != std::begin(kScriptRanges) && cp <= std::prev(after)->last) found = std::prev(after)->script;
    // kUncounted is S::count and no real script. Leaving here keeps it from being used as an index
    // into the counters.
    if (found == kUncounted) return false;
    *script = found;
    return true;
}

}  // namespace

LetterTally::LetterTally(std::size_t maxLetters) : maxLetters_(maxLetters) {}

// Returns false once the tally is complete, so a caller can stop feeding text. The position is not
// kept between calls, so a character cut in two across pieces is not put together again; pieces
// should end on character boundaries.
bool LetterTally::add(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && !complete()) {
        char32_t cp = 0;
        const std::size_t length = detail::utf8SequenceAt(text, pos, &cp);
        // No sequence could be read here: one byte is skipped, without counting it, and decoding
        // tries again at the next.
        if (length == 0) {
            ++pos;
            continue;
        }
        pos += length;
        // Counted before the script test, so spaces, digits and punctuation raise codePoints_ but
        // not letters_.
        ++codePoints_;
        LetterScript script = S::other;
        if (!letterScript(cp, &script)) continue;
        ++counts_[static_cast<std::size_t>(script)];
        ++letters_;
    }
    return !complete();
}

// Needs more than half of the counted letters: 6 of 10 give true, 5 of 10 false. Letters of script
// `other` are part of the total and so weigh against it. An empty tally gives false.
bool LetterTally::rightToLeft() const {
    std::size_t rtl = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (isRightToLeftScript(static_cast<LetterScript>(i))) rtl += counts_[i];
    }
    return 2 * rtl > letters_;
}

// Picks the script with the highest count and maps it to a tag. With 40 Latin, 30 Han and 15 kana
// letters, Han and kana lead with 45, and 20 * 15 = 300 reaches 45, so the result is "ja". With 96
// Han and 4 kana, 80 stays below 100 and the result is "und".
std::string LetterTally::language() const {
    const auto count = [this](LetterScript s) { return counts_[static_cast<std::size_t>(s)]; };
    // Han and kana lead together; Latin keeps the lead on a tie.
    const std::size_t hanAndKana = count(S::han) + count(S::kana);
    LetterScript leader = S::latin;
    std::size_t most = count(S::latin);
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        const auto s = static_cast<LetterScript>(i);
        // Kana is already part of the sum compared at Han, so it must not run as a leader of its
        // own.
        if (s == S::kana) continue;
        const std::size_t n = s == S::han ? hanAndKana : counts_[i];
        // Strictly greater, so on a tie the script met first keeps the lead.
        if (n > most) {
            leader = s;
            most = n;
        }
    }
    // Latin script is not told apart by language: it gives "en", and so does an empty tally, where
    // no count exceeds 0.
    if (leader == S::latin) return "en";
    // Kana in one of twenty such letters at least: Japanese; Chinese text borrows a kana now and then.
    if (leader == S::han) return 20 * count(S::kana) >= hanAndKana ? "ja" : "und";
    // "und" is the standard tag for an undetermined language; it also covers a lead by script
    // `other`.
    const char* tag = scriptLanguage(leader);
    return tag != nullptr ? tag : "und";
}

}  // namespace qb
