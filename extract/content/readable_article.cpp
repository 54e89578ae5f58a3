#include "extract/content/readable_article.h"

#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/article/article_assembly.h"
#include "extract/article/sanitize_body.h"
#include "extract/content/content_score.h"
#include "extract/content/readable_content.h"
#include "extract/document/selector.h"
#include "extract/document/title_element.h"
#include "extract/fetch/url.h"
#include "extract/metadata/article_title.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {
namespace {

bool isWebScheme(const std::string& url) {
    const std::string scheme = urlScheme(url);
    return scheme == "http" || scheme == "https";
}

// The element that holds all of the chosen content: the one chosen element, or the nearest
// element around several (siblings, or the cells of one table).
const xmlNode* contentHolder(const NodeList& nodes, const xmlNode* body) {
    if (nodes.empty()) return body;
    if (nodes.size() == 1) return nodes.front();
    const xmlNode* holder = parentElement(nodes.front());
    for (const xmlNode* node : nodes) {
        while (holder != nullptr && !isAncestorOrSelf(holder, node)) holder = parentElement(holder);
    }
    return holder != nullptr ? holder : body;
}

}  // namespace

void unwrapPageForms(Dom& dom, xmlNode* root) {
    const NodeList forms = selectAll(root, "form");
    if (forms.empty()) return;
    const std::size_t total = textLength(root);
    if (total == 0) return;
    for (xmlNode* form : forms) {
        if (isInDocument(form) && static_cast<double>(textLength(form)) > 0.5 * static_cast<double>(total)) {
            dom.unwrap(form);
        }
    }
}

std::string pageBaseUrl(Dom& dom, const std::string& pageUrl) {
    xmlNode* base = selectFirst(dom.root(), "base[href]");
    const std::string href = base ? qb::trim(getAttr(base, "href")) : std::string();
    if (href.empty()) return pageUrl;
    // Only an http(s) result may become the base: a javascript: or file: base would turn every
    // relative link of the page into such a URL.
    if (!pageUrl.empty()) {
        const std::string resolved = resolveUrl(href, pageUrl);
        return isWebScheme(resolved) ? resolved : pageUrl;
    }
    return parseUrl(href) && isWebScheme(href) ? href : std::string();
}

std::string leadParagraph(const std::string& cleanBody) {
    auto fragment = parseHtmlFragment(cleanBody);
    return leadParagraph(fragment->body());
}

std::string leadParagraph(const xmlNode* body) {
    for (xmlNode* p : selectAll(body, "p")) {
        const std::string text = collapsedText(p);
        if (!text.empty()) return shortened(text, kExcerptChars);
    }
    return "";
}

qb::Article extractHtml(const HtmlSource& source, const qb::ExtractOptions& options,
                        std::vector<std::string>* warnings) {
    return extractHtml(source.html, source, options, warnings);
}

qb::Article extractHtml(const std::string& html, const HtmlSource& source, const qb::ExtractOptions& options,
                        std::vector<std::string>* warnings) {
    checkWorkCancel();
    auto dom = parseHtmlDocument(html);
    addParseWarnings(*dom, warnings);
    checkWorkCancel();

    const PageMeta meta = readMeta(*dom, source.url);
    const xmlNode* titleElement = pageTitleElement(dom->root());
    const std::string docTitle = titleElement ? collapsedText(titleElement) : std::string();
    const std::string baseUrl = pageBaseUrl(*dom, source.url);
    const PageTitles titles = readPageTitles(*dom, meta, docTitle);

    // The heading that goes from the top of the content is the one that says the book's title.
    const ShownTitle shownTitle = [&](const std::string& cleaned) {
        return statedTitle(titles, cleaned, source.title);
    };
    const ContentChoice content = chooseReadableContent(*dom, html, shownTitle);
    const ScoreResult& score = content.scored.result;
    const bool useCandidate = content.useCandidate;
    xmlNode* body = content.body;
    // The article's direction and language are those of the element that holds it, or above it;
    // a quote among the chosen blocks keeps its own.
    const xmlNode* holder = useCandidate ? contentHolder(content.scored.nodes, body) : body;
    const std::string direction = declaredDirection(holder);
    const std::string heldLanguage = declaredLanguage(holder);
    const CleanBody clean =
        sanitizeNodes(*content.dom, useCandidate ? content.scored.nodes : childNodes(body), options, baseUrl);
    checkWorkCancel();

    ExtractedPage page;
    page.inputKind = source.kind;
    page.title = articleTitle({titles, score.title, source.title, clean.body, source.fileName});
    page.author = meta.author;
    page.publishedAt = meta.publishedAt;
    page.capturedAt = source.capturedAt;
    page.sourceUrl = source.url;
    page.siteName = firstNonEmpty({meta.siteName, siteHost(source.url)});
    page.excerpt = meta.description.empty() ? leadParagraph(clean.body) : meta.description;
    // Empty when nothing declares it: assembly reads it from the letters.
    page.language = firstNonEmpty({meta.language, heldLanguage});
    page.direction = direction;
    page.tags = meta.tags;
    return assembleArticle(page, clean.body);
}

}  // namespace qb::extract::detail
