#pragma once
#include <string>
#include <vector>

#include "extract/dom.h"

// A block of text whose paragraphs are set apart by blank lines made of line breaks
// ("text<br><br>text") instead of paragraph elements.
namespace qb::extract::detail {

// The texts (text content, not collapsed) of the runs of the element's children that two or more
// br children in a row set apart (white space between the breaks does not part them); a single
// br stays inside its run. Runs without visible text are left out. An element without such a
// parting gives no text at all, and one with breaks at one end only gives one.
std::vector<std::string> textsBetweenBreakRuns(const xmlNode* element);

}  // namespace qb::extract::detail
