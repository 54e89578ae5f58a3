#pragma once
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/sanitize_body.h"

// A Markdown input's body: rendered piece by piece within the bounds, the rest as plain text.
namespace qb::extract::detail {

// Markdown rendered and sanitised as markdownToHtml does, that sanitised again with the options and
// base, as a tree: the tree parseHtmlFragment of that text builds. Lines for the user go to warnings.
CleanBody markdownBody(const std::string& markdown, const qb::ExtractOptions& options, const std::string& baseUrl,
                       std::vector<std::string>* warnings);

}  // namespace qb::extract::detail
