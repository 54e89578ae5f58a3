#pragma once
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "core/pack.h"
#include "output/nav_tree.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

// The registrable domain under which every language edition of the encyclopedia lives.
inline constexpr const char* kEncyclopediaDomain = "wikipedia.org";

// An absolute URL cut at "://": scheme and host lower-cased, the path up to "?" or "#".
struct UrlParts {
    std::string scheme;
    std::string host;  // user part and port included
    std::string path;
};

// Empty unless the text starts with a scheme followed by "://".
std::optional<UrlParts> splitUrl(const std::string& url);
std::string urlHost(const std::string& url);

// An absolute http(s) URL for a link: absolute web URLs unchanged, "//host/..." as https,
// "/path" on the base's scheme and host; nothing for anything else.
std::optional<std::string> resolveUrl(const std::string& href, const std::string& base);

// The href with every byte that cannot stand in a URI reference percent-encoded: blanks,
// controls, non-ASCII bytes, "<>\"\\^`{|}", a "%" without two hex digits, "[" and "]" outside
// the authority and every "#" after the first. A valid reference comes back unchanged.
std::string uriSafe(const std::string& href);

// Whether a web URL points at an article of the pack's kind.
bool isArticleUrl(const std::string& url, qb::PackKind kind);

// A bare file name in the same folder ending in ".xhtml" (any case).
bool isLocalPageHref(const std::string& href);

using detail::idsIn;

// articles/external-links.xhtml: the web links of the articles, grouped by the page they are on.
std::string externalLinksPage(const std::vector<qb::ExternalLink>& links, const std::vector<PageRef>& pages,
                              const std::string& language, bool rightToLeft = false);

}  // namespace qb::output::detail::packparts
