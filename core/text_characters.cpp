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

// Calls start(offset, first code point, its length) for each character of the text, in order,
// until it gives false; a byte that is not UTF-8 is U+FFFD of length 1.
template <class Start>
void forEachCharacterStart(std::string_view text, Start&& start) {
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
        if (!joined && !start(pos, valid ? cp : char32_t{0xFFFD}, len)) return;
        openFlag = valid && isRegionalIndicator(cp) && !closesFlag;
        afterCodePoint = valid;
        previous = cp;
        pos += len;
    }
}

// The starts of a text's first and last characters, from one walk that keeps no more of them.
struct EdgeStarts {
    std::size_t count = 0;            // the text's characters
    std::vector<std::size_t> head;    // the first ones' starts
    std::vector<std::size_t> tail;    // the last ones' starts, then the text's size
    // characterStarts(text)[i], for i among the first head.size() or the last tail.size().
    std::size_t at(std::size_t i) const { return i < head.size() ? head[i] : tail[tail.size() - 1 - (count - i)]; }
};

EdgeStarts edgeStarts(std::string_view text, std::size_t kept) {
    EdgeStarts edges;
    std::vector<std::size_t> ring(kept);
    forEachCharacterStart(text, [&](std::size_t pos, char32_t, std::size_t) {
        if (edges.head.size() < kept) edges.head.push_back(pos);
        ring[edges.count % kept] = pos;
        ++edges.count;
        return true;
    });
    for (std::size_t i = edges.count - std::min(edges.count, kept); i < edges.count; ++i) edges.tail.push_back(ring[i % kept]);
    edges.tail.push_back(text.size());
    return edges;
}

}  // namespace

std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    forEachCharacterStart(text, [&starts](std::size_t pos, char32_t, std::size_t) {
        starts.push_back(pos);
        return true;
    });
    starts.push_back(text.size());
    return starts;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacterStart(text, [&count](std::size_t, char32_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::size_t detail::nextCharacterStartPastAscii(std::string_view text, std::size_t pos, char32_t* first,
                                               std::size_t* firstLength) {
    if (pos >= text.size()) return text.size();
    // Most of East Asian text: a code point that nothing joins to the one before (CJK punctuation,
    // kana, ideographs, fullwidth forms) after one that joins nothing itself, or before ASCII.
    const auto eastAsian = [](char32_t cp) { return (cp >= 0x3000 && cp < 0xA000) || (cp >= 0xFF00 && cp < 0xFFF0); };
    char32_t lead = 0;
    const std::size_t leadLength = detail::utf8SequenceAt(text, pos, &lead);
    if (leadLength != 0 && eastAsian(lead)) {
        const std::size_t at = pos + leadLength;
        char32_t after = 0;
        const bool plain = at == text.size() || static_cast<unsigned char>(text[at]) < 0x80 ||
                           (detail::utf8SequenceAt(text, at, &after) != 0 && eastAsian(after) && !joinsPrevious(after));
        if (plain) {
            if (first) *first = lead;
            if (firstLength) *firstLength = leadLength;
            return at;
        }
    }
    std::size_t next = text.size();
    forEachCharacterStart(text.substr(pos), [&](std::size_t at, char32_t cp, std::size_t length) {
        if (at == 0) {
            if (first) *first = cp;
            if (firstLength) *firstLength = length;
            return true;
        }
        next = pos + at;
        return false;
    });
    return next;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> starts = characterStarts(text);
    return std::string(text.substr(0, starts[std::min(count, starts.size() - 1)]));
}

std::string middleEllipsis(const std::string& text, float maxWidth,
                           const std::function<float(const std::string&)>& width) {
    // Keeping k characters: the first k / 2 and the last (k - 1) / 2. One more kept is never
    // narrower, so the widest that fits is found by halving; k = 5 when none fits. Only the
    // starts of the characters at both ends are kept, as many as the search needs: a text of
    // millions of characters is walked a few times, not held as a list of them.
    bool measured = false;
    for (std::size_t edge = 64;; edge *= 8) {
        const EdgeStarts starts = edgeStarts(text, edge);
        const std::size_t n = starts.count;
        if (!measured && (n <= 7 || width(text) <= maxWidth)) return text;
        measured = true;
        const auto kept = [&](std::size_t k) {
            return text.substr(0, starts.at(k / 2)) + "..." + text.substr(starts.at(n - (k - 1) / 2));
        };
        const std::size_t top = std::min(n, 2 * edge - 1);  // the most characters these ends can keep
        std::size_t fits = 5, over = top + 1;
        if (top < n) {
            if (width(kept(top)) <= maxWidth) continue;
            over = top;
        }
        while (over - fits > 1) {
            const std::size_t k = fits + (over - fits) / 2;
            if (width(kept(k)) <= maxWidth)
                fits = k;
            else
                over = k;
        }
        return kept(fits);
    }
}

}  // namespace qb
