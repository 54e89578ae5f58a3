/*
 * Turns one raw input into an article by the road its kind calls for. Text and Markdown are made
 * valid UTF-8, become a parsed body, get a title, lose the top blocks that repeat it and are then
 * assembled. Fetched and pasted HTML goes on as it came, to the encyclopedia cleaner or to the
 * general extractor, depending on its address. A bookmarklet is unpacked first if need be, then
 * parted by address in the same way.
 */
#include "extract/article/extract_input.h"

#include <stdexcept>

#include "core/checked_append.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/article/article_assembly.h"
#include "extract/article/sanitize_body.h"
#include "extract/content/readable_article.h"
#include "extract/fetch/bookmarklet_payload.h"
#include "extract/fetch/url.h"
#include "extract/fetch/url_normalize.h"
#include "extract/markdown/markdown_to_html.h"
#include "extract/markdown/text_to_html.h"
#include "extract/markdown/title_repeat.h"
#include "extract/metadata/fallback_titles.h"
#include "extract/text/charset.h"
#include "extract/text/text_utils.h"
#include "extract/wiki/wiki_cleanup.h"

namespace qb::extract {
namespace {

using detail::ExtractedPage;
using detail::HtmlSource;

// Text from a raw file as valid UTF-8 without a byte-order mark: UTF-16 by its mark, a Latin-1
// file as windows-1252, stray bytes in UTF-8 repaired.
std::string asUtf8(const std::string& bytes) {
    std::string text;
    // The validity test can come first because the bytes FF and FE never occur in UTF-8, so a file
    // with a UTF-16 mark always falls through to the branch that decodes it.
    if (detail::isValidUtf8(bytes)) {
        appendWithChecks(text, bytes);
    } else if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
        text = detail::decodeToUtf8(bytes, detail::chooseCharset(bytes));
    } else {
        text = detail::toValidUtf8(bytes);
    }
    // Done after all three branches, since a mark may survive any of them; left in, it would stand
    // at the head of the first line and so could get into a title.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

// The body without the blocks at its top that only say the title taken from it.
void dropTitleRepeats(detail::Dom& dom, xmlNode* body, const std::string& title) {
    for (xmlNode* repeat : detail::leadingTitleRepeats(body, title)) dom.remove(repeat);
}

// Cancellation is checked before and after the conversion and parsing, so a long text can be given
// up between the steps.
qb::Article fromText(const std::string& content, const std::string& sourceUrl, const std::string& fileName) {
    checkWorkCancel();
    const auto dom = detail::parseHtmlFragment(detail::textToHtml(content));
    checkWorkCancel();
    ExtractedPage page;
    page.inputKind = qb::InputKind::text;
    // The candidates stand in order of preference, and the fixed last one keeps the title from
    // ever being empty.
    page.title = detail::firstNonEmpty(
        {detail::titleFromFirstLine(content), detail::titleFromPath(fileName), "Untitled"});
    page.sourceUrl = sourceUrl;
    page.siteName = detail::siteHost(sourceUrl);
    // Needs the title chosen above and has to run before assembly, which reads the same body.
    dropTitleRepeats(*dom, dom->body(), page.title);
    return detail::assembleArticle(page, dom->body());
}

qb::Article fromMarkdown(const std::string& content, const std::string& sourceUrl, const std::string& fileName,
                         const qb::ExtractOptions& options, std::vector<std::string>* warnings) {
    // Held until the return: the body used below is a node inside the document that this result
    // carries.
    const detail::CleanBody clean = detail::markdownBody(content, options, sourceUrl, warnings);
    ExtractedPage page;
    page.inputKind = qb::InputKind::markdown;
    // The heading is read while it is still in the body; dropTitleRepeats may take it out a few
    // lines further on.
    page.title = detail::firstNonEmpty({detail::firstHeadingText(clean.body), detail::titleFromFirstLine(content),
                                        detail::titleFromPath(fileName), "Untitled"});
    page.sourceUrl = sourceUrl;
    page.siteName = detail::siteHost(sourceUrl);
    dropTitleRepeats(*clean.dom, clean.body, page.title);
    return detail::assembleArticle(page, clean.body);
}

// Takes the source by value because a decoded payload overwrites its fields.
qb::Article fromBookmarklet(HtmlSource source, const qb::ExtractOptions& options,
                            std::vector<std::string>* warnings) {
    // Content whose first character after white space is '<' is taken as the page's HTML itself,
    // so "  <html>" skips decoding; anything else is decoded as a payload.
    if (qb::trim(source.html).rfind('<', 0) != 0) {
        detail::BookmarkletPayload payload = detail::decodeBookmarkletPayload(source.html);
        source.html = std::move(payload.html);
        // The address given with the input stands when the payload brings none, while the capture
        // time and title are replaced even by empty ones.
        if (!payload.url.empty()) source.url = std::move(payload.url);
        source.capturedAt = std::move(payload.capturedAt);
        source.title = std::move(payload.title);
    }
    // Tested only after decoding, because the payload may have supplied the address.
    if (!source.url.empty() && isWikipediaArticleUrl(source.url)) {
        qb::Article article = cleanWikipediaPage(source.html, source.url, options, warnings);
        // The cleaner is not told how the page arrived, so the kind, and the capture time if
        // known, are set on its result.
        article.inputKind = qb::InputKind::bookmarklet;
        if (!source.capturedAt.empty()) article.capturedAt = source.capturedAt;
        return article;
    }
    return detail::extractHtml(source, options, warnings);
}

}  // namespace

qb::Article extractInput(const qb::RawInput& input, const qb::ExtractOptions& options,
                         std::vector<std::string>* warnings) {
    const std::string sourceUrl = input.sourceUrl.value_or("");
    // Made valid UTF-8 like the content, as the name may end up as the article's title.
    const std::string fileName = input.fileName ? asUtf8(*input.fileName) : std::string();
    const std::string& content = input.content;

    switch (input.kind) {
        case qb::InputKind::wikipedia:
            // This case returns before the blank check below the switch, so it needs its own.
            if (qb::isBlank(content)) throw std::runtime_error("No HTML to extract. Fetch the page first.");
            return cleanWikipediaPage(content, sourceUrl, options, warnings);
        case qb::InputKind::text:
            return fromText(asUtf8(content), sourceUrl, fileName);
        case qb::InputKind::markdown:
            return fromMarkdown(asUtf8(content), sourceUrl, fileName, options, warnings);
        case qb::InputKind::bookmarklet:
            return fromBookmarklet(HtmlSource{content, sourceUrl, input.kind, "", fileName, ""}, options, warnings);
        // The kinds left over carry HTML and share the code after the switch.
        default:
            break;
    }

    if (qb::isBlank(content)) {
        throw std::runtime_error(input.kind == qb::InputKind::url ? "No HTML to extract. Fetch the page first."
                                                                  : "The HTML is empty.");
    }
    if (!sourceUrl.empty() && isWikipediaArticleUrl(sourceUrl)) {
        // The address decides here, not the kind: a pasted encyclopedia page gets the same
        // cleaning as a fetched one, and then its own kind back.
        qb::Article article = cleanWikipediaPage(content, sourceUrl, options, warnings);
        article.inputKind = input.kind;
        return article;
    }
    // The content travels as its own argument, so the html field stays empty; the bookmarklet road
    // fills that field because it may have to replace it.
    return detail::extractHtml(content, HtmlSource{"", sourceUrl, input.kind, "", fileName, ""}, options, warnings);
}

}  // namespace qb::extract
