#include "core/helpers.h"
#include "core/output_text.h"

namespace qb {

std::u32string utf8ToUtf32(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        }
        bool ok = extra > 0 && n - i > extra;
        for (size_t k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(cp);
            i += extra + 1;
        } else {
            ++i;  // drop this byte; the walk goes on with the next one
        }
    }
    return out;
}

std::string utf32ToUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp > 0xFFFF) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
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
        if (b < 0x80 || b > 0xBF) ++count;
    }
    return count;
}

std::int32_t countWords(const std::string& text) {
    std::int32_t count = 0;
    bool inWord = false;
    for (char32_t cp : utf8ToUtf32(text)) {
        if (isUnicodeSpace(cp)) {
            inWord = false;
        } else if (!inWord) {
            ++count;
            inWord = true;
        }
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
        if (pendingSpace && !out.empty()) out.push_back(U' ');
        out.push_back(cp);
        pendingSpace = false;
    }
    return utf32ToUtf8(out);
}

}  // namespace qb
