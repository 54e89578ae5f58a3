#include "core/article.h"
#include "extract/sanitize_body.h"
#include "extract/text_to_html.h"

namespace qb::extract::detail {

std::string markdownToHtml(const std::string& markdown, std::vector<std::string>* warnings) {
    qb::ExtractOptions keepAll;
    keepAll.keepLinks = true;
    keepAll.keepImages = true;
    keepAll.keepTables = true;
    return sanitizeBody(renderMarkdown(markdown), keepAll, "", warnings);
}

}  // namespace qb::extract::detail
