#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/pack.h"

namespace qb::output {

// The pages that go into a pack book, with their final file names.
struct PackFileNames {
    std::vector<qb::PackPage> pages;              // done pages with an article, pack order
    std::vector<qb::ExternalLink> externalLinks;  // one per (fromKey, key), first seen first
    std::map<std::string, std::string> newFileNames;  // previous name -> final name, changed pages only
};

// Names the book's pages: stored names kept when safe and free, missing ones made by the
// spider's rewriting, unsafe ones replaced by the title's slug, clashes numbered.
PackFileNames assignPageFileNames(const qb::Pack& pack);

}  // namespace qb::output
