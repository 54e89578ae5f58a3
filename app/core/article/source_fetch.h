#pragma once
// The steps of loading an article that the window's source jobs and the convert command share.
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/fetch/http.h"

namespace qb::app {

// How long a page fetch may take in all.
inline constexpr int kPageFetchSeconds = 20;

// The page of a URL: a Wikipedia article URL through the MediaWiki API (which takes no
// cancellation and runs to its end), any other URL by a plain GET that cancel can stop.
extract::HttpResult fetchSourcePage(const std::string& url, bool wiki, const extract::CancelTest* cancel);

// The raw input of a fetched page: the body (moved out of the result) and the URL after
// redirects as its source, or the requested one without it. The kind is wikipedia for a wiki
// fetch; markdown for a Markdown type, for plain text and for a generic type (none,
// octet-stream) when the URL's path ends in .md or .markdown; text for other plain text and for
// a generic type with a .txt path; url for anything else. Markdown and text are decoded from
// the charset the server names and take the path's last part as their file name.
// Throws std::runtime_error with a sentence for the user when the answer is not a web page.
RawInput fetchedInput(const std::string& url, bool wiki, extract::HttpResult&& result);

// The article of the input, with an id and a capture time when extraction left them empty.
// Extraction's exceptions pass through, and an article that shows nothing (no visible text,
// no picture) throws extract::NoArticleText; warnings for the user go to warnings when given.
Article extractArticle(const RawInput& raw, const ExtractOptions& options,
                       std::vector<std::string>* warnings = nullptr);

}  // namespace qb::app
