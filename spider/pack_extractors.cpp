#include "extract/wiki_cleanup.h"
#include "spider/pack_fetch.h"

#include <stdexcept>

// Article extraction for web pages joins once it is part of the build.
#if __has_include("extract/extract_input.h")
#include "extract/extract_input.h"
#define QB_SPIDER_HAS_EXTRACT_INPUT 1
#endif

namespace qb::spider {

namespace detail {

PageExtractors articleExtractors() {
    PageExtractors extractors;
    extractors.wikipedia = qb::extract::cleanWikipediaPage;
#ifdef QB_SPIDER_HAS_EXTRACT_INPUT
    extractors.web = qb::extract::extractInput;
#else
    extractors.web = [](const qb::RawInput&, const qb::ExtractOptions&) -> qb::Article {
        throw std::runtime_error("This build cannot extract web pages.");
    };
#endif
    return extractors;
}

}  // namespace detail

qb::Pack fetchPackPages(qb::Pack pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
                        const CancelFlag* cancel) {
    return detail::fetchPackPages(std::move(pack), options, progress, cancel, detail::articleExtractors());
}

}  // namespace qb::spider
