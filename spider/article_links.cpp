/*
 * Lists the titles of the articles that a rendered wiki page links to, without duplicates. Links
 * from the running text come first, in page order; titles found only in figures follow at the end.
 * Each link is tested by its classes, its surroundings, its resolved address and what is known
 * about its target.
 */
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "spider/titles.h"
#include "spider/wiki_link.h"
#include "spider/wiki_root.h"

#include <algorithm>
#include <map>
#include <set>

namespace qb::spider {
namespace {

using namespace qb::extract::detail;

// A link at or below an element matching these selectors is ignored altogether.
constexpr const char* kChrome =
    ".navbox, .vertical-navbox, .sidebar, .infobox, .reflist, .mw-references-wrap, sup.reference, .reference, "
    ".hatnote, .catlinks, #toc, .toc, .mw-editsection, .mw-cite-backlink, .metadata, .ambox, .navbox-styles, "
    ".mw-authority-control, .portal, .sistersitebox, ol.references";
// A link at or below one of these is not ignored but put after the links of the text.
constexpr const char* kFigures =
    "figure, figcaption, .thumb, .thumbinner, .thumbcaption, .gallery, .gallerybox, .gallerytext, .tsingle, "
    ".multiimageinner";

bool selfOrAncestorMatches(const xmlNode* node, const SelectorList& list) {
    for (const xmlNode* n = node; n; n = parentElement(n))
        if (matchesAny(list, n)) return true;
    return false;
}

}  // namespace

std::vector<std::string> collectArticleLinks(const std::string& html, const std::string& lang,
                                             const std::string& pageTitle, const std::vector<LinkInfo>& linkInfos) {
    std::map<std::string, LinkInfo> table;
    // Keys are normalized to match the resolved titles; if two infos share a key, the later one
    // wins.
    for (const LinkInfo& info : linkInfos) table[normalizeTitle(info.title)] = info;

    std::unique_ptr<Dom> dom = parseHtmlFragment(html);
    xmlNode* body = dom->body();
    xmlNode* root = selectFirst(body, ".mw-parser-output");
    // Without the parser's wrapper element the whole body is searched.
    if (!root) root = body;
    const SelectorList chrome = parseSelector(kChrome);
    const SelectorList figures = parseSelector(kFigures);
    const std::string self = normalizeTitle(pageTitle);

    std::vector<std::string> result;
    std::set<std::string> seen;
    std::vector<std::string> figureTitles;
    for (xmlNode* a : selectAll(root, "a[href]")) {
        if (hasClass(a, "new") || hasClass(a, "extiw") || hasClass(a, "external")) continue;
        if (selfOrAncestorMatches(a, chrome)) continue;
        const WikiLink link = resolveWikiLink(getAttr(a, "href"), lang);
        if (link.kind != WikiLinkKind::article || link.lang != lang || link.title == self) continue;
        if (seen.count(link.title)) continue;
        auto known = table.find(link.title);
        // A title without an info is kept; a known one must be in namespace 0 and exist.
        if (known != table.end() && (known->second.ns != 0 || !known->second.exists)) continue;
        if (selfOrAncestorMatches(a, figures)) {
            if (std::find(figureTitles.begin(), figureTitles.end(), link.title) == figureTitles.end())
                figureTitles.push_back(link.title);
            continue;
        }
        // Only text links are marked as seen, so a title met first in a figure can still take its
        // place in the text. A in a figure followed by B in the text gives B, A.
        seen.insert(link.title);
        result.push_back(link.title);
    }
    // A title that also turned up in the text is already in the result and is left out here.
    for (const std::string& title : figureTitles)
        if (!seen.count(title)) result.push_back(title);
    return result;
}

}  // namespace qb::spider
