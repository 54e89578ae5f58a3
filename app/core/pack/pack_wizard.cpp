/*
 * Tells whether the pack is the output, words its progress and counts its pages, words and
 * pictures. isPageIncluded decides which pages packTotals counts, and wizardTotals keeps the last
 * counts until the pack's id or a revision differs.
 */
#include "app/core/pack/pack_wizard.h"

#include <algorithm>

#include "app/core/app.h"
#include "output/reading_estimate.h"

namespace qb::app {

bool packMode(const App& app) { return app.packWizard.showPack && app.packWizard.pack.has_value(); }

// With the label "scanned", 3 of 12 done, the item "Rome" and no message, the line is "scanned 3 /
// 12 - Rome".
std::string packProgressLine(const std::string& label, const PackProgress& progress) {
    std::string line = label + " " + std::to_string(progress.done) + " / " + std::to_string(progress.total);
    if (!progress.item.empty()) line += " - " + progress.item;
    if (!progress.message.empty()) line += " (" + progress.message + ")";
    return line;
}

bool isPageIncluded(const PackPage& page) {
    return page.candidate.selected || page.state == PackPageState::done || page.state == PackPageState::failed;
}

PackTotals packTotals(const Pack& pack, const App& app) {
    PackTotals t;
    // A negative limit would make std::min below subtract from the image count.
    const std::int32_t maxImages = std::max(0, pack.limits.maxImagesPerArticle);
    for (const PackPage& page : pack.pages) {
        if (!isPageIncluded(page)) continue;
        ++t.included;
        if (page.state == PackPageState::failed) {
            ++t.failed;
            continue;
        }
        if (page.state != PackPageState::done || !page.article) continue;
        const Article& a = *page.article;
        ++t.articles;
        t.words += a.wordCount;
        t.pages += output::readingEstimate(a, app.settings.style).pages;
        // Counts what the limit lets through: with a limit of 5, a page with 8 images adds 5 and
        // one with 2 adds 2.
        t.images += std::min(maxImages, static_cast<std::int32_t>(a.images.size()));
    }
    return t;
}

const PackTotals& wizardTotals(App& app) {
    PackWizard& w = app.packWizard;
    PackWizard::TotalsCache& cache = w.totalsCache;
    if (!w.pack) {
        cache = {};
        return cache.totals;
    }
    // Code that changes the pack in place must raise w.revision, or the old counts are returned.
    if (cache.packId != w.pack->id || cache.revision != w.revision || cache.settingsRevision != app.settingsRevision) {
        cache.totals = packTotals(*w.pack, app);
        cache.packId = w.pack->id;
        cache.revision = w.revision;
        cache.settingsRevision = app.settingsRevision;
    }
    return cache.totals;
}

}  // namespace qb::app
