/*
 * Scans, measures, cuts, escapes and searches UTF-8 byte strings. isSpaceAt holds the table of
 * white space, and trimming, collapsing and word splitting all rest on it. CollapsedLength repeats
 * that table as a byte-by-byte state machine, so that text arriving in pieces can be measured;
 * both must accept the same characters, or its count no longer matches collapseWhitespace. Code
 * that needs whole code points asks qb::detail::utf8SequenceAt and takes a zero length as a byte
 * that does not decode.
 */
#include "extract/text/text_utils.h"

#include <algorithm>
#include <array>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb::extract::detail {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Writes len only when the answer is true, so a caller must not advance by it after a false.
bool isSpaceAt(std::string_view text, std::size_t pos, std::size_t& len) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = p[0];
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) {
        len = 1;
        return true;
    }
    // The one two-byte space, U+00A0, is settled before the three-byte check below, which would
    // otherwise refuse it at the very end of the text.
    if (b0 == 0xC2) {
        if (left >= 2 && p[1] == 0xA0) {
            len = 2;
            return true;
        }
        return false;
    }
    // A sequence cut off by the end of the text is no space, and the reads of p[1] and p[2] stay
    // in range.
    if (left < 3) return false;
    const unsigned char b1 = p[1], b2 = p[2];
    bool space = false;
    // In order: U+1680; U+2000 to U+200A, U+2028, U+2029, U+202F and U+205F; U+3000; U+FEFF. A
    // space added here must also go into beginsWideSpace, spaceSecond and spaceThird.
    switch (b0) {
        case 0xE1: space = b1 == 0x9A && b2 == 0x80; break;
        case 0xE2:
            space = (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
                    (b1 == 0x81 && b2 == 0x9F);
            break;
        case 0xE3: space = b1 == 0x80 && b2 == 0x80; break;
        case 0xEF: space = b1 == 0xBB && b2 == 0xBF; break;
        default: break;
    }
    if (space) len = 3;
    return space;
}

// A blank is owed when spaces are met and paid only before the next other byte, so trailing spaces
// write nothing, and the test for an empty out drops leading ones: "  a \t b " becomes "a b".
std::string collapseWhitespace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b > 0x20 && b < 0x80) {
            // A run of printable ASCII bytes, none of them a space, copied at once.
            std::size_t end = i + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) > 0x20 &&
                   static_cast<unsigned char>(text[end]) < 0x80) {
                ++end;
            }
            if (pendingBlank && !out.empty()) out.push_back(' ');
            pendingBlank = false;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        std::size_t len = 0;
        if (isSpaceAt(text, i, len)) {
            pendingBlank = true;
            i += len;
            continue;
        }
        if (pendingBlank && !out.empty()) out.push_back(' ');
        pendingBlank = false;
        // Control bytes and bytes of longer characters are copied one at a time; a continuation
        // byte never starts a space, so a character is not split by a blank.
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// Malformed text is counted too: a stray continuation byte adds nothing, and a lead byte adds one
// even without its tail.
std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

// A byte that may begin a space character longer than one byte.
bool beginsWideSpace(unsigned char b) { return b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF; }

// The second byte of a wide space character begun with `first`: 2 when it completes it, 1 when
// a third byte may, 0 when the first byte begins no space.
int spaceSecond(unsigned char first, unsigned char b) {
    switch (first) {
        case 0xC2: return b == 0xA0 ? 2 : 0;
        case 0xE1: return b == 0x9A ? 1 : 0;
        case 0xE2: return b == 0x80 || b == 0x81 ? 1 : 0;
        case 0xE3: return b == 0x80 ? 1 : 0;
        case 0xEF: return b == 0xBB ? 1 : 0;
        default: return 0;
    }
}

