#include "core/article.h"
#include "extract/markdown_limit.h"
#include "extract/sanitize_body.h"
#include "extract/text_to_html.h"

namespace qb::extract::detail {

std::string markdownToHtml(const std::string& markdown, std::vector<std::string>* warnings) {
    qb::ExtractOptions keepAll;
    keepAll.keepLinks = true;
    keepAll.keepImages = true;
    keepAll.keepTables = true;
    const MarkdownBound bound = boundMarkdown(markdown);
    if (bound.warning == nullptr) return sanitizeBody(renderMarkdown(markdown), keepAll, "", warnings);
    if (warnings != nullptr) warnings->emplace_back(bound.warning);
    std::string html = renderMarkdown(markdown.substr(0, bound.markdownEnd));
    html += textToHtml(markdown.substr(bound.markdownEnd));
    return sanitizeBody(html, keepAll, "", warnings);
}

}  // namespace qb::extract::detail
