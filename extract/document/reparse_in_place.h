#pragma once
#include "extract/document/dom.h"

// Stand-ins, worked out on the tree itself, for the two serialise-and-parse round trips of
// extraction: a page's chosen content written with innerHtml and parsed with parseHtmlFragment
// (what the sanitiser reads), and a clean body written with innerXml, trimmed and parsed again
// (what assembly reads). Each brings the tree into the form the parse would give, or answers
// false when the parser would shape it otherwise; the caller then makes the round trip itself.
namespace qb::extract::detail {

// Settles the subtree of `body` (an element named body, linked in its document) as
// parseHtmlFragment(innerHtml(body)) gives it: neighbouring text nodes joined, empty ones
// dropped, href, src and action (and name on a) escaped as the HTML writer escapes them, and a
// boolean attribute (checked, nowrap, ...) valued by its own name. False when the parse would
// nest, drop or change anything else, and the subtree is left as it was.
bool settleForHtmlReparse(Dom& dom, xmlNode* body);

// Settles the subtree of `body` as parseHtmlFragment(qb::trim(innerXml(body))) gives it:
// neighbouring text nodes joined, empty ones dropped, blanks trimmed at both ends of the body.
// False when the parse would change anything else, and the subtree is left as it was.
bool settleForXmlReparse(Dom& dom, xmlNode* body);

}  // namespace qb::extract::detail
