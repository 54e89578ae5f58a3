#pragma once
#include <cstddef>
#include <string>

#include "core/helpers.h"

// Small stateless text functions on UTF-8 byte strings shared by the document layer,
// the fetch layer and article extraction.
namespace qb::extract::detail {

// True when one of the Unicode space characters starts at byte `pos` (which must be
// below the text's length); `len` is then set to its byte length (1, 2 or 3).
bool isSpaceAt(const std::string& text, std::size_t pos, std::size_t& len);

// Leading and trailing spaces removed, every inner run of spaces replaced by one blank.
std::string collapseWhitespace(const std::string& text);

// Number of lead bytes (code points of well-formed text).
std::size_t utf8Length(const std::string& text);

// The shortest prefix holding the first `maxChars` code points.
std::string truncateChars(const std::string& text, std::size_t maxChars);

// The text without trailing spaces.
std::string trimEnd(const std::string& text);

using qb::percentDecode;

// Every byte except ASCII letters, digits and -_.!~*'() written as %XX.
std::string encodeUriComponent(const std::string& text);

// & < > " ' escaped for HTML.
std::string escapeHtml(const std::string& text);

// True for the six ASCII white-space bytes: blank, tab, line feed, vertical tab, form feed, CR.
bool isAsciiSpace(char c);

// ASCII case-insensitive comparisons.
bool startsWithNoCase(const std::string& text, const std::string& prefix);
bool equalsNoCase(const std::string& a, const std::string& b);

// Valid UTF-8 without the characters XML 1.0 forbids: invalid sequences become U+FFFD,
// forbidden control characters and U+FFFE/U+FFFF are dropped.
std::string toXmlSafeText(const std::string& text);

}  // namespace qb::extract::detail
