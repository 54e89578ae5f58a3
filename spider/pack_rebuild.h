#pragma once
#include "core/pack.h"
#include "spider/pack_rewrite.h"

#include <string>
#include <vector>

namespace qb::spider {

// The body a page had before rewritePackPages, read back from a body it rewrote: a link to
// the file of one of the pages points at that page's address again, and the outside marker
// goes from marked links. pages are those the rewrite named. A body that was never rewritten
// comes back as it is.
std::string unrewrittenBody(const std::string& bodyHtml, const std::vector<qb::PackPage>& pages);

// rewritePackPages as a first build of the pack's selection gives it, whatever earlier builds
// left in the pages: every body is rewritten from the fetched one (fetchedBodyHtml, else read
// back from the stored body), the file names are given anew, and only the pages in the book
// (done, with an article) count as pages of the pack. Every page keeps its article, and each
// article's fetched body is kept in fetchedBodyHtml.
PackRewrite rebuildPackPages(const std::vector<qb::PackPage>& pages, qb::PackKind kind);

}  // namespace qb::spider
