#pragma once
#include <cstddef>
#include <string>

// GCC 12 reports false maybe-uninitialized warnings inside <regex>.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace qb::spider::detail {

// An ECMAScript pattern that ignores case. Callers keep it in a function-local static, so
// it is compiled once, thread-safely, and only read afterwards.
std::regex icasePattern(const std::string& pattern);

// True when the text starts with a javascript:, vbscript: or data: scheme, in any case.
bool hasScriptScheme(const std::string& text);

// The encyclopedia's domain with its dots escaped for a pattern.
std::string wikiDomainPattern();

// std::regex recurses once per character it consumes, so links from pages are cut down
// before a pattern sees them: a host name has at most this many bytes.
inline constexpr std::size_t kMaxHostBytes = 253;

// The start of a URL that holds its scheme and any real host name; what a pattern that
// reads only those is given.
std::string urlHead(const std::string& url);

}  // namespace qb::spider::detail
