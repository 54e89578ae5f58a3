/*
 * Undoes an earlier link rewrite and runs it again from the fetched bodies, so repeated builds do
 * not pile up changes. unrewrittenBody maps file names back to addresses and removes outside
 * markers; rebuildPackPages uses it for pages without a stored fetched body, then hands a cleaned
 * copy to rewritePackPages.
 */
#include "spider/pack_rebuild.h"

#include "core/helpers.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"

#include <map>
#include <optional>

namespace qb::spider {

namespace {

using namespace qb::extract::detail;

// Takes back what markExternalLink added: the class word "ext" it appended and the arrow.
void unmark(Dom& dom, xmlNode* link) {
    // markExternalLink appends its word last, so only the end is cut: "a ext" becomes "a".
    const std::string value = getAttr(link, "class");
    if (value == "ext") {
        removeAttr(link, "class");
    } else if (value.size() > 4 && value.compare(value.size() - 4, 4, " ext") == 0) {
        setAttr(link, "class", value.substr(0, value.size() - 4));
    }
    for (xmlNode* marker : selectAll(link, "span.ext")) dom.remove(marker);
}

}  // namespace

std::string unrewrittenBody(const std::string& bodyHtml, const std::vector<qb::PackPage>& pages) {
    std::map<std::string, std::string> addressOf;  // page file -> page address
    for (const qb::PackPage& p : pages)
        if (!p.fileName.empty() && !p.candidate.url.empty()) addressOf.emplace(p.fileName, p.candidate.url);

    std::unique_ptr<Dom> dom = parseHtmlFragment(bodyHtml);
    xmlNode* body = dom->body();
    bool changed = false;
    for (xmlNode* a : selectAll(body, "a")) {
        const std::string href = qb::trim(getAttr(a, "href"));
        const std::size_t hash = href.find('#');
        // With no "#" the whole href is looked up. An in-page link such as "#note" gives an empty
        // name, which is never in the map.
        const auto page = addressOf.find(href.substr(0, hash));
        if (page != addressOf.end()) {
            setAttr(a, "href", page->second + (hash == std::string::npos ? "" : href.substr(hash)));
            changed = true;
        }
        if (hasClass(a, "ext")) {
            unmark(*dom, a);
            changed = true;
        }
    }
    // An untouched body is returned as the original string, not as reparsed markup.
    return changed ? innerXml(body) : bodyHtml;
}

PackRewrite rebuildPackPages(const std::vector<qb::PackPage>& pages, qb::PackKind kind) {
    std::vector<qb::PackPage> fetched = pages;
    std::vector<std::optional<qb::Article>> outside(pages.size());
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        qb::PackPage& p = fetched[i];
        p.fileName.clear();
        if (!p.article) continue;
        // Reads the caller's pages, which still have the old file names that were just cleared in
        // the copy.
        if (p.fetchedBodyHtml.empty()) p.fetchedBodyHtml = unrewrittenBody(p.article->bodyHtml, pages);
        if (p.state == qb::PackPageState::done) {
            p.article->bodyHtml = p.fetchedBodyHtml;
        } else {
            outside[i] = std::move(p.article);  // links to it leave the pack, as in a first build
            // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
            p.article.reset();
        }
    }
    // The result keeps the order and number of pages, so the indices of outside still fit.
    PackRewrite result = rewritePackPages(fetched, kind);
    for (std::size_t i = 0; i < outside.size(); ++i)
        if (outside[i]) result.pages[i].article = std::move(outside[i]);
    return result;
}

}  // namespace qb::spider
