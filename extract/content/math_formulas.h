#pragma once
#include <string>

#include "extract/document/dom.h"

// MathML formulas in a readable form: the e-book's vocabulary has no MathML, so a formula becomes
// a code element holding its TeX source or its text.
namespace qb::extract::detail {

// The formula's readable form: the text of its TeX annotation, else its alttext, else the texts
// of its tokens joined by one blank; "" when it has none of them.
std::string formulaText(const xmlNode* math);

// Every math element below the root replaced by a code element holding formulaText; a formula
// without text is removed.
void replaceMathFormulas(Dom& dom, xmlNode* root);

}  // namespace qb::extract::detail
