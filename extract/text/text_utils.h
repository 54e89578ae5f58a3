#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/helpers.h"

// Small stateless text functions on UTF-8 byte strings shared by the document layer,
// the fetch layer and article extraction.
namespace qb::extract::detail {

// True when one of the Unicode space characters starts at byte `pos` (which must be
// below the text's length); `len` is then set to its byte length (1, 2 or 3).
bool isSpaceAt(std::string_view text, std::size_t pos, std::size_t& len);

// Calls `word` with each white-space separated token of the text in order, until it answers true;
// true when one did.
template <class Word>
bool anyWord(std::string_view text, Word&& word) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        if (isSpaceAt(text, i, len)) {
            if (i > start && word(text.substr(start, i - start))) return true;
            i += len;
            start = i;
        } else {
            ++i;
        }
    }
    return i > start && word(text.substr(start, i - start));
}

// The text split at Unicode white space; never holds an empty token.
std::vector<std::string> splitWords(std::string_view text);

// Leading and trailing spaces removed, every inner run of spaces replaced by one blank.
std::string collapseWhitespace(const std::string& text);

// True when the text holds a letter or digit of any script (qb::isLetterOrDigit).
bool hasLetterOrDigit(std::string_view text);

// Number of lead bytes (code points of well-formed text).
std::size_t utf8Length(std::string_view text);

// utf8Length(collapseWhitespace(text)) and collapseWhitespace(text).empty() of a text handed over
// in pieces, counted without building it; a space character may be split between pieces.
class CollapsedLength {
public:
    void add(std::string_view piece);
    std::size_t count() const;
    bool empty() const { return !seen_ && held_ == 0; }

private:
    void emit(unsigned char b);
    void addByte(unsigned char b);

    std::size_t count_ = 0;
    bool seen_ = false;     // a byte other than a space was written
    bool blank_ = false;    // spaces since the last written byte
    unsigned char held_ = 0;  // bytes of a space character begun, not yet decided
    unsigned char first_ = 0;
    unsigned char second_ = 0;
};

// utf8Length(collapseWhitespace(text)).
std::size_t collapsedLength(std::string_view text);

// The shortest prefix holding the first `maxChars` code points.
std::string truncateChars(const std::string& text, std::size_t maxChars);

// The text without trailing spaces.
std::string trimEnd(const std::string& text);
// The same part of the text, without a copy.
std::string_view trimEndView(std::string_view text);

// True when the text ends with a sentence's mark of any script that has one, inside any closing
// quotes or brackets; trailing spaces do not count.
bool endsSentence(std::string_view text);

// The text when it has at most maxChars code points; else its first maxChars - 3, without
// trailing spaces, followed by "...". maxChars at least 3.
std::string shortened(const std::string& text, std::size_t maxChars);
// The most code points of an article's excerpt.
inline constexpr std::size_t kExcerptChars = 280;

using qb::percentDecode;

// Every byte except ASCII letters, digits and -_.!~*'() written as %XX.
std::string encodeUriComponent(const std::string& text);

// & < > " ' escaped for HTML.
std::string escapeHtml(const std::string& text);

using qb::isAsciiSpace;

// ASCII case-insensitive comparisons.
bool startsWithNoCase(const std::string& text, const std::string& prefix);
bool equalsNoCase(const std::string& a, const std::string& b);

// Valid UTF-8 without the characters XML 1.0 forbids: invalid sequences become U+FFFD,
// forbidden control characters and U+FFFE/U+FFFF are dropped.
std::string toXmlSafeText(const std::string& text);
// True when toXmlSafeText leaves the text as it is.
bool isXmlSafeText(std::string_view text);

// The first string whose length is not zero, or "".
std::string firstNonEmpty(const std::vector<std::string>& candidates);

// True when one of the words (lower case) occurs in the text, ignoring ASCII case.
bool containsAnyNoCase(std::string_view text, std::initializer_list<std::string_view> words);

}  // namespace qb::extract::detail
