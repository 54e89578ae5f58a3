#include "core/text_characters.h"

#include <algorithm>

#include "core/combining_marks.h"
#include "core/utf8_codec.h"

namespace qb {

namespace {

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

constexpr char32_t kJoiner = 0x200D;

// Code points drawn with the one before them: combining marks (vowel signs and viramas of the
// Indic scripts, Thai tone marks, accents), the joiners, halfwidth kana sound marks, skin tones
// and tag characters.
bool joinsPrevious(char32_t cp) {
    return detail::isCombiningMark(cp) || cp == 0x200C || cp == kJoiner || cp == 0xFF9E || cp == 0xFF9F ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

// A consonant after a virama of Devanagari, Bengali, Gujarati, Oriya, Telugu or Malayalam: one
// conjunct with the letters before it (क्ष).
bool joinsConjunct(char32_t previous, char32_t cp) {
    const bool virama = previous == 0x94D || previous == 0x9CD || previous == 0xACD || previous == 0xB4D ||
                        previous == 0xC4D || previous == 0xD4D;
    const char32_t offset = cp & 0x7F;
    return virama && (cp >> 7) == (previous >> 7) && ((offset >= 0x15 && offset <= 0x3A) || (offset >= 0x58 && offset <= 0x5F));
}

}  // namespace

std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    bool afterCodePoint = false;  // the byte before pos ends a well-formed code point
    char32_t previous = 0;
    bool openFlag = false;  // previous is the first half of a flag
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t len = detail::utf8SequenceAt(text, pos, &cp);
        const bool valid = len != 0;
        if (!valid) len = 1;
        const bool closesFlag = valid && openFlag && isRegionalIndicator(cp);
        const bool joined = valid && afterCodePoint && (closesFlag || joinsPrevious(cp) || previous == kJoiner || joinsConjunct(previous, cp));
        if (!joined) starts.push_back(pos);
        openFlag = valid && isRegionalIndicator(cp) && !closesFlag;
        afterCodePoint = valid;
        previous = cp;
        pos += len;
    }
    starts.push_back(text.size());
    return starts;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> starts = characterStarts(text);
    return std::string(text.substr(0, starts[std::min(count, starts.size() - 1)]));
}

std::string middleEllipsis(const std::string& text, float maxWidth,
                           const std::function<float(const std::string&)>& width) {
    const std::vector<std::size_t> starts = characterStarts(text);
    const std::size_t n = starts.size() - 1;
    if (n <= 7 || width(text) <= maxWidth) return text;
    // Keeping k characters: the first k / 2 and the last (k - 1) / 2. One more kept is never
    // narrower, so the widest that fits is found by halving; k = 5 when none fits.
    const auto kept = [&](std::size_t k) {
        return text.substr(0, starts[k / 2]) + "..." + text.substr(starts[n - (k - 1) / 2]);
    };
    std::size_t fits = 5, over = n + 1;
    while (over - fits > 1) {
        const std::size_t k = fits + (over - fits) / 2;
        if (width(kept(k)) <= maxWidth)
            fits = k;
        else
            over = k;
    }
    return kept(fits);
}

}  // namespace qb
