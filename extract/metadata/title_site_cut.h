#pragma once
// A page title without the site's name that a separator sets beside it.
#include <string>

#include "extract/metadata/site_names.h"

namespace qb::extract::detail {

// The title without each part at its start or end that is one of the site's names, where a
// separator of titleSeparators() sets the part apart, spaced or not (an ASCII hyphen only with a
// blank beside it), or a symbol between blanks ("✩ Mozilla Hacks"). Whatever the rest says, it
// stays; a title that is only the site's name stays whole.
std::string cutSiteName(const std::string& title, const SiteNameSet& site);

// The part of a site's name before its first separator, when a tagline follows it ("Mozilla
// Hacks" of "Mozilla Hacks – the Web developer blog"); "" when there is none.
std::string nameBeforeTagline(const std::string& name);

}  // namespace qb::extract::detail
