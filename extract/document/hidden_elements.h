#pragma once
#include <string>
#include <string_view>

#include "extract/document/dom.h"

// What a reader of the page never sees: elements hidden from readers, the fixed tags that hold no
// article text, and class names that leave text to screen readers alone.
namespace qb::extract::detail {

// True when the element is hidden from readers: a landmark or dialog role, the hidden attribute,
// aria-hidden (a picture aside) or an inline display:none.
bool isHiddenElement(const xmlNode* element);
// True for an element of the fixed tags the first cleaning pass removes (scripts, forms,
// navigation, page header and footer, asides, ...).
bool isRemovedTag(const xmlNode* element);

// Why the first cleaning pass removes an element by its tag and attributes: not at all; as a
// landmark of page furniture (nav, header, footer, aside or menu, or a landmark or dialog role),
// which it keeps when it holds the article; or always (scripts, forms, what is hidden from sight).
enum class FixedRemoval { none, landmark, always };
FixedRemoval fixedRemoval(const xmlNode* element);

// True when the token hides its element from sight and leaves it to screen readers ("sr-only",
// "visually-hidden", "screenreader-text"); such tokens also mark furniture.
bool isScreenReaderToken(const std::string& token);
// True when the lower-case token starts with the words of one: "sr", "screenreader",
// "screen-reader", "screen_reader" or "visually", then "only" or "hidden", one "-" or "_" between
// them at most.
bool startsAsScreenReaderToken(std::string_view lowered);

}  // namespace qb::extract::detail
