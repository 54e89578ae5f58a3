#pragma once
#include <map>
#include <string>
#include <vector>

#include "app/core/jobs.h"
#include "app/core/pack/pack_book_maker.h"
#include "core/pack.h"
#include "core/settings.h"
#include "output/pack_image_bytes.h"

namespace qb::app {

class App;

// Fetches the selected pages that are not fetched yet, their first images, builds the pack
// EPUB, stores the pack and hands the book to the wizard. A stopped build leaves the pages
// fetched so far in the wizard's pack; the next build fetches only what is missing.
void jobPackBuild(App& app);

// Job thread: rewrites the pack's pages in place, as a first build of its selection would,
// and builds its EPUB with makeBook; the builder's progress lines reach the wizard's build
// status while the wizard shows this pack. Throws what the builder throws.
OutputFile buildPack(const JobCtx& ctx, Pack& pack, const BuildOptions& options, const output::PackImageBytes& images,
                     const PackBookMaker& makeBook = output::buildPackEpub);

// The keys of the pages a fetch run works on, in the order it fetches them: selected pages
// without a fetched article, the root first.
std::vector<std::string> fetchOrder(const Pack& pack);

}  // namespace qb::app
