#pragma once
#include <libxml/tree.h>

#include <string>

#include "core/article.h"
#include "core/settings.h"
#include "output/doc_helpers.h"

namespace qb::output::detail {

// A parsed or rendered body: the owned document and the element whose children are the body.
struct BodyDocument {
    XmlDocPtr doc;
    xmlNode* root = nullptr;
};

// Parses a stored body (XML first, the forgiving HTML parser second). Never returns null;
// `root` receives the element whose children are the body.
XmlDocPtr parseBodyDocument(const std::string& bodyHtml, xmlNode*& root);

// The first element named body among first, its following siblings and their descendants.
xmlNode* findBodyElement(xmlNode* first);

// Parses article.bodyHtml and normalises it for output: dropped content removed, definition
// lists repaired, tables handled per style, ids made valid and unique, headings given ids,
// in-page links re-pointed or unwrapped, outer wrappers skipped.
BodyDocument prepareBody(const Article& article, const StyleSettings& style);

// Removes comments, processing instructions and dropped elements among first, its following
// siblings and their descendants.
void removeDroppedNodes(xmlNode* first);

// Replaces a table element by a div of class "table-linear" with one paragraph per row.
void linearizeTable(xmlNode* table);

}  // namespace qb::output::detail
