#pragma once

// The system's URL model: a strict splitter of absolute URLs, the writer that joins the parts
// again (formatUrl(parseUrl(x)) is the canonical form of every URL that is fetched, stored or
// compared), reference resolution against a base URL, and scheme tests for resolved targets.

#include <optional>
#include <string>

namespace qb::extract::detail {

// An absolute URL split into its parts. Nothing is percent-decoded or -encoded; dot segments
// stay in the path.
struct ParsedUrl {
    std::string scheme;    // lower-case, without "://"
    std::string userinfo;  // text before the last "@" of the authority, as written
    std::string host;      // lower-case; a bracketed literal keeps its brackets; may be empty
    std::string port;      // decimal digits without leading zeros; empty for none or the default
    std::string path;      // as written; "/" for an empty path of an http or https URL
    std::string query;     // text after the first "?" (before any "#"), without the "?"
    std::string fragment;  // text after the first "#", without the "#"
    bool hasQuery = false;
    bool hasFragment = false;
};

// Splits "scheme://authority[path][?query][#fragment]"; empty for anything else. Never throws.
std::optional<ParsedUrl> parseUrl(const std::string& text);

// Joins the parts again.
std::string formatUrl(const ParsedUrl& parts);

// Resolves a reference against a base URL. An empty base gives the reference unchanged, an empty
// reference the empty string, an in-page anchor ("#...") itself. An http or https result comes
// back in canonical form; anything else (a "mailto:" or "javascript:" target, a result of a
// non-web base, a reference the resolver refused) comes back unchanged, so callers must check the
// scheme of the result (urlScheme, or resolveHttpUrl which does it for them).
std::string resolveUrl(const std::string& reference, const std::string& base);

// The resolved URL only when the base is an absolute http or https URL and the result is a
// canonical http or https URL; empty otherwise (other schemes, relative results, anchors).
std::optional<std::string> resolveHttpUrl(const std::string& reference, const std::string& base);

// The scheme of a URL or reference as a browser reads it: leading control characters and blanks
// skipped, tab, line feed and carriage return ignored, lower-cased. Empty when the text has no
// scheme (a relative reference).
std::string urlScheme(const std::string& url);

// The lower-cased host of an absolute URL, or the empty string when parseUrl fails.
std::string urlHost(const std::string& url);

// The host as the name of a site: urlHost without a leading "www.".
std::string siteHost(const std::string& url);

// Percent-encodes the bytes a URI may not hold (controls, blank, DEL, bytes from 0x80 up and
// `"<>\^`{|}`); existing escapes survive unchanged.
std::string escapeUrlChars(const std::string& text);

}  // namespace qb::extract::detail