// Called only after spaceSecond answered 1, so for 0xE2 the second byte is 0x80 or 0x81 and the
// last branch stands for 0x81.
bool spaceThird(unsigned char first, unsigned char second, unsigned char b) {
    switch (first) {
        case 0xE1: return b == 0x80;
        case 0xE2:
            return second == 0x80 ? (b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF : b == 0x9F;
        case 0xE3: return b == 0x80;
        case 0xEF: return b == 0xBF;
        default: return false;
    }
}

// Takes one byte that is not part of a space. An owed blank is counted first, unless nothing was
// seen yet, just as collapseWhitespace drops leading spaces.
void CollapsedLength::emit(unsigned char b) {
    if (blank_ && seen_) ++count_;
    blank_ = false;
    seen_ = true;
    if (!isContinuation(b)) ++count_;
}

// Bytes that may begin a wide space are held until the next byte decides. E2 80 83 ends as a blank
// and adds nothing by itself, while E2 80 94 is emitted byte by byte and counts one.
void CollapsedLength::addByte(unsigned char b) {
    if (held_ == 1) {
        const int second = spaceSecond(first_, b);
        if (second == 2) {
            held_ = 0;
            blank_ = true;
            return;
        }
        if (second == 1) {
            second_ = b;
            held_ = 2;
            return;
        }
        // The guess failed, so the held byte is ordinary text. The current byte is still undecided
        // and falls through to the tests below, since it may be a space or begin one: C2 followed
        // by 20 counts the C2 and then marks a blank.
        held_ = 0;
        emit(first_);
    } else if (held_ == 2) {
        held_ = 0;
        if (spaceThird(first_, second_, b)) {
            blank_ = true;
            return;
        }
        emit(first_);
        emit(second_);  // never a space or the start of one
    }
    if ((b >= 0x09 && b <= 0x0D) || b == 0x20) {
        blank_ = true;
    } else if (beginsWideSpace(b)) {
        first_ = b;
        held_ = 1;
    } else {
        emit(b);
    }
}

void CollapsedLength::add(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* const end = p + piece.size();
    while (p < end) {
        // While bytes are held, the next one may complete a space, so it has to go through addByte
        // before the fast loop may run again.
        if (held_ != 0) {
            addByte(*p++);
            continue;
        }
        // The common case, ASCII, on local copies of the state: printable runs are counted at once,
        // spaces only mark a blank, as addByte takes them.
        std::size_t count = count_;
        bool blank = blank_;
        bool seen = seen_;
        while (p < end) {
            const unsigned char b = *p;
            if (b > 0x20 && b < 0x80) {
                if (blank && seen) ++count;
                blank = false;
                seen = true;
                const auto* const run = p;
                do {
                    ++p;
                } while (p < end && *p > 0x20 && *p < 0x80);
                count += static_cast<std::size_t>(p - run);
            } else if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) {
                blank = true;
                ++p;
            } else {
                break;
            }
        }
        // The copies go back before addByte runs, as it works on the members.
        count_ = count;
        blank_ = blank;
        seen_ = seen;
        if (p < end) addByte(*p++);
    }
}

// Works on a copy, so a count may be taken between two calls of add without losing the held bytes.
std::size_t CollapsedLength::count() const {
    // Bytes still held begin no space: the text ended before the character did.
    CollapsedLength end = *this;
    if (end.held_ >= 1) end.emit(end.first_);
    if (end.held_ == 2) end.emit(end.second_);
    return end.count_;
}

std::size_t collapsedLength(std::string_view text) {
    CollapsedLength length;
    length.add(text);
    return length.count();
}

// Cuts in front of the lead byte that follows the last wanted character, so that character keeps
// its continuation bytes: the four bytes of "aéb" cut to 2 characters give the three bytes of
// "aé".
std::string truncateChars(const std::string& text, std::size_t maxChars) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
        if (index == maxChars) return text.substr(0, i);
        ++index;
    }
    return text;
}

std::string trimEnd(const std::string& text) { return std::string(trimEndView(text)); }

// Walks forward from the start, because a space is recognized from its first byte. The result
// points into the caller's text and lives no longer than it.
std::string_view trimEndView(std::string_view text) {
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        if (isSpaceAt(text, i, len)) {
            i += len;
            continue;
        }
        ++i;
        while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i]))) ++i;
        // Moves only past characters that are not spaces, so at the end it marks where the
        // trailing run begins; a text of spaces leaves it at 0.
        end = i;
    }
    return text.substr(0, end);
}

