#pragma once

// What a user types, pastes or drops, turned into the one canonical http or https URL the system
// fetches and stores, and the tests that route encyclopedia articles to the MediaWiki API.

#include <optional>
#include <string>
#include <string_view>

namespace qb::extract {

// The language, title and host of an encyclopedia article URL.
struct WikiPageRef {
    std::string lang;   // lower-case language label; "en" when the host has none
    std::string title;  // percent-decoded, blanks for underscores, not trimmed
    std::string host;   // lang + "." + the encyclopedia's domain (never the mobile host)
};

// The encyclopedia's domain, without a language or mobile label.
inline constexpr const char* kWikipediaDomain = "wikipedia.org";

// True when the text starts with http:// or https://, in capitals or not: an address written
// out as one.
bool startsWithWebScheme(std::string_view text);

// The canonical absolute http or https URL for user text, with tracking parameters removed from
// the query; empty when the text is not acceptable. Never throws.
std::optional<std::string> normalizeUrl(const std::string& text);

// True when the text normalises to a URL on the encyclopedia's domain (or a subdomain of it)
// whose path starts with "/wiki/" or "/w/index.php".
bool isWikipediaArticleUrl(const std::string& text);

// Language, title and host of an encyclopedia article URL; empty when the text is none.
std::optional<WikiPageRef> parseWikipediaUrl(const std::string& text);

}  // namespace qb::extract
