#pragma once
#include <string>
#include <vector>

#include "core/pack.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

// The public deed of the licence of the encyclopedia's text.
inline constexpr const char* kEncyclopediaLicenceUrl = "https://creativecommons.org/licenses/by-sa/4.0/";

// articles/attribution.xhtml: where the articles come from, under which licence, and who made the book.
std::string attributionPage(const qb::Pack& pack, const std::vector<PageRef>& pages, const std::string& language,
                            const std::string& created, bool rightToLeft = false);

// articles/missing.xhtml: pages the scan found or the articles link to that the book does not hold.
std::string missingPage(const qb::Pack& pack, const std::vector<qb::ExternalLink>& externalLinks,
                        const std::vector<PageRef>& pages, const std::string& language, bool rightToLeft = false);

}  // namespace qb::output::detail::packparts