namespace {

// The marks that end a sentence in the scripts that have them.
constexpr std::array<std::string_view, 17> kSentenceEnds = {
    ".", "!", "?", "\u2026", "\u203c", "\u3002", "\uff01", "\uff1f", "\uff0e",
    "\uff61", "\u061f", "\u06d4", "\u0964", "\u0965", "\u0589", "\u1362", "\u104b"};
// Quotes and brackets that may follow the mark.
constexpr std::array<std::string_view, 14> kClosers = {"\"",     "'",      ")",      "]",      "\u201d",
                                                       "\u2019", "\u00bb", "\u203a", "\u300d", "\u300f",
                                                       "\uff09", "\u3011", "\u300b", "\u3009"};

}  // namespace

bool endsSentence(std::string_view text) {
    text = trimEndView(text);
    // Passes repeat until one removes nothing, as closers may nest in any order: from Done.") the
    // first pass takes the bracket, the second the quote, and the full stop is left. Spaces
    // between closers are not trimmed again.
    for (bool closed = true; closed;) {
        closed = false;
        for (std::string_view closer : kClosers) {
            if (text.ends_with(closer)) {
                text.remove_suffix(closer.size());
                closed = true;
            }
        }
    }
    return std::any_of(kSentenceEnds.begin(), kSentenceEnds.end(),
                       [text](std::string_view mark) { return text.ends_with(mark); });
}

std::string shortened(const std::string& text, std::size_t maxChars) {
    if (utf8Length(text) <= maxChars) return text;
    // The subtraction is unsigned, hence the lower bound of 3 on maxChars. With 10, a text of 12
    // characters keeps at most 7, and the dots bring it to 10.
    return trimEnd(truncateChars(text, maxChars - 3)) + "...";
}

std::string encodeUriComponent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F as
        // well.
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '_' || b == '.' || b == '!' || b == '~' || b == '*' || b == '\'' || b == '(' ||
                          b == ')';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string escapeHtml(const std::string& text) { return qb::htmlEscape(text); }

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    // Keeps text[i] in range below. An empty prefix matches every text.
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    }
    return true;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// Has to apply the same rule as toXmlSafeText, since callers skip the rewrite when this answers
// true.
bool isXmlSafeText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x80) {
            ++i;
            continue;
        }
        char32_t value = 0;
        const std::size_t len = qb::detail::utf8SequenceAt(text, i, &value);
        const bool allowed = len != 0 && (value == 0x09 || value == 0x0A || value == 0x0D ||
                                          (value >= 0x20 && value != 0xFFFE && value != 0xFFFF));
        if (!allowed) return false;
        i += len;
    }
    return true;
}

std::string toXmlSafeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t value = 0;
        const std::size_t len = qb::detail::utf8SequenceAt(text, i, &value);
        if (len == 0) {
            // One U+FFFD for each byte that does not decode; reading resumes at the very next
            // byte, so a valid character after it is kept.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const bool allowed = value == 0x09 || value == 0x0A || value == 0x0D ||
                             (value >= 0x20 && value != 0xFFFE && value != 0xFFFF);
        if (allowed) out.append(text, i, len);
        i += len;
    }
    return out;
}

bool hasLetterOrDigit(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (length > 0 && qb::isLetterOrDigit(cp)) return true;
        // Steps over an undecodable byte by one, which also keeps the loop from standing still.
        pos += length > 0 ? length : 1;
    }
    return false;
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    anyWord(text, [&words](std::string_view w) {
        words.emplace_back(w);
        // False tells anyWord to go on, so every token is collected.
        return false;
    });
    return words;
}

std::string firstNonEmpty(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        if (!candidate.empty()) return candidate;
    }
    return {};
}

// Finds substrings, not whole words. Only the text is lowered, so a word holding a capital never
// matches; an empty word matches any text.
bool containsAnyNoCase(std::string_view text, std::initializer_list<std::string_view> words) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::string_view w : words) {
        for (std::size_t at = 0; at + w.size() <= text.size(); ++at) {
            std::size_t k = 0;
            while (k < w.size() && lower(text[at + k]) == w[k]) ++k;
            if (k == w.size()) return true;
        }
    }
    return false;
}

}  // namespace qb::extract::detail
