#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/status_records.h"
#include "core/article.h"
#include "core/pack.h"
#include "core/settings.h"

namespace qb::app {

class App;

// The counts of a pack that the done step and the pack view show.
struct PackTotals {
    std::int32_t articles = 0;  // fetched pages with an article
    std::int32_t words = 0;
    std::int32_t pages = 0;     // estimated reader pages
    std::int32_t images = 0;
    std::int32_t failed = 0;    // included pages that failed
    std::int32_t included = 0;  // pages that count (isPageIncluded)
};

// The pack wizard and the pack output.
struct PackWizard {
    std::int32_t step = 0;  // 0 root, 1 scan, 2 select, 3 build, 4 done
    bool fromCurrentArticle = false;
    std::string wikiInput;
    std::string wikiLanguage = "en";
    bool hasRoot = false;
    PackKind rootKind = PackKind::wikipedia;
    std::string rootKey;
    std::string rootTitle;
    std::string rootUrl;
    std::string rootLanguage = "en";
    std::optional<Article> rootArticle;
    PackLimits limits;
    bool limitsLoaded = false;
    std::optional<Pack> pack;
    std::string scanStatus;
    bool scanFailed = false;
    std::string filter;
    std::string addPageInput;
    std::string buildStatus;
    float buildFraction = 0.0f;
    std::vector<PageIssue> issues;
    std::optional<OutputFile> file;
    std::map<std::string, std::string> images;
    std::string builtTitle;
    std::string builtAuthor;
    std::string fileName;
    std::string viewPageKey;
    std::vector<PreviewBlock> viewBlocks;
    std::int32_t viewRevision = 0;
    std::int32_t revision = 0;
    bool showPack = false;

    // packTotals of the pack as last computed, with the revisions it was computed at.
    struct TotalsCache {
        PackTotals totals;
        std::string packId;
        std::int32_t revision = -1;
        std::int32_t settingsRevision = -1;
    } totalsCache;
};

// The pack is the output: it is shown and the wizard holds one.
bool packMode(const App& app);

// "label done / total", then " - item" and " (message)" when they are not empty.
std::string packProgressLine(const std::string& label, const PackProgress& progress);

// A page counts when it is selected, or when it was fetched or failed.
bool isPageIncluded(const PackPage& page);

// The counts of the pack under the App's style settings.
PackTotals packTotals(const Pack& pack, const App& app);

// packTotals of the wizard's pack, computed again only after the pack or the settings changed.
const PackTotals& wizardTotals(App& app);

}  // namespace qb::app
