/*
 * Builds the case-blind patterns used for telling links apart, with the pieces they are made from.
 */
#include "spider/patterns.h"

#include "extract/fetch/url_normalize.h"

namespace qb::spider::detail {

std::regex icasePattern(const std::string& pattern) {
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
}

bool hasScriptScheme(const std::string& text) {
    static const std::regex re = icasePattern("^(javascript|vbscript|data):");
    return std::regex_search(text, re);
}

std::string wikiDomainPattern() {
    std::string domain;
    for (const char* c = qb::extract::kWikipediaDomain; *c; ++c) {
        // The backslash goes in before the dot, so a.b becomes a\.b and the dot matches only
        // itself.
        if (*c == '.') domain += '\\';
        domain += *c;
    }
    return domain;
}

// The 16 spare bytes leave room for the scheme and "://" before the longest host name.
std::string urlHead(const std::string& url) { return url.substr(0, kMaxHostBytes + 16); }

}  // namespace qb::spider::detail
