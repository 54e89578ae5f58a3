#pragma once
#include <string>

#include "extract/document/dom.h"
#include "extract/document/selector.h"

// Cleaning passes that bring images, figures and tables into the few plain forms the output
// builders and a small e-paper screen handle well.
namespace qb::extract::detail {

// True for a missing or blank image source, a small gif or svg data URL, or a file named as a
// placeholder (blank, spacer, pixel, lazy...).
bool isPlaceholderImage(const std::string& url);

// The elements the figure pass takes for a picture's caption or credit.
const SelectorList& captionSelector();

// The URL of the best candidate of a srcset text (highest width or density), "" for none.
std::string parseSrcset(const std::string& text);

// One real src per img: pictures replaced by their img, lazy and responsive sources resolved,
// images without a usable source and tracking pixels (width or height at most 2) removed.
void fixImages(Dom& dom, xmlNode* root);

// A new figcaption (not in the tree) holding copies of the caption's child nodes.
xmlNode* copyIntoFigcaption(Dom& dom, const xmlNode* caption);

// A new figure (not in the tree) holding fresh copies of the images (src and alt only) and,
// when the caption has text, a figcaption with a cleaned copy of the caption's content.
xmlNode* buildFigure(Dom& dom, const NodeList& images, xmlNode* caption);

// Every figure rebuilt as images plus an optional caption, empty figures removed, and blocks
// holding one image and a short caption turned into figures.
void fixFigures(Dom& dom, xmlNode* root);

// Layout tables (holding a table, or with at most one cell) turned into plain blocks; when
// tables are not kept, every data table turned into one paragraph per row.
void fixTables(Dom& dom, xmlNode* root, bool keepTables);

}  // namespace qb::extract::detail
