#pragma once
// A page title without the site's name that a separator sets beside it.
#include <string>

#include "extract/site_names.h"

namespace qb::extract::detail {

// The title without each part at its start or end that is one of the site's names, where a
// separator sets the part apart: "|", ":", "/", "\", ">", "»", "·", "•", "_", "~", the dashes
// (an ASCII hyphen only with a space beside it) and the fullwidth "｜", "：", "－", "／", "・",
// "、", "＿", spaced or not. Whatever the rest says, it stays; a title that is only the site's
// name stays whole.
std::string cutSiteName(const std::string& title, const SiteNameSet& site);

}  // namespace qb::extract::detail
