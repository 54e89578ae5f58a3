/*
 * Sorts an href into one of the link kinds by narrowing it step by step. Anchors of the same page
 * and script schemes are settled on the raw text; after that the href is made absolute so that its
 * host can decide between wiki and external. Only for a wiki host are query and path searched for
 * a title. The result starts as none, so a return before a kind is set means nothing to follow.
 */
#include "spider/wiki_link.h"

#include "spider/patterns.h"

#include "core/helpers.h"
#include "extract/fetch/url.h"
#include "extract/fetch/url_normalize.h"
#include "extract/fetch/url_query.h"
#include "spider/titles.h"

#include <map>
#include <optional>

namespace qb::spider {
namespace {

const std::regex& wikiHostPattern() {
    static const std::regex re = detail::icasePattern("^(?:([a-z-]+)\\.)?(?:m\\.)?" + detail::wikiDomainPattern() + "$");
    return re;
}

}  // namespace

WikiLink resolveWikiLink(const std::string& href, const std::string& lang) {
    WikiLink link;
    const std::string h = qb::trim(href);
    if (h.empty()) return link;
    if (h[0] == '#') {
        link.kind = WikiLinkKind::fragment;
        link.fragment = h.substr(1);
        return link;
    }
    if (detail::hasScriptScheme(h)) return link;

    // "./Foo" becomes "/wiki/Foo", and "//host/x" gets a scheme, before the rest is resolved
    // against the edition's article path.
    std::string s = h.compare(0, 2, "./") == 0 ? "/wiki/" + h.substr(2) : h;
    if (s.compare(0, 2, "//") == 0) s = "https:" + s;
    s = qb::extract::detail::resolveUrl(s, wikiArticleUrl(lang, ""));

    const std::optional<qb::extract::detail::ParsedUrl> u = qb::extract::detail::parseUrl(s);
    if (!u) return link;
    std::smatch host;
    // The length is tested before the pattern runs, which bounds the recursion of std::regex.
    if ((u->scheme != "http" && u->scheme != "https") || u->host.size() > detail::kMaxHostBytes ||
        !std::regex_match(u->host, host, wikiHostPattern())) {
        link.kind = WikiLinkKind::external;
        return link;
    }
    std::string linkLang = host[1].matched ? qb::toLowerAscii(host[1].str()) : "en";
    // For a host of just "m." and the domain, the pattern's language group captures the "m", which
    // is no language.
    if (linkLang == "m") linkLang = "en";
    const std::string fragment = decodeUrlTitle(u->fragment);

    std::map<std::string, std::string> query;
    if (u->hasQuery)
        for (const std::string& piece : qb::extract::detail::queryPieces(u->query))
            query.emplace(qb::extract::detail::queryPieceKey(piece), qb::extract::detail::queryPieceValue(piece));
    // These mark edit views, old revisions, comparisons and absent pages, so the link is dropped
    // even when its path names an article.
    for (const char* key : {"action", "redlink", "oldid", "diff", "veaction"})
        if (query.count(key)) return link;

    std::string raw;
    if (u->path.size() > 6 && u->path.compare(0, 6, "/wiki/") == 0) {
        raw = decodeUrlTitle(u->path.substr(6));
    } else if (u->path == "/w/index.php") {
        auto title = query.find("title");
        if (title != query.end()) raw = title->second;
    }
    if (raw.empty()) return link;
    const std::string title = normalizeTitle(raw);
    if (title.empty() || isNonArticleTitle(title)) return link;

    link.kind = WikiLinkKind::article;
    link.lang = linkLang;
    link.title = title;
    link.fragment = fragment;
    return link;
}

}  // namespace qb::spider
