#pragma once
#include <string>
#include <vector>

#include "core/pack.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

// articles/index.xhtml: the cover block (title, source, article count, creation day) and the
// list of included articles.
std::string indexPage(const qb::Pack& pack, const std::vector<PageRef>& pages, const std::string& language,
                      const std::string& title, const std::string& created, bool rightToLeft = false);

}  // namespace qb::output::detail::packparts
