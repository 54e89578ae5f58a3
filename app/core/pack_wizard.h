/*
 * Holds the state of the pack wizard from the choice of a root to the finished book, as plain data
 * without methods. The optional members are empty until there is an article, a pack or a book to
 * hold.
 */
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

// The pack wizard and the pack output.
struct PackWizard {
    std::int32_t step = 0;  // 0 root, 1 scan, 2 select, 3 build, 4 done
    bool rootFromArticle = false;
    std::string rootInput;
    std::string lang = "en";
    bool hasRoot = false;
    PackKind rootKind = PackKind::wikipedia;
    std::string rootKey;
    std::string rootTitle;
    std::string rootUrl;
    std::string rootLang = "en";
    std::optional<Article> rootArticle;
    PackLimits limits;
    bool limitsSet = false;
    std::optional<Pack> pack;
    std::string scanStatus;
    bool scanStatusIsError = false;
    std::string filter;
    std::string addPageBox;
    std::string buildStatus;
    float progress = 0.0f;
    std::vector<PageIssue> issues;
    // Goes with the pack above: when the pack is replaced, the book and its images must be cleared
    // or replaced too.
    std::optional<OutputFile> file;
    std::map<std::string, std::string> images;
    // The title and author the file was built with; a difference from the pack's own means the
    // book must be built again.
    std::string builtTitle;
    std::string builtAuthor;
    std::string fileName;
    std::string viewKey;
    std::vector<PreviewBlock> viewBlocks;
};

}  // namespace qb::app
