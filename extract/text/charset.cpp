#include "extract/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

#include "core/helpers.h"
#include "core/utf8_codec.h"
#include "core/utf8_path.h"

namespace qb::extract::detail {

namespace {

constexpr std::size_t kMetaScanBytes = 4096;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool isValueByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

std::string canonicalCharset(const std::string& value) {
    if (value == "utf8" || value == "utf-8" || value == "unicode-1-1-utf-8") return "UTF-8";
    if (value == "latin1" || value == "iso-8859-1" || value == "us-ascii" || value == "ascii" ||
        value == "windows-1252" || value == "cp1252") {
        return "windows-1252";
    }
    return value;
}

// The value after "charset" in one meta tag's text, or "" when the tag declares nothing usable.
std::string charsetInTag(const std::string& tag) {
    const std::size_t at = tag.find("charset");
    if (at == std::string::npos) return {};
    std::size_t i = at + 7;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') return {};
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"' || tag[i] == '\'')) ++i;
    const std::size_t start = i;
    while (i < tag.size() && isValueByte(tag[i])) ++i;
    return tag.substr(start, i - start);
}

bool hasNonAscii(const std::string& bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

struct IconvCloser {
    void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

// A converter from the named charset to UTF-8, or null when the system does not know it.
IconvPtr openDecoder(const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return IconvPtr(cd);
}

// The decoder for a declared name: the legacy CJK names stand for the supersets that pages
// really use (and Shift_JIS keeps "\\" and "~" as ASCII, as browsers read it).
std::string decoderName(const std::string& charset) {
    static const std::pair<const char*, const char*> kSupersets[] = {
        {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"},       {"x-sjis", "CP932"},
        {"ms_kanji", "CP932"},  {"gb2312", "GB18030"},  {"gbk", "GB18030"},      {"x-gbk", "GB18030"},
        {"euc-kr", "CP949"},    {"big5", "BIG5-HKSCS"},
    };
    for (const auto& [name, superset] : kSupersets) {
        if (charset == name) return superset;
    }
    return charset;
}

bool isUtf16(const std::string& charset) { return charset.rfind("UTF-16", 0) == 0 || charset.rfind("utf-16", 0) == 0; }

// A declared charset of two- or four-byte units (UTF-16, UTF-32, UCS-2, UCS-4 by any of their
// names). A declaration read byte by byte as ASCII cannot be one of them.
bool namesWideUnits(const std::string& declared) {
    for (const char* prefix : {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2", "ucs-4", "ucs4",
                               "iso-10646-ucs-", "unicode", "csunicode"}) {
        if (declared.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

const char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

std::string declaredCharset(const std::string& bytes) {
    const std::string head = qb::toLowerAscii(bytes.substr(0, kMetaScanBytes));
    std::size_t pos = 0;
    while (true) {
        const std::size_t meta = head.find("<meta", pos);
        if (meta == std::string::npos) return {};
        const std::size_t close = head.find('>', meta);
        if (close == std::string::npos) return {};
        pos = close;
        const std::string value = charsetInTag(head.substr(meta, close - meta));
        if (!value.empty()) return canonicalCharset(value);
    }
}

bool passesUtf8Test(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        std::size_t len = 0;
        if (lead < 0x80) {
            len = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            len = 4;
        } else {
            return false;
        }
        if (len > n - i) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if (!isContinuation(p[i + k])) return false;
        }
        i += len;
    }
    return true;
}

bool isValidUtf8(const std::string& bytes) { return qb::detail::isValidUtf8(bytes); }

std::string repairUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = qb::detail::utf8SequenceAt(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

std::string windows1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else if (b < 0xA0) {
            qb::detail::appendUtf8(out, kCp1252High[b - 0x80]);
        } else {
            qb::detail::appendUtf8(out, b);
        }
    }
    return out;
}

std::string chooseCharset(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return "UTF-8";
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return "UTF-16LE";
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return "UTF-16BE";

    std::string declared = declaredCharset(bytes);
    // A page read byte by byte as ASCII cannot be UTF-16 or UTF-32: as browsers do, such a
    // declaration means UTF-8.
    if (namesWideUnits(declared)) declared = "UTF-8";
    const std::string named = namedCharsetFor(bytes, declared);
    if (!named.empty()) return named;
    return passesUtf8Test(bytes) ? "UTF-8" : "windows-1252";
}

std::string namedCharsetFor(const std::string& bytes, const std::string& name) {
    const std::string charset = canonicalCharset(qb::toLowerAscii(name));
    if (charset.empty()) return {};
    // Saved and re-served text often keeps a stale charset; text that is valid UTF-8 with
    // non-ASCII bytes is next to never meant as a legacy charset.
    if (charset == "UTF-8" || (hasNonAscii(bytes) && isValidUtf8(bytes))) return "UTF-8";
    if (charset == "windows-1252" || openDecoder(decoderName(charset))) return charset;
    return {};
}

std::string decodeToUtf8(const std::string& bytes, const std::string& charset) {
    if (charset == "windows-1252") return windows1252ToUtf8(bytes);
    IconvPtr decoder;
    if (charset != "UTF-8") decoder = openDecoder(decoderName(charset));
    if (!decoder) return isValidUtf8(bytes) ? bytes : repairUtf8(bytes);

    // Undecodable input becomes U+FFFD and decoding goes on after it, one code unit further.
    const std::size_t unit = isUtf16(charset) ? 2 : 1;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char chunk[16384];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    auto* cd = static_cast<iconv_t>(decoder.get());
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        // EILSEQ (invalid input) or EINVAL (a sequence cut off by the end).
        out += "\xEF\xBF\xBD";
        const std::size_t skip = inLeft < unit ? inLeft : unit;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush whatever shift state the converter still holds.
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    // The converter's output is UTF-8, but never trust it blindly.
    return isValidUtf8(out) ? out : repairUtf8(out);
}

namespace {

// True when some multi-byte UTF-8 sequence stands in the text, so it is UTF-8 with stray bytes
// rather than a single-byte encoding.
bool holdsUtf8Sequence(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                                    : 0;
        if (length == 0 || i + length > text.size()) continue;
        bool continued = true;
        for (std::size_t k = 1; k < length; ++k) {
            continued = continued && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (continued) return true;
    }
    return false;
}

}  // namespace

std::string toValidUtf8(const std::string& text) {
    if (isValidUtf8(text)) return text;
    if (holdsUtf8Sequence(text)) return repairUtf8(text);
    return windows1252ToUtf8(text);
}

}  // namespace qb::extract::detail
