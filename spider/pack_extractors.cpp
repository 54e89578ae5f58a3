/*
 * Connects the fetch run to the program's article extraction: one function for Wikipedia pages,
 * one for other web pages. The public fetchPackPages adds this pair and passes the rest through.
 */
#include "extract/article/extract_input.h"
#include "extract/wiki/wiki_cleanup.h"
#include "spider/pack_fetch.h"

namespace qb::spider {

namespace detail {

PageExtractors articleExtractors() {
    PageExtractors extractors;
    extractors.wikipedia = [](const std::string& html, const std::string& url, const qb::ExtractOptions& options,
                              PageExtractors::Warnings* warnings) {
        return qb::extract::cleanWikipediaPage(html, url, options, warnings);
    };
    extractors.web = [](const qb::RawInput& raw, const qb::ExtractOptions& options, PageExtractors::Warnings* warnings) {
        return qb::extract::extractInput(raw, options, warnings);
    };
    return extractors;
}

}  // namespace detail

qb::Pack fetchPackPages(qb::Pack pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
                        const CancelFlag* cancel) {
    // The temporary extractors live until the call returns, which the run needs because it holds
    // them by reference.
    return detail::fetchPackPages(std::move(pack), options, progress, cancel, detail::articleExtractors());
}

}  // namespace qb::spider
