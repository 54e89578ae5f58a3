/*
 * Places emphasis in two passes, since whether a marker works depends on the characters around it,
 * known only once the paragraph is whole. markEmphasis wraps a span in provisional markers of two
 * characters, a control character and a kind letter. resolveEmphasis later pairs them with a
 * stack, joins touching spans of one kind and settles the pairs from the inside outwards. Resolver
 * holds the decoded text and the dropped flags, so an earlier drop changes what later pairs see
 * beside them.
 */
#include "output/markdown_emphasis.h"

#include <vector>

#include "core/output_text.h"
#include "output/text_blocks.h"

namespace qb::output::detail {

namespace {

constexpr char32_t kOpen = 0x02;
constexpr char32_t kClose = 0x03;

// An unknown kind gives an empty string, whose first character is 0, so a caller that reads [0]
// sees an edge.
const char* markerOf(char32_t kind) {
    switch (static_cast<Emphasis>(static_cast<char>(kind))) {
        case Emphasis::strong: return "**";
        case Emphasis::em: return "*";
        case Emphasis::del: return "~~";
    }
    return "";
}

// Punctuation as Markdown readers judge flanking: ASCII and the common Unicode blocks.
bool isPunctuation(char32_t c) {
    if (c < 0x80) return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    return c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB || c == 0xBF || c == 0x37E ||
           c == 0x387 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) ||
           (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301F) || (c >= 0xFE10 && c <= 0xFE19) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// 0 stands for the start or the end of the paragraph, which counts as white space.
bool isSpaceOrEdge(char32_t c) { return c == 0 || isUnicodeSpace(c); }

// Works on code points, not UTF-8 bytes, so that the neighbour of a marker is a whole character.
struct Resolver {
    std::u32string text;
    std::vector<bool> dropped;  // per position of a marker's first code point

    bool isMarkerAt(std::size_t i) const { return text[i] == kOpen || text[i] == kClose; }

    // The code point shown just before position i (markers still in place show their character).
    char32_t shownBefore(std::size_t i) const {
        while (i > 0) {
            if (i >= 2 && isMarkerAt(i - 2)) {
                if (!dropped[i - 2]) return markerOf(text[i - 1])[0];
                i -= 2;
                continue;
            }
            return text[i - 1];
        }
        return 0;
    }

    // The code point shown at or after position i.
    char32_t shownFrom(std::size_t i) const {
        while (i < text.size()) {
            if (isMarkerAt(i)) {
                if (!dropped[i]) return markerOf(text[i + 1])[0];
                i += 2;
                continue;
            }
            return text[i];
        }
        return 0;
    }
};

// A marker before a space cannot open; one before punctuation opens only after a space, an edge or
// other punctuation.
bool canOpen(char32_t before, char32_t after) {
    return !isSpaceOrEdge(after) && (!isPunctuation(after) || isSpaceOrEdge(before) || isPunctuation(before));
}

// The mirror of canOpen. When the bold text "a:" is followed directly by "b", before is ':' and
// after is 'b', so the result is false and the pair is dropped; a space in place of "b" would make
// it true.
bool canClose(char32_t before, char32_t after) {
    return !isSpaceOrEdge(before) && (!isPunctuation(before) || isSpaceOrEdge(after) || isPunctuation(after));
}

}  // namespace

std::string markEmphasis(const std::string& text, Emphasis kind) {
    const char k = static_cast<char>(kind);
    return wrapCore(text, std::string{'\x02', k}, std::string{'\x03', k});
}

std::string resolveEmphasis(const std::string& paragraph) {
    if (paragraph.find('\x02') == std::string::npos) return paragraph;
    Resolver r{utf8ToUtf32(paragraph), {}};
    const std::size_t n = r.text.size();
    r.dropped.assign(n, false);

    // Pair the markers; closing positions come inner first.
    std::vector<std::size_t> partner(n, n), closes, open;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (r.text[i] == kOpen) {
            // The extra step passes over the kind letter, which is not text.
            open.push_back(i++);
        } else if (r.text[i] == kClose && !open.empty()) {
            partner[i] = open.back();
            partner[open.back()] = i;
            open.pop_back();
            closes.push_back(i++);
        }
    }
    // Two spans of one kind that touch would run their markers together: join them.
    for (const std::size_t c : closes) {
        if (r.dropped[c] || c + 3 >= n || r.text[c + 2] != kOpen || r.text[c + 3] != r.text[c + 1]) continue;
        const std::size_t first = partner[c], last = partner[c + 2];
        if (first == n || last == n) continue;
        r.dropped[c] = r.dropped[c + 2] = true;
        // Linking the outer ends lets a third touching span join too: when the second closing
        // marker has its turn, its partner is already the first opening one.
        partner[first] = last;
        partner[last] = first;
    }
    for (const std::size_t c : closes) {
        // Inner pairs are settled while the outer markers still count as shown; an outer pair then
        // looks through the inner ones that were dropped.
        const std::size_t o = partner[c];
        if (r.dropped[c] || o == n || r.dropped[o]) continue;
        if (!canOpen(r.shownBefore(o), r.shownFrom(o + 2)) || !canClose(r.shownBefore(c), r.shownFrom(c + 2)))
            r.dropped[o] = r.dropped[c] = true;
    }
    std::u32string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (r.isMarkerAt(i) && i + 1 < n) {
            if (!r.dropped[i])
                for (const char* m = markerOf(r.text[i + 1]); *m != '\0'; ++m) out += static_cast<char32_t>(*m);
            ++i;
        } else {
            out += r.text[i];
        }
    }
    return utf32ToUtf8(out);
}

}  // namespace qb::output::detail
