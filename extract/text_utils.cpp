/*
 * Scans UTF-8 strings byte by byte to find spaces, count and cut characters, compare text and
 * escape it for URLs, HTML and XML. isSpaceAt is the test for Unicode spaces; collapseWhitespace
 * and trimEnd advance by the length it reports. Counting and cutting rest on isContinuation, so
 * they do not split a character of well-formed text. toXmlSafeText instead decodes whole
 * sequences, because it has to judge each code point. The functions share no mutable state.
 */
#include "extract/text_utils.h"

#include "core/helpers.h"
#include "core/utf8_codec.h"

namespace qb::extract::detail {

namespace {

// A continuation byte has the bits 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives
// 0xC0.
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// When the answer is false, len keeps its old value, so callers may advance by it only after true.
bool isSpaceAt(const std::string& text, std::size_t pos, std::size_t& len) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = p[0];
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) {
        len = 1;
        return true;
    }
    if (b0 == 0xC2) {
        if (left >= 2 && p[1] == 0xA0) {
            len = 2;
            return true;
        }
        return false;
    }
    // The remaining spaces take three bytes, so a text that ends inside one does not match and
    // p[2] is not read past the end.
    if (left < 3) return false;
    const unsigned char b1 = p[1], b2 = p[2];
    bool space = false;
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

std::string collapseWhitespace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        if (isSpaceAt(text, i, len)) {
            pendingBlank = true;
            i += len;
            continue;
        }
        // The blank is written only when a non-space byte follows, which drops a trailing run; the
        // test on out drops a leading one.
        if (pendingBlank && !out.empty()) out.push_back(' ');
        pendingBlank = false;
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::size_t utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

std::string truncateChars(const std::string& text, std::size_t maxChars) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
        // With maxChars 2, "aéb" stops at byte 3, the lead byte of the third character, and gives
        // "aé".
        if (index == maxChars) return text.substr(0, i);
        ++index;
    }
    return text;
}

// Scans forwards because isSpaceAt recognises a space from its first byte. The end moves past each
// non-space character, so "a b  " keeps 3 bytes and a text of spaces keeps none.
std::string trimEnd(const std::string& text) {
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
        end = i;
    }
    return text.substr(0, end);
}

std::string encodeUriComponent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '_' || b == '.' || b == '!' || b == '~' || b == '*' || b == '\'' || b == '(' ||
                          b == ')';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The unsigned b keeps both table indexes within 0 to 15: "é", the bytes C3 A9,
            // becomes "%C3%A9".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string escapeHtml(const std::string& text) { return qb::htmlEscape(text); }

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    }
    return true;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

std::string toXmlSafeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t value = 0;
        const std::size_t len = qb::detail::utf8SequenceAt(text, i, &value);
        if (len == 0) {
            // Each rejected byte gets its own U+FFFD and the scan resumes at the very next byte,
            // so a valid character after a broken one survives.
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

}  // namespace qb::extract::detail
