#pragma once
#include <libxml/tree.h>

#include <string>

#include "output/text_blocks.h"

namespace qb::output::detail {

// Options handed down the whole plain-text walk.
struct TxtOpts {
    bool keepLinks = false;      // a link keeps its address after its text
    bool includeImages = false;  // an image without alt text still leaves "[Image]"
};

// The body's children as plain text: blocks separated by one empty line, no final line feed.
std::string renderTxt(xmlNode* body, bool keepLinks, bool includeImages);

BlockList txtBlocks(xmlNode* first, const TxtOpts& opts);
BlockList txtBlock(xmlNode* element, const TxtOpts& opts);
std::string txtInline(xmlNode* node, const TxtOpts& opts);
std::string txtList(xmlNode* list, const TxtOpts& opts);

}  // namespace qb::output::detail
