/*
 * Decodes character references in one pass from left to right. decodeCharacterReferences copies
 * the text between ampersands and hands each "&" to decodeAt, which either appends the character
 * and returns the length used, or returns 0 and appends nothing. Decoded output is never scanned
 * again.
 */
#include "extract/text/character_references.h"

#include <libxml/HTMLparser.h>

#include <algorithm>

#include "core/utf8_codec.h"
#include "extract/text/charset.h"

namespace qb::extract::detail {

namespace {

// HTML's longest entity name in the parser's table has 8 letters ("thetasym").
constexpr std::size_t kMaxNameBytes = 8;
// Past the last code point a number reads as this, however many digits follow.
constexpr unsigned long kOutOfRange = 0x110000;

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendNumbered(std::string& out, unsigned long value) {
    // These numbers are taken as Windows-1252 bytes, so 128 gives the euro sign and not a control
    // character.
    if (value >= 0x80 && value <= 0x9F) {
        out += windows1252ToUtf8(std::string(1, static_cast<char>(value)));
    } else if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        out += "\xEF\xBF\xBD";
    } else {
        qb::detail::appendUtf8(out, static_cast<char32_t>(value));
    }
}

// The length of the reference at text[at] (at an "&"), its character appended to out; 0 when no
// reference starts there.
std::size_t decodeAt(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t first = i;
        unsigned long value = 0;
        for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i) {
            // Capping at every digit keeps the value from overflowing on long runs; once at the
            // cap it stays there, and appendNumbered turns it into U+FFFD.
            value = std::min(kOutOfRange, value * (hex ? 16 : 10) + static_cast<unsigned long>(d));
        }
        if (i == first || i >= text.size() || text[i] != ';') return 0;
        appendNumbered(out, value);
        return i + 1 - at;
    }
    const std::size_t first = i;
    while (i < text.size() && i - first <= kMaxNameBytes && isAsciiLetterOrDigit(text[i])) ++i;
    // The loop may take a ninth character, which is how a name that is too long shows itself here.
    if (i == first || i - first > kMaxNameBytes || i >= text.size() || text[i] != ';') return 0;
    // The lookup needs a string ended by a zero byte, which a string_view does not promise.
    const std::string name(text.substr(first, i - first));
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (entity == nullptr) return 0;
    qb::detail::appendUtf8(out, static_cast<char32_t>(entity->value));
    return i + 1 - at;
}

}  // namespace

std::string decodeCharacterReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
        out.append(text.substr(copied, at - copied));
        const std::size_t length = decodeAt(text, at, out);
        if (length == 0) {
            out += '&';
            // Only the "&" is passed over, so a reference that starts right after it is still
            // found.
            ++at;
        } else {
            at += length;
        }
        // In "a&amp;b" the "&" is at 1 and the length is 5, so copying goes on from 6, at "b".
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace qb::extract::detail
