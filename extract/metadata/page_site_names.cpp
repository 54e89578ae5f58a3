#include "extract/metadata/page_site_names.h"

#include <string_view>

#include "core/helpers.h"
#include "core/same_words.h"
#include "extract/document/selector.h"
#include "extract/fetch/url.h"
#include "extract/metadata/address_site_names.h"
#include "extract/metadata/page_meta.h"
#include "extract/metadata/title_site_cut.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Names taken from links to the home page, at most: a page links home from many places.
constexpr std::size_t kMaxHomeLinkNames = 4;

bool isRootPath(std::string_view path) {
    for (std::string_view root : {"/", "/index.html", "/index.htm", "/index.php", "/index.shtml", "/index.asp",
                                  "/index.aspx", "/index.jsp"}) {
        if (path == root) return true;
    }
    return false;
}

// The path of a link written as a path from the root or as an address ("" when it has none).
std::string_view writtenPath(std::string_view href) {
    std::size_t authority = 0;
    if (href.starts_with("//")) {
        authority = 2;
    } else if (const std::size_t scheme = href.find("://"); scheme != std::string_view::npos) {
        authority = scheme + 3;
    } else {
        return href;
    }
    const std::size_t path = href.find_first_of("/?#", authority);
    return path == std::string_view::npos ? std::string_view() : href.substr(path);
}

// True when the link leads to the home page of the page's own site. Only a link whose path is
// the root's is resolved, so a page of many links costs little.
bool leadsHome(const std::string& href, const std::string& pageUrl, const std::string& pageHost) {
    if (href.empty() || href.size() > kMaxSiteNameBytes) return false;
    const std::string_view path = writtenPath(href);
    if (!path.empty() && !isRootPath(path)) return false;
    if (pageUrl.empty()) return isRootPath(href);
    const auto target = parseUrl(resolveUrl(href, pageUrl));
    if (!target || target->hasQuery) return false;
    std::string host = target->host;
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return host == pageHost && isRootPath(target->path);
}

// The link's title and the text of the first picture in it that has one.
void addHomeLinkNames(xmlNode* link, std::vector<std::string>& names) {
    std::string title = collapseWhitespace(getAttr(link, "title"));
    if (!title.empty()) names.push_back(std::move(title));
    static const SelectorList pictures = parseSelector("img[alt]");
    for (xmlNode* img : selectAllParsed(link, pictures)) {
        std::string alt = collapseWhitespace(getAttr(img, "alt"));
        if (alt.empty()) continue;
        names.push_back(std::move(alt));
        break;
    }
}

std::vector<std::string> homeLinkNames(Dom& dom, const std::string& pageUrl) {
    static const SelectorList links = parseSelector("a[href]");
    const std::string pageHost = siteHost(pageUrl);
    std::vector<std::string> names;
    for (xmlNode* link : selectAllParsed(dom.root(), links)) {
        if (names.size() >= kMaxHomeLinkNames) break;
        if (leadsHome(qb::trim(getAttr(link, "href")), pageUrl, pageHost)) addHomeLinkNames(link, names);
    }
    if (names.size() > kMaxHomeLinkNames) names.resize(kMaxHomeLinkNames);
    return names;
}

// The page's own address, its canonical address and its og:url, resolved against the first.
std::vector<std::string> pageAddresses(Dom& dom, const std::string& pageUrl) {
    static const SelectorList canonical = parseSelector("link[rel~=\"canonical\" i][href]");
    std::vector<std::string> addresses = {pageUrl};
    const xmlNode* link = findFirstDescendant(dom.root(), canonical);
    for (const std::string& stated : {link ? qb::trim(getAttr(link, "href")) : std::string(),
                                      metaContent(dom, {"og:url"})}) {
        if (stated.empty() || stated.size() > 2048) continue;
        addresses.push_back(pageUrl.empty() ? stated : resolveUrl(stated, pageUrl));
    }
    return addresses;
}

}  // namespace

SiteNameSet readSiteNames(Dom& dom, const std::string& pageUrl, const std::string& publisher,
                          const std::string& metaTitle) {
    std::vector<std::string> declared;
    for (const std::string& name : siteMetaNames()) declared.push_back(metaContent(dom, {name}));
    declared.push_back(publisher);
    for (std::string& name : homeLinkNames(dom, pageUrl)) declared.push_back(std::move(name));

    SiteNameSet site;
    for (const std::string& name : declared) {
        if (name.empty() || (!metaTitle.empty() && qb::saysSameWords(name, metaTitle))) continue;
        site.add(name);
        site.add(nameBeforeTagline(name));
    }
    for (const std::string& address : pageAddresses(dom, pageUrl)) {
        for (const std::string& name : addressSiteNames(address)) site.add(name);
    }
    return site;
}

}  // namespace qb::extract::detail
