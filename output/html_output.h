#pragma once
#include <libxml/tree.h>

#include <string>

#include "core/article.h"
#include "core/settings.h"

namespace qb::output {

// The article as one self-contained HTML5 file with its stylesheet inline; images stay
// references to their addresses.
OutputFile buildHtml(const Article& article, const BuildOptions& options);

namespace detail {

// Appends the node as HTML: lower-case names, void elements without end tag, text and
// attribute values escaped; comments and other nodes are left out.
void htmlText(const xmlNode* node, std::string& out);

}  // namespace detail
}  // namespace qb::output
