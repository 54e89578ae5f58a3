#include "extract/article/article_text.h"

#include <cstddef>
#include <string_view>

#include "core/display_columns.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb::extract {

namespace detail {

namespace {

// A character that leaves a mark on the page: no space, no control, no format character or
// combining mark alone, no soft hyphen or Hangul filler.
bool isVisible(char32_t cp) {
    if (isUnicodeSpace(cp) || displayColumns(cp) == 0) return false;
    return cp != 0xAD && cp != 0x115F && cp != 0x3164 && cp != 0xFFA0;
}

// The code point of a numeric character reference's digits ("#38", "#x26"); 0 when there is none.
char32_t numericReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::size_t i = hex ? 2 : 1;
    if (i >= name.size()) return 0;
    char32_t value = 0;
    for (; i < name.size(); ++i) {
        const char c = name[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return 0;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        if (value > 0x10FFFF) return 0;
    }
    return value;
}

// Whether the reference that starts at text[pos] ("&") shows a character; *end is set past it.
bool referenceShows(std::string_view text, std::size_t pos, std::size_t* end) {
    constexpr std::size_t kLongestName = 32;
    const std::size_t semicolon = text.substr(pos + 1, kLongestName + 1).find(';');
    if (semicolon == std::string_view::npos) {
        *end = pos + 1;
        return true;  // a bare ampersand
    }
    const std::string_view name = text.substr(pos + 1, semicolon);
    *end = pos + 2 + semicolon;
    if (!name.empty() && name[0] == '#') {
        const char32_t cp = numericReference(name);
        return cp == 0 || isVisible(cp);
    }
    for (const std::string_view blank : {"nbsp", "shy", "zwnj", "zwj", "lrm", "rlm", "ensp", "emsp", "thinsp"})
        if (name == blank) return false;
    return true;
}

// The position past the end of the markup that starts at text[pos] ("<"); for CDATA, the
// position of its text, with *cdata set.
std::size_t pastMarkup(std::string_view text, std::size_t pos, bool* cdata) {
    *cdata = false;
    const std::string_view rest = text.substr(pos);
    if (rest.substr(0, 4) == "<!--") {
        const std::size_t close = text.find("-->", pos + 4);
        return close == std::string_view::npos ? text.size() : close + 3;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
        *cdata = true;
        return pos + 9;
    }
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i + 1;
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return text.size();
            i = close;
        }
    }
    return text.size();
}

}  // namespace

bool holdsVisibleCharacter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (length == 0 || isVisible(cp)) return true;
        pos += length;
    }
    return false;
}

bool holdsVisibleText(std::string_view xhtml) {
    bool inCdata = false;
    for (std::size_t pos = 0; pos < xhtml.size();) {
        const char c = xhtml[pos];
        if (inCdata && xhtml.substr(pos, 3) == "]]>") {
            inCdata = false;
            pos += 3;
            continue;
        }
        if (!inCdata && c == '<') {
            pos = pastMarkup(xhtml, pos, &inCdata);
            continue;
        }
        if (!inCdata && c == '&') {
            std::size_t end = pos;
            if (referenceShows(xhtml, pos, &end)) return true;
            pos = end;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(xhtml, pos, &cp);
        if (length == 0) return true;  // a stray byte shows as a replacement character
        if (isVisible(cp)) return true;
        pos += length;
    }
    return false;
}

}  // namespace detail

bool showsSomething(const qb::Article& article) {
    return !article.images.empty() || detail::holdsVisibleText(article.bodyHtml);
}

bool showsSomething(const qb::Article& article, const qb::RawInput& input) {
    if (showsSomething(article)) return true;
    const bool ownText = input.kind == qb::InputKind::text || input.kind == qb::InputKind::markdown;
    return ownText && detail::holdsVisibleCharacter(input.content);
}

void requireArticleText(const qb::Article& article) {
    if (!showsSomething(article)) throw NoArticleText();
}

void requireArticleText(const qb::Article& article, const qb::RawInput& input) {
    if (!showsSomething(article, input)) throw NoArticleText();
}

}  // namespace qb::extract
