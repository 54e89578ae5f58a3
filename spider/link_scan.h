#pragma once
#include "core/pack.h"
#include "spider/cancel.h"
#include "spider/progress.h"
#include "spider/wiki_root.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qb::spider {

// Scans the root article's links (and, at depth 2, those of each linked page) into pack
// candidates: checked for redirects, missing and disambiguation pages, merged, counted,
// sorted by depth and preselected up to limits.maxArticles. The root is the one candidate
// of depth 0 and comes first. Failures of single pages or query batches become issues in
// the progress reports. Throws CancelledError (after a "cancelled" report) and the root
// read's failures.
std::vector<qb::PackCandidate> scanWikipediaLinks(const WikiRoot& root, const qb::PackLimits& limits,
                                                  const ProgressCallback& progress, const CancelFlag* cancel);

// Reads query[listName] as a list of {"from", "to"} objects into map (later ones win);
// anything else is skipped.
void applyTitleMapping(const nlohmann::json& query, const std::string& listName,
                       std::map<std::string, std::string>& map);

}  // namespace qb::spider
