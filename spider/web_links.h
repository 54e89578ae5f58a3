#pragma once
#include "core/pack.h"

#include <string>
#include <vector>

namespace qb::spider {

// The candidates of a web pack: the links of the root article's body, one level deep, in
// body order, at most 5 x maxArticles (at least 1); the root itself, files, repeats (also
// with and without "www.") and, with sameDomainOnly, other hosts left out. rootUrl, or the
// article's sourceUrl when empty, is the base of relative links. Makes no request.
std::vector<qb::PackCandidate> collectWebLinks(const qb::Article& root, const std::string& rootUrl,
                                               const qb::PackLimits& limits);

}  // namespace qb::spider
