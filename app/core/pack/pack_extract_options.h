#pragma once
#include "core/article.h"
#include "core/pack.h"
#include "core/settings.h"

namespace qb::app {

// The extraction options of pack pages: infobox and references as the limits say, links
// always kept, images as the build settings say, tables as the extract settings say.
ExtractOptions packExtractOptions(const Settings& settings, const PackLimits& limits);

}  // namespace qb::app
