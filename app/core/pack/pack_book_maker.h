#pragma once
#include <functional>

#include "core/pack.h"
#include "core/settings.h"
#include "output/pack_epub.h"

namespace qb::app {

// Makes a pack's book from its rewritten pages and their pictures' bytes, as
// output::buildPackEpub does; tests hand in one that watches what the book is made from.
using PackBookMaker = std::function<OutputFile(const Pack&, const BuildOptions&, const output::PackImageBytes&,
                                               const output::PackProgressFn&)>;

}  // namespace qb::app
