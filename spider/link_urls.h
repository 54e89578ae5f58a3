#pragma once
#include <string>

namespace qb::spider {

// A short file-name stem from a title: lower-case ASCII letters, digits and "_" (Latin
// letters folded to ASCII), at most 48 bytes; "page" when nothing is left.
std::string pageSlug(const std::string& title);

// The one absolute form of a web link: unsafe schemes refused, resolved against base
// (an empty base takes href as absolute), http and https only, no fragment, no tracking
// parameters, no trailing slash. Empty when the link is refused.
std::string normalizeLinkUrl(const std::string& href, const std::string& base);

// The lower-case host of a URL without one leading "www."; empty when it does not parse.
std::string stripWww(const std::string& url);

// True when the URL's path names a file (document, image, media, archive, program, feed,
// style sheet, script) rather than a page, and for a URL that does not parse.
bool looksLikeFileUrl(const std::string& url);

}  // namespace qb::spider
