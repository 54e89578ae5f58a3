#include "core/article.h"
#include "extract/sanitize_body.h"
#include "extract/text_to_html.h"

namespace qb::extract::detail {

std::string markdownToHtml(const std::string& markdown) {
    qb::ExtractOptions keepAll;
    keepAll.keepLinks = true;
    keepAll.keepImages = true;
    keepAll.keepTables = true;
    return sanitizeBody(renderMarkdown(markdown), keepAll, "");
}

}  // namespace qb::extract::detail
