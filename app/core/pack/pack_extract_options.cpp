/*
 * Fills the extraction options for pack pages from the pack's limits and the app's settings; an
 * option not set here keeps its default.
 */
#include "app/core/pack/pack_extract_options.h"

namespace qb::app {

ExtractOptions packExtractOptions(const Settings& settings, const PackLimits& limits) {
    ExtractOptions options;
    options.keepInfobox = limits.includeInfobox;
    options.keepReferences = limits.includeReferences;
    options.keepLinks = true;
    options.keepImages = settings.includeImages;
    options.keepTables = settings.extract.keepTables;
    return options;
}

}  // namespace qb::app
