/*
 * Decodes UTF-8 to code points, trims, filters or collapses them, and encodes the rest again, so
 * that no multi-byte character is cut. Malformed bytes vanish in the decoding, which means a
 * result can be shorter than its input even where nothing was trimmed. xmlSafeText runs first for
 * both escaping and space collapsing, so their output holds only characters that XML allows.
 */
#include "core/helpers.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb {

std::u32string utf8ToUtf32(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = detail::utf8SequenceAt(text, i, &cp);
        // Only one byte is skipped, not the length its lead byte announces: in E3 41 the E3 goes
        // and the 'A' is kept.
        if (len == 0) {
            ++i;  // drop this byte; the walk goes on with the next one
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string utf32ToUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) detail::appendUtf8(out, cp);
    return out;
}

bool isUnicodeSpace(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::uint64_t utf8CharCount(const std::string& text) {
    std::uint64_t count = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Counts every byte outside the continuation range 80 to BF, without checking sequences:
        // C3 A9 counts as 1, but so does a lone C3, which utf8ToUtf32 would drop.
        if (b < 0x80 || b > 0xBF) ++count;
    }
    return count;
}

std::string trimUnicode(const std::string& text) {
    const std::u32string cps = utf8ToUtf32(text);
    size_t b = 0, e = cps.size();
    while (b < e && isUnicodeSpace(cps[b])) ++b;
    while (e > b && isUnicodeSpace(cps[e - 1])) --e;
    return utf32ToUtf8(cps.substr(b, e - b));
}

namespace {
bool isXmlChar(char32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}
}  // namespace

std::string xmlSafeText(const std::string& text) {
    if (text.empty()) return "";
    // Text made only of these ASCII bytes is returned without decoding; the first other byte,
    // control or non-ASCII, sends the whole text through the filter below.
    bool plain = true;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (!(b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F))) {
            plain = false;
            break;
        }
    }
    if (plain) return text;
    std::u32string kept;
    for (char32_t cp : utf8ToUtf32(text))
        if (isXmlChar(cp)) kept.push_back(cp);
    return utf32ToUtf8(kept);
}

std::string xmlEscapeText(const std::string& text) { return htmlEscape(xmlSafeText(text)); }

std::string normalizeSpace(const std::string& text) {
    std::u32string out;
    bool pendingSpace = false;
    for (char32_t cp : utf8ToUtf32(xmlSafeText(text))) {
        if (isUnicodeSpace(cp)) {
            pendingSpace = true;
            continue;
        }
        // A space is written only when a later character arrives, so runs at either end leave
        // nothing: "  a \n b " gives "a b".
        if (pendingSpace && !out.empty()) out.push_back(U' ');
        out.push_back(cp);
        pendingSpace = false;
    }
    return utf32ToUtf8(out);
}

}  // namespace qb
