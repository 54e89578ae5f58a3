#include "core/text_characters.h"

#include <algorithm>

#include "core/utf8_codec.h"

namespace qb {

namespace {

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

constexpr char32_t kJoiner = 0x200D;

// Code points drawn with the one before them: combining marks of the common blocks, kana sound
// marks, variation selectors, skin tones, tag characters and the joiner.
bool joinsPrevious(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05C7}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06ED},
        {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200D, 0x200D}, {0x20D0, 0x20FF}, {0x3099, 0x309A},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    for (const Range& r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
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
        const bool joined = valid && afterCodePoint && (closesFlag || joinsPrevious(cp) || previous == kJoiner);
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
