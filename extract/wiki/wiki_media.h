#pragma once
#include <string>

#include "extract/document/dom.h"

// The media steps of the encyclopedia page cleanup, each over the content element.
namespace qb::extract::detail {

// Lazy-loading placeholders (span.lazy-image-placeholder[data-src]) replaced by real images.
void replaceLazyImages(Dom& dom, xmlNode* content);

// Every image given its best https (or inline data) address, resolved against the base; images
// without one, and icons narrower than 24 pixels, removed.
void fixWikiImageAddresses(Dom& dom, xmlNode* content, const std::string& base);

// Thumbnails, figures and gallery items rebuilt as plain figures with an optional caption;
// a gallery's items come out in front of the list that held them.
void rebuildWikiFigures(Dom& dom, xmlNode* content);

// Formulas replaced by a code element holding their TeX source.
void replaceFormulas(Dom& dom, xmlNode* content);

}  // namespace qb::extract::detail
