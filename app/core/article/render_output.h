#pragma once
#include <map>
#include <string>

#include "core/article.h"
#include "core/settings.h"

namespace qb::app {

// The build options of the settings: the whole style and the three build flags.
BuildOptions buildOptionsFor(const Settings& settings);

// True for the formats that take the images: EPUB and ZIP.
bool formatHoldsImages(OutputFormat format);

// The file of one output format; EPUB for any unknown value. Only EPUB and ZIP take the
// images (source URL to bytes). Builder exceptions pass through.
OutputFile renderOutput(const Article& article, OutputFormat format, const BuildOptions& options,
                        const std::map<std::string, std::string>& images);

}  // namespace qb::app
