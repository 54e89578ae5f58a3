#pragma once
#include <optional>
#include <string>

#include "core/article.h"
#include "core/pack.h"

namespace qb::app {

class App;

// What the scan job copies out of the wizard when it starts.
struct ScanRequest {
    PackKind kind = PackKind::wikipedia;
    std::string language;
    std::string title;
    std::string url;
    PackLimits limits;
    std::string key;
    std::optional<Article> article;  // a web root only
};

// Scans the wizard's root into a new pack of candidate pages: a Wikipedia root through the
// API, the current article from its own links. Success replaces the wizard's pack and moves
// it to the select step. Nothing happens without a root.
void jobPackScan(App& app);

}  // namespace qb::app
