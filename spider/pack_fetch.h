#pragma once
#include "core/article.h"
#include "core/pack.h"
#include "spider/cancel.h"
#include "spider/progress.h"

#include <functional>
#include <string>
#include <vector>

namespace qb::spider {

// A new pack without pages: a fresh id, one clock reading for createdAt and updatedAt.
qb::Pack newPack(qb::PackKind kind, const std::string& rootKey, const std::string& rootUrl, const std::string& title,
                 const qb::PackLimits& limits);

// Replaces the pack's pages with one queued page per candidate, in order.
void setPackPages(qb::Pack& pack, const std::vector<qb::PackCandidate>& candidates);

// Fetches and extracts the selected pages that have no article yet, one at a time and
// paced by limits.requestDelayMs, root first. A page that fails, or whose article shows
// nothing (no visible text, no picture), is marked failed with its reason and the run goes
// on; a cancelled run returns the pack as far as it got (the page in hand queued again), and
// a later call fetches only what is missing. Issues travel in the progress reports only.
qb::Pack fetchPackPages(qb::Pack pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
                        const CancelFlag* cancel);

}  // namespace qb::spider

namespace qb::spider::detail {

// The article extraction a fetch run uses.
// Each appends lines for the user about what it had to change to the warnings.
struct PageExtractors {
    using Warnings = std::vector<std::string>;
    // The article of a Wikipedia page built by fetchWikiPage, with its canonical URL.
    std::function<qb::Article(const std::string& html, const std::string& url, const qb::ExtractOptions&, Warnings*)>
        wikipedia;
    // The article of a downloaded web page.
    std::function<qb::Article(const qb::RawInput&, const qb::ExtractOptions&, Warnings*)> web;
};

// The real extraction of the program.
PageExtractors articleExtractors();

// fetchPackPages with the given extraction.
qb::Pack fetchPackPages(qb::Pack pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
                        const CancelFlag* cancel, const PageExtractors& extractors);

}  // namespace qb::spider::detail
