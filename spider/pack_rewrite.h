#pragma once
#include "core/pack.h"
#include "extract/document/dom.h"

#include <string>
#include <vector>

namespace qb::spider {

// The pages of a pack ready to stand side by side in one book.
struct PackRewrite {
    std::vector<qb::PackPage> pages;                 // input order, file names set, bodies rewritten
    std::vector<qb::ExternalLink> externalLinks;     // links out of the pack, first occurrence first
};

// Names every page's file (existing names stay), points links between pack pages at the
// page files, marks and lists links out of the pack and unwraps links that cannot work in
// the book. kind wikipedia uses the wiki rules, every other kind the web rules. Works on
// copies; reads only the process-wide redirect memory. Running it over its own result
// changes nothing.
PackRewrite rewritePackPages(const std::vector<qb::PackPage>& pages, qb::PackKind kind);

// A copy of the article with at most max images (negative: none): other img elements and
// the figures left without an image are removed from the body.
qb::Article limitImages(const qb::Article& article, int max);

// Marks a link element as leading out of the pack: the class "ext" and a last child
// <span class="ext">↗</span>. Marking twice changes nothing.
void markExternalLink(qb::extract::detail::Dom& dom, xmlNode* link);

}  // namespace qb::spider
