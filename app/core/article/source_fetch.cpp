#include "app/core/article/source_fetch.h"

#include "core/helpers.h"
#include "extract/extract_input.h"
#include "extract/web_page_check.h"
#include "extract/wiki_fetch.h"

namespace qb::app {

extract::HttpResult fetchSourcePage(const std::string& url, bool wiki, const extract::CancelTest* cancel) {
    return wiki ? extract::fetchWikipediaArticle(url) : extract::fetchPage(url, cancel, kPageFetchSeconds);
}

RawInput fetchedInput(const std::string& url, bool wiki, extract::HttpResult&& result) {
    extract::requireWebPage(result, url);
    RawInput raw;
    raw.kind = wiki ? InputKind::wikipedia : InputKind::url;
    raw.content = std::move(result.body);
    raw.sourceUrl = result.effectiveUrl.empty() ? url : result.effectiveUrl;
    return raw;
}

Article extractArticle(const RawInput& raw, const ExtractOptions& options, std::vector<std::string>* warnings) {
    Article article = extract::extractInput(raw, options, warnings);
    if (article.id.empty()) article.id = newUuid();
    if (article.capturedAt.empty()) article.capturedAt = nowIso8601();
    return article;
}

}  // namespace qb::app
