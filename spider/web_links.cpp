#include "spider/web_links.h"

#include "spider/patterns.h"

#include "core/helpers.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"
#include "spider/link_urls.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace qb::spider {
namespace {

std::string withoutWww(const std::string& url) {
    static const std::regex re = detail::icasePattern("^(https?://)www\\.");
    return std::regex_replace(url, re, "$1");
}

}  // namespace

std::vector<qb::PackCandidate> collectWebLinks(const qb::Article& root, const std::string& rootUrl,
                                               const qb::PackLimits& limits) {
    using namespace qb::extract::detail;
    const std::string base = rootUrl.empty() ? root.sourceUrl : rootUrl;
    const std::string rootNormal = base.empty() ? std::string() : normalizeLinkUrl(base, "");
    const std::string rootKey = rootNormal.empty() ? std::string() : withoutWww(rootNormal);
    const std::string rootHost = stripWww(base);
    // Multiplying in 64 bits avoids overflow for large settings; 50 articles allow 250 candidates,
    // and zero or a negative number still allows one.
    const std::size_t limit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(std::int64_t{5} * limits.maxArticles, 1, std::numeric_limits<std::int32_t>::max()));

    std::vector<qb::PackCandidate> result;
    std::set<std::string> seen;
    std::unique_ptr<Dom> dom = parseHtmlFragment(root.bodyHtml);
    for (xmlNode* a : selectAll(dom->body(), "a[href]")) {
        // The cap counts accepted candidates, not links looked at.
        if (result.size() >= limit) break;
        const std::string href = qb::trim(getAttr(a, "href"));
        if (href.empty() || href[0] == '#') continue;
        const std::string url = normalizeLinkUrl(href, base);
        if (url.empty() || url == rootNormal || looksLikeFileUrl(url)) continue;
        const std::string key = withoutWww(url);
        if (seen.count(key) || (!rootKey.empty() && key == rootKey)) continue;
        if (limits.sameDomainOnly && stripWww(url) != rootHost) continue;
        seen.insert(key);

        qb::PackCandidate c;
        c.key = url;
        const std::string text = collapsedText(a);
        // A link without text, such as one around an image, shows its URL as title.
        c.title = text.empty() ? url : text;
        c.url = url;
        c.depth = 1;
        c.parentKey = rootNormal;
        // Stays at 1, because repeats are skipped above and not counted.
        c.linkCount = 1;
        result.push_back(std::move(c));
    }
    return result;
}

}  // namespace qb::spider
