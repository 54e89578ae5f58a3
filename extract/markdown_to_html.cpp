/*
 * Turns Markdown into sanitized HTML, either as a string or as a parsed tree. Both routes render
 * through renderBounded, so text past the Markdown bound still reaches the output. The tree route
 * parses once and sanitizes that same tree twice.
 */
#include "core/article.h"
#include "core/work_cancel.h"
#include "extract/markdown_limit.h"
#include "extract/sanitize_body.h"
#include "extract/text_to_html.h"

namespace qb::extract::detail {
namespace {

qb::ExtractOptions keepAll() {
    qb::ExtractOptions options;
    options.keepLinks = true;
    options.keepImages = true;
    options.keepTables = true;
    return options;
}

// The Markdown part rendered, the rest of the text past the bounds as plain paragraphs.
std::string renderBounded(const std::string& markdown, std::vector<std::string>* warnings) {
    const MarkdownBound bound = boundMarkdown(markdown);
    if (bound.warning == nullptr) return renderMarkdown(markdown);
    // The warning list may be null; the split below happens either way.
    if (warnings != nullptr) warnings->emplace_back(bound.warning);
    std::string rest = textToHtml(std::string_view(markdown).substr(bound.markdownEnd));
    return rest.insert(0, renderMarkdown(markdown.substr(0, bound.markdownEnd)));
}

}  // namespace

std::string markdownToHtml(const std::string& markdown, std::vector<std::string>* warnings) {
    return sanitizeBody(renderBounded(markdown, warnings), keepAll(), "", warnings);
}

CleanBody markdownBody(const std::string& markdown, const qb::ExtractOptions& options, const std::string& baseUrl,
                       std::vector<std::string>* warnings) {
    checkWorkCancel();
    CleanBody clean;
    clean.parsed = parseHtmlFragment(renderBounded(markdown, warnings));
    // Borrowed pointer: parsed owns the document, so it must live as long as dom and body are
    // used.
    clean.dom = clean.parsed.get();
    clean.body = clean.parsed->body();
    addParseWarnings(*clean.dom, warnings);
    checkWorkCancel();
    // First pass with the settings markdownToHtml uses; the caller's options and base address
    // apply only in the second.
    sanitizeTree(*clean.dom, clean.body, keepAll(), "");
    settleCleanBody(clean);
    checkWorkCancel();
    sanitizeTree(*clean.dom, clean.body, options, baseUrl);
    settleCleanBody(clean);
    return clean;
}

}  // namespace qb::extract::detail
