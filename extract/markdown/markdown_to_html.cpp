/*
 * Turns Markdown into sanitised HTML, either as text or as a parsed tree. The input is bounded,
 * planned and rendered in pieces, and what lies past the bounds is appended as plain paragraphs
 * before sanitising, so that both parts go through the same sanitiser.
 */
#include "extract/markdown/markdown_to_html.h"

#include "core/article.h"
#include "core/checked_append.h"
#include "core/work_cancel.h"
#include "extract/article/sanitize_body.h"
#include "extract/markdown/markdown_limit.h"
#include "extract/markdown/markdown_pieces.h"
#include "extract/markdown/text_to_html.h"

namespace qb::extract::detail {
namespace {

qb::ExtractOptions keepAll() {
    qb::ExtractOptions options;
    options.keepLinks = true;
    options.keepImages = true;
    options.keepTables = true;
    return options;
}

// The Markdown part rendered piece by piece, the rest of the text past the bounds as plain
// paragraphs.
std::string renderBounded(const std::string& markdown, std::vector<std::string>* warnings) {
    const MarkdownBound bound = boundMarkdown(markdown);
    const std::string_view part = std::string_view(markdown).substr(0, bound.markdownEnd);
    const MarkdownPlan plan = planMarkdown(part);
    // The plan saw the bounded part alone, so when it stopped early its reason is the one that
    // applies to the first text left over.
    const char* const warning = plan.markdownEnd < part.size() ? plan.warning : bound.warning;
    std::string html = renderMarkdownInPieces(part, plan);
    if (warning == nullptr) return html;
    if (warnings != nullptr) warnings->emplace_back(warning);
    ChunkedText out;
    out.appendPiece(std::move(html));
    // Starting at the plan's end covers both what the plan gave up and what the bound had cut off
    // before it.
    textToHtml(std::string_view(markdown).substr(plan.markdownEnd), out);
    return out.join();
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
    clean.dom = clean.parsed.get();
    clean.body = clean.parsed->body();
    addParseWarnings(*clean.dom, warnings);
    checkWorkCancel();
    // The first pass keeps links, images and tables with no base, and the caller's options apply
    // in the second, as if the output of markdownToHtml were sanitised again.
    sanitizeTree(*clean.dom, clean.body, keepAll(), "");
    settleCleanBody(clean);
    checkWorkCancel();
    sanitizeTree(*clean.dom, clean.body, options, baseUrl);
    settleCleanBody(clean);
    return clean;
}

}  // namespace qb::extract::detail
