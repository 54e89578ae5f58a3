#pragma once
#include "core/article.h"
#include "core/settings.h"

namespace qb::output {

// The article as a plain UTF-8 text file: underlined title, metadata lines, body, source note.
OutputFile buildTxt(const Article& article, const BuildOptions& options);

// The article as a Markdown file: heading, metadata lines, body, source note.
OutputFile buildMarkdown(const Article& article, const BuildOptions& options);

}  // namespace qb::output
