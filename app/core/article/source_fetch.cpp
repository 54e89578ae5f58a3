#include "app/core/article/source_fetch.h"

#include <optional>

#include "app/core/article/article_file.h"
#include "app/core/path_parts.h"
#include "core/helpers.h"
#include "extract/article/article_text.h"
#include "extract/article/extract_input.h"
#include "extract/fetch/content_type.h"
#include "extract/fetch/url.h"
#include "extract/fetch/web_page_check.h"
#include "extract/wiki/wiki_fetch.h"

namespace qb::app {
namespace {

// The path of an absolute URL, percent-decoded, without its query and fragment.
std::string decodedPathOf(const std::string& url) {
    const std::optional<extract::detail::ParsedUrl> parts = extract::detail::parseUrl(url);
    return parts ? percentDecode(parts->path, false) : std::string();
}

// The road of a fetched answer: Markdown or text when its type says so, or when it is plain
// text or of a generic type (none, octet-stream) and its path names such a file; a page (url)
// otherwise.
InputKind fetchedKind(const std::string& contentType, const std::string& path) {
    const std::string type = extract::mediaTypeOf(contentType);
    const std::optional<InputKind> named = articleKindOf(extensionOf(path));
    if (type == "text/markdown" || type == "text/x-markdown") return InputKind::markdown;
    if (type == "text/plain") return named == InputKind::markdown ? InputKind::markdown : InputKind::text;
    const bool generic = type.empty() || type == "application/octet-stream" || type == "binary/octet-stream";
    if (generic && (named == InputKind::markdown || named == InputKind::text)) return *named;
    return InputKind::url;
}

}  // namespace

extract::HttpResult fetchSourcePage(const std::string& url, bool wiki, const extract::CancelTest* cancel) {
    return wiki ? extract::fetchWikipediaArticle(url) : extract::fetchPage(url, cancel, kPageFetchSeconds);
}

RawInput fetchedInput(const std::string& url, bool wiki, extract::HttpResult&& result) {
    extract::requireWebPage(result, url);
    RawInput raw;
    raw.sourceUrl = result.effectiveUrl.empty() ? url : result.effectiveUrl;
    const std::string path = decodedPathOf(*raw.sourceUrl);
    raw.kind = wiki ? InputKind::wikipedia : fetchedKind(result.contentType, path);
    if (raw.kind == InputKind::markdown || raw.kind == InputKind::text) {
        extract::decodeTextBody(result);
        // The file's name stands in for a title, as for a file read from disk.
        if (const std::string name = baseNameOf(path); !name.empty()) raw.fileName = name;
    }
    raw.content = std::move(result.body);
    return raw;
}

Article extractArticle(const RawInput& raw, const ExtractOptions& options, std::vector<std::string>* warnings) {
    Article article = extract::extractInput(raw, options, warnings);
    extract::requireArticleText(article, raw);
    if (article.id.empty()) article.id = newUuid();
    if (article.capturedAt.empty()) article.capturedAt = nowIso8601();
    return article;
}

}  // namespace qb::app
